export const fields = "fixture";
