// Named periods of work dates ("Šis mēnesis" …) as first and last days in
// YYYY-MM-DD, counted from the page's local date.

import { todayIso } from '/shared/office-date-picker.js';

const pad = (n) => String(n).padStart(2, '0');

function monthRange(year, month) {
  const last = new Date(year, month, 0).getDate();
  return { from: `${year}-${pad(month)}-01`, to: `${year}-${pad(month)}-${pad(last)}` };
}

export const PERIODS = [
  { key: 'this-month', label: 'Šis mēnesis', range: (y, m) => monthRange(y, m) },
  { key: 'last-month', label: 'Iepriekšējais mēnesis', range: (y, m) => (m === 1 ? monthRange(y - 1, 12) : monthRange(y, m - 1)) },
  { key: 'this-year', label: 'Šis gads', range: (y) => ({ from: `${y}-01-01`, to: `${y}-12-31` }) },
  { key: 'last-year', label: 'Iepriekšējais gads', range: (y) => ({ from: `${y - 1}-01-01`, to: `${y - 1}-12-31` }) },
  { key: 'all', label: 'Viss laiks', range: () => ({ from: '', to: '' }) },
];

/** The { from, to } of the period with this key as of `today` ("YYYY-MM-DD"), or null. */
export function periodOf(key, today = todayIso()) {
  const period = PERIODS.find((p) => p.key === key);
  if (!period) return null;
  const [y, m] = today.split('-').map(Number);
  return period.range(y, m);
}

/** The first and last day of the month "YYYY-MM". */
export function monthOf(yearMonth) {
  const [y, m] = yearMonth.split('-').map(Number);
  return monthRange(y, m);
}
