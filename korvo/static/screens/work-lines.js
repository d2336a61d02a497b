// The line editors of the work-record form: service lines picked from the
// catalog by code or name (price and unit filled in and editable, paused
// entries marked), lines typed freely (given a code of their own, which the
// user sees and may change) and expense lines, with their parts of the
// request.

import { h, icon, formatPrice, formatPriceInput, formatDecimalInput, searchKey, looseKey, compareText } from '/shared/office-text.js';
import { attachSuggest, decimalInput, textInput } from '/shared/office-fields.js';
import { serviceNumber } from '../service-number.js';
import { catalogEntry, catalogEntryByCode, state } from '../state.js';

/**
 * A typed number for the request: the number in the service's form
 * (service-number.js) when the text reads as one, `whenBlank` for an empty
 * text, and otherwise the text itself, so that the service names the fault.
 */
export function typedNumber(text, whenBlank) {
  const trimmed = String(text ?? '').trim();
  if (trimmed === '') return whenBlank;
  return serviceNumber(trimmed) ?? trimmed;
}

// The stem of the codes given to lines typed freely: "CITS-1", "CITS-2" …
const FREE_CODE_STEM = 'CITS-';

/** The first free-line code that neither `takenCodes` nor the catalog holds (letter case ignored). */
export function nextFreeCode(takenCodes) {
  const taken = new Set([...takenCodes, ...state.catalog.map((entry) => entry.code)].map((code) => String(code).trim().toLocaleUpperCase('lv')));
  let n = 1;
  while (taken.has(`${FREE_CODE_STEM}${n}`)) n += 1;
  return `${FREE_CODE_STEM}${n}`;
}

// A text in the code field that is rather a name: it has a blank or a small letter.
const looksLikeName = (text) => /\s/.test(text.trim()) || /\p{Ll}/u.test(text);

