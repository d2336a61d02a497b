export const dialog = "fixture";
