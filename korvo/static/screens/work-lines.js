// The line editors of the work-record form: service lines picked from the
// catalog by code or name (price and unit filled in and editable, paused
// entries marked) and expense lines, with their parts of the request.

import { h, icon, formatMoney, formatDecimalInput, parseDecimal, searchKey, compareText } from '/shared/office-text.js';
import { attachSuggest, decimalInput, textInput } from '/shared/office-fields.js';
import { catalogEntry, catalogEntryByCode, state } from '../state.js';

/**
 * A typed number for the request: the number when the text reads as one
 * (decimal comma allowed), `whenBlank` for an empty text, and otherwise the
 * text itself, so that the server's calculation names the fault.
 */
export function typedNumber(text, whenBlank) {
  const trimmed = String(text ?? '').trim();
  if (trimmed === '') return whenBlank;
  const n = parseDecimal(trimmed);
  return n === null ? trimmed : n;
}

/** Catalog suggestions for a typed code or name: exact code first, then active, then by code. */
export function catalogSuggestions(text) {
  const term = searchKey(text.trim());
  const matches = state.catalog.filter((entry) => !term
    || searchKey(entry.code).includes(term)
    || searchKey(entry.name).includes(term)
    || searchKey(entry.group_name).includes(term));
  const exact = (entry) => Number(searchKey(entry.code) === term);
  matches.sort((a, b) => (exact(b) - exact(a))
    || (b.active - a.active)
    || (Number(searchKey(b.code).startsWith(term)) - Number(searchKey(a.code).startsWith(term)))
    || compareText(a.code, b.code));
  return matches.slice(0, 40).map((entry) => ({
    key: entry.id,
    code: entry.code,
    label: entry.name,
    side: `${formatMoney(entry.price)} / ${entry.unit}${entry.active ? '' : ' · pauzēts'}`,
    muted: !entry.active,
    entry,
  }));
}

/** True when no field of a service line holds anything; such lines are not sent. */
export function isBlankRow(row) {
  return [row.code, row.name, row.unit, row.qty, row.price].every((input) => input.value.trim() === '');
}

/** The request item of a service line. */
export function itemRequest(row) {
  return {
    catalog_id: row.catalogId,
    code: row.code.value.trim(),
    name: row.name.value.trim(),
    unit: row.unit.value.trim(),
    quantity: typedNumber(row.qty.value, ''),
    unit_price: typedNumber(row.price.value, ''),
    mechanism: row.mech.checked,
  };
}

/** What a service line holds, for telling whether the form changed. */
export function itemSnapshot(row) {
  return [row.catalogId, row.code.value, row.name.value, row.unit.value, row.qty.value, row.price.value, row.mech.checked];
}

/**
 * Makes one service line (a table row) from a stored item or empty. A pick
 * from the catalog fills code, name, unit and price (quantity 1 when empty)
 * and links the line to the entry; a typed code links it to the entry with
 * that code, or to none. `onChange()` runs after a pick, `onEnter(row)` on
 * Enter in any of its inputs, `onRemove(row)` for its remove button.
 * Returns the line: { tr, code, name, unit, qty, price, mech, total, catalogId }.
 */