/** Catalog suggestions for a typed code or name (diacritics ignored): exact code first, then active, then by code. */
export function catalogSuggestions(text) {
  const term = searchKey(text.trim());
  const loose = looseKey(text.trim());
  const matches = state.catalog.filter((entry) => !term
    || searchKey(entry.code).includes(term)
    || looseKey(entry.name).includes(loose)
    || looseKey(entry.group_name).includes(loose));
  const exact = (entry) => Number(searchKey(entry.code) === term);
  // A name as typed, letters and marks alike, outranks a name without marks, which outranks a group.
  const byName = (entry) => (searchKey(entry.name).includes(term) ? 2 : looseKey(entry.name).includes(loose) ? 1 : 0);
  matches.sort((a, b) => (exact(b) - exact(a))
    || (b.active - a.active)
    || (Number(searchKey(b.code).startsWith(term)) - Number(searchKey(a.code).startsWith(term)))
    || (byName(b) - byName(a))
    || compareText(a.code, b.code));
  return matches.slice(0, 40).map((entry) => ({
    key: entry.id,
    code: entry.code,
    label: entry.name,
    side: `${formatPrice(entry.price)} / ${entry.unit}${entry.active ? '' : ' · pauzēts'}`,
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
 * that code, or to none. A line with content but no code is given one from
 * `freeCode()` when the user leaves a field of it; a name typed into the
 * code field of an unlinked, nameless line moves to the name. `onChange()`
 * runs after a pick or a given code, `onEnter(row)` on Enter in any of its
 * inputs, `onRemove(row)` for its remove button.
 * Returns the line: { tr, code, name, unit, qty, price, mech, total, catalogId,
 * ensureCode(), refreshMarks() }.
 */
export function createItemRow(item, { onChange, onEnter, onRemove, freeCode }) {
  const row = {
    catalogId: item ? (item.catalog_id ?? null) : null,
    code: textInput({ class: 'item-code', value: item ? item.code : '', placeholder: 'Kods vai nosaukums', attrs: { 'aria-label': 'Kods' } }),
    name: textInput({ class: 'item-name', value: item ? item.name : '', attrs: { 'aria-label': 'Pakalpojums' } }),
    unit: textInput({ class: 'item-unit', value: item ? item.unit : '', attrs: { 'aria-label': 'Mērvienība' } }),
    qty: decimalInput({ class: 'item-qty', value: item ? formatDecimalInput(item.quantity) : '', attrs: { 'aria-label': 'Daudzums' } }),
    price: decimalInput({ class: 'item-price', value: item ? formatPriceInput(item.unit_price) : '', attrs: { 'aria-label': 'Cena, €' } }),
    mech: h('input', { type: 'checkbox', class: 'item-mech', checked: Boolean(item && item.mechanism), attrs: { 'aria-label': 'Darbs ar tehniku' } }),
    total: h('td', { class: 'num item-total', dataset: { label: 'Summa' }, text: '—' }),
    badge: h('span', { class: 'badge badge-paused', text: 'pauzēts', hidden: true }),
    freeNote: h('span', { class: 'free-code', text: 'nav katalogā', hidden: true }),
  };
  const isContentless = () => [row.name, row.unit, row.qty, row.price].every((input) => input.value.trim() === '');
  const markFree = () => { row.freeNote.hidden = !(row.catalogId === null && row.code.value.trim() !== '' && !catalogEntryByCode(row.code.value)); };
  // Gives a line with content but no code one of its own, visible in its code field.
  row.ensureCode = () => {
    if (row.code.value.trim() !== '' || isContentless()) return false;
    row.catalogId = null;
    row.code.value = freeCode(row);
    markFree();
    return true;
  };
  const updateBadge = () => {
    const entry = row.catalogId !== null ? catalogEntry(row.catalogId) : undefined;
    row.badge.hidden = !(entry && !entry.active);
  };
  row.tr = h('tr', { class: 'item-row' },
    h('td', { class: 'item-pos' }),
    h('td', { class: 'cell-code', dataset: { label: 'Kods' } }, h('div', { class: 'code-cell' }, row.code), row.badge, row.freeNote),
    h('td', { class: 'cell-name', dataset: { label: 'Pakalpojums' } }, row.name),
    h('td', { class: 'cell-unit', dataset: { label: 'Mērv.' } }, row.unit),
    h('td', { class: 'cell-qty', dataset: { label: 'Daudzums' } }, row.qty),
    h('td', { class: 'cell-price', dataset: { label: 'Cena, €' } }, row.price),
    h('td', { class: 'center cell-mech', dataset: { label: 'Tehnika' } }, h('label', { class: 'mech-target', attrs: { title: 'Darbs ar tehniku' } }, row.mech)),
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
      row.price.value = formatPriceInput(entry.price);
      if (row.qty.value.trim() === '') row.qty.value = '1';
      updateBadge();
      markFree();
      onChange();
      row.qty.focus();
      row.qty.select();
    },
  });
  row.code.addEventListener('input', () => {
    const entry = catalogEntryByCode(row.code.value);
    row.catalogId = entry ? entry.id : null;
    updateBadge();
    markFree();
  });
  row.code.addEventListener('change', () => {
    const typed = row.code.value.trim();
    if (row.catalogId !== null || typed === '' || row.name.value.trim() !== '' || !looksLikeName(typed)) return;
    row.name.value = typed;
    row.code.value = '';
    row.ensureCode();
    onChange();
  });
  for (const input of [row.name, row.unit, row.qty, row.price]) {
    input.addEventListener('change', () => { if (row.ensureCode()) onChange(); });
  }
  row.tr.addEventListener('keydown', (event) => {
    if (event.key === 'Enter' && event.target.tagName === 'INPUT' && !event.ctrlKey) {
      event.preventDefault();
      onEnter(row);
    }
  });
  // Marks the line anew from the catalog, e.g. once the form's copy of it is up to date.
  row.refreshMarks = () => { updateBadge(); markFree(); };
  row.refreshMarks();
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
    amount: decimalInput({ class: 'expense-amount', value: expense ? formatPriceInput(expense.amount) : '', attrs: { 'aria-label': 'Summa, €' } }),
  };
  row.tr = h('tr', { class: 'expense-row' },
    h('td', { dataset: { label: 'Apraksts' } }, row.description),
    h('td', { dataset: { label: 'Summa, €' } }, row.amount),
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
