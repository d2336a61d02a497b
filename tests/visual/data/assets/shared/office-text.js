export const text = "fixture";