export function createItemRow(item, { onChange, onEnter, onRemove }) {
  const row = {
    catalogId: item ? (item.catalog_id ?? null) : null,
    code: textInput({ class: 'item-code', value: item ? item.code : '', placeholder: 'Kods vai nosaukums', attrs: { 'aria-label': 'Kods' } }),
    name: textInput({ class: 'item-name', value: item ? item.name : '', attrs: { 'aria-label': 'Pakalpojums' } }),
    unit: textInput({ class: 'item-unit', value: item ? item.unit : '', attrs: { 'aria-label': 'Mērvienība' } }),
    qty: decimalInput({ class: 'item-qty', value: item ? formatDecimalInput(item.quantity) : '', attrs: { 'aria-label': 'Daudzums' } }),
    price: decimalInput({ class: 'item-price', value: item ? formatDecimalInput(item.unit_price) : '', attrs: { 'aria-label': 'Cena' } }),
    mech: h('input', { type: 'checkbox', class: 'item-mech', checked: Boolean(item && item.mechanism), attrs: { 'aria-label': 'Ar tehniku' } }),
    total: h('td', { class: 'num item-total', text: '—' }),
    badge: h('span', { class: 'badge badge-paused', text: 'pauzēts', hidden: true }),
  };
  const updateBadge = () => {
    const entry = row.catalogId !== null ? catalogEntry(row.catalogId) : undefined;
    row.badge.hidden = !(entry && !entry.active);
  };
  row.tr = h('tr', { class: 'item-row' },
    h('td', { class: 'item-pos' }),
    h('td', {}, h('div', { class: 'code-cell' }, row.code), row.badge),
    h('td', {}, row.name),
    h('td', {}, row.unit),
    h('td', {}, row.qty),
    h('td', {}, row.price),
    h('td', { class: 'center' }, row.mech),
    row.total,
    h('td', { class: 'actions' }, h('button', {
      type: 'button', class: 'btn btn-quiet btn-icon remove-item', attrs: { 'aria-label': 'Dzēst rindu', title: 'Dzēst rindu' },
      on: { click: () => onRemove(row) },
    }, icon('close'))));
  attachSuggest(row.code, {
    source: catalogSuggestions,
    onPick: ({ entry }) => {
      row.catalogId = entry.id;
      row.code.value = entry.code;
      row.name.value = entry.name;
      row.unit.value = entry.unit;
      row.price.value = formatDecimalInput(entry.price);
      if (row.qty.value.trim() === '') row.qty.value = '1';
      updateBadge();
      onChange();
      row.qty.focus();
      row.qty.select();
    },
  });
  row.code.addEventListener('input', () => {
    const entry = catalogEntryByCode(row.code.value);
    row.catalogId = entry ? entry.id : null;
    updateBadge();
  });
  row.tr.addEventListener('keydown', (event) => {
    if (event.key === 'Enter' && event.target.tagName === 'INPUT' && !event.ctrlKey) {
      event.preventDefault();
      onEnter(row);
    }
  });
  updateBadge();
  return row;
}

/** True when an expense line holds neither a description nor an amount; such lines are not sent. */
export function isBlankExpense(row) {
  return row.description.value.trim() === '' && row.amount.value.trim() === '';
}

/** The request expense of an expense line; an empty amount counts as 0. */
export function expenseRequest(row) {
  return { description: row.description.value.trim(), amount: typedNumber(row.amount.value, 0) };
}

/**
 * Makes one expense line from a stored expense or empty. `onEnter(row)` runs
 * on Enter in its inputs, `onRemove(row)` for its remove button.
 * Returns { tr, description, amount }.
 */
export function createExpenseRow(expense, { onEnter, onRemove }) {
  const row = {
    description: textInput({ class: 'expense-description', value: expense ? expense.description : '', placeholder: 'Piem., materiāli', attrs: { 'aria-label': 'Izdevumu apraksts' } }),
    amount: decimalInput({ class: 'expense-amount', value: expense ? formatDecimalInput(expense.amount) : '', attrs: { 'aria-label': 'Summa, €' } }),
  };
  row.tr = h('tr', { class: 'expense-row' },
    h('td', {}, row.description),
    h('td', {}, row.amount),
    h('td', { class: 'actions' }, h('button', {
      type: 'button', class: 'btn btn-quiet btn-icon remove-expense', attrs: { 'aria-label': 'Dzēst izdevumu', title: 'Dzēst izdevumu' },
      on: { click: () => onRemove(row) },
    }, icon('close'))));
  row.tr.addEventListener('keydown', (event) => {
    if (event.key === 'Enter' && event.target.tagName === 'INPUT') {
      event.preventDefault();
      onEnter(row);
    }
  });
  return row;
}
