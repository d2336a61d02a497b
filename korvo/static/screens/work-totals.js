// The totals panel of the work-record form: the eight amounts of the
// server's calculation, with the current VAT and machinery rates in their
// labels, and the calculation's refusal while the lines are not complete.

import { h, formatMoney, formatDecimalInput } from '/shared/office-text.js';
import { setting } from '../state.js';

export const AMOUNTS = [
  ['service_base', 'Pakalpojumi'],
  ['expense_total', 'Citi izdevumi'],
  ['mechanism_amount', 'Tehnikas piemaksa'],
  ['work_coefficient_amount', 'Koeficienta piemaksa'],
  ['transport_amount', 'Transports'],
  ['subtotal', 'Summa bez PVN'],
  ['vat_amount', 'PVN'],
  ['total', 'Kopā ar PVN'],
];

function rateText(key, fallback) {
  return formatDecimalInput(setting(key, fallback) || fallback).replace('.', ',');
}

/**
 * Makes the panel. Returns { list, status, show(calculation | null),
 * refuse(message), accept() }: show fills the amounts ("—" for null),
 * refuse shows the calculation's message, accept clears it.
 */
export function createTotals() {
  const cells = {};
  const list = h('dl', { class: 'totals-list', id: 'totals' });
  for (const [key, label] of AMOUNTS) {
    let text = label;
    if (key === 'mechanism_amount') text = `${label} (${rateText('mechanism_rate', '6')} %)`;
    if (key === 'vat_amount') text = `${label} (${rateText('vat_rate', '21')} %)`;
    cells[key] = h('dd', { class: 'num', dataset: { amount: key }, text: '—' });
    list.append(h('div', { class: `totals-row totals-${key}` }, h('dt', { text, dataset: { label: key } }), cells[key]));
  }
  const status = h('div', { class: 'calc-status', id: 'calc-status', attrs: { 'aria-live': 'polite' } });
  return {
    list,
    status,
    show(calculation) {
      for (const [key] of AMOUNTS) cells[key].textContent = calculation ? formatMoney(calculation[key]) : '—';
    },
    refuse(message) {
      status.className = 'calc-status notice notice-warn';
      status.textContent = message;
    },
    accept() {
      status.className = 'calc-status';
      status.textContent = '';
    },
  };
}
