export const datePicker = "fixture";
