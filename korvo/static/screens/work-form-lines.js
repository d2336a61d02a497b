// The work form's two tables of lines: the service lines (work-lines.js
// makes each) with their numbers, totals and free codes, and the other
// expenses. The part owns its rows; the form asks it for the lines'
// share of the request, of the page's checks and of the unsaved-changes
// snapshot, and for the control a problem of a line points at.

import { h, formatMoney } from '/shared/office-text.js';
import { button } from '../ui.js';
import { createExpenseRow, createItemRow, expenseRequest, isBlankExpense, isBlankRow, itemRequest, itemSnapshot, nextFreeCode } from './work-lines.js';

// The control of a service line that each part of a request's item is typed in.
const ITEM_CONTROLS = { code: 'code', quantity: 'qty', unit_price: 'price', name: 'name', unit: 'unit', catalog_id: 'code', shape: 'code' };
const EXPENSE_CONTROLS = { description: 'description', amount: 'amount', shape: 'description' };

/**
 * Makes the tables, filled with the stored `items` and `expenses` (a first
 * empty service line when there is none). `onChange()` runs after every
 * change the user does not type (a line added by Enter, one removed);
 * `onDrop(controls)` runs for the controls of a removed line, before it goes.
 * Returns the part; see the methods below.
 */
export function createLineTables({ items = [], expenses = [], onChange = () => {}, onDrop = () => {} } = {}) {
  const itemRows = [];
  const expenseRows = [];
  const itemBody = h('tbody', { id: 'items-body' });
  const expenseBody = h('tbody', { id: 'expenses-body' });

  // A free line's code: the first "CITS-n" that no other line and no catalog entry holds.
  const freeCode = (row) => nextFreeCode(itemRows.filter((other) => other !== row).map((other) => other.code.value));

  function numberRows() {
    itemRows.forEach((row, i) => { row.tr.firstChild.textContent = String(i + 1); });
  }

  function addItemRow(item = null, { focus = false } = {}) {
    const row = createItemRow(item, {
      onChange,
      onRemove: removeItemRow,
      onEnter: (current) => {
        const last = itemRows[itemRows.length - 1];
        if (last && isBlankRow(last) && last !== current) last.code.focus();
        else addItemRow(null, { focus: true });
      },
      freeCode,
    });
    itemRows.push(row);
    itemBody.append(row.tr);
    numberRows();
    if (focus) row.code.focus();
    return row;
  }

  function removeItemRow(row) {
    const index = itemRows.indexOf(row);
    onDrop([row.code, row.qty, row.price]);
    itemRows.splice(index, 1);
    row.tr.remove();
    if (!itemRows.length) addItemRow();
    numberRows();
    onChange();
    const next = itemRows[Math.min(index, itemRows.length - 1)];
    if (next) next.code.focus();
  }

  function addExpenseRow(expense = null, { focus = false } = {}) {
    const row = createExpenseRow(expense, {
      onEnter: () => addExpenseRow(null, { focus: true }),
      onRemove: (current) => {
        onDrop([current.amount]);
        expenseRows.splice(expenseRows.indexOf(current), 1);
        current.tr.remove();
        onChange();
      },
    });
    expenseRows.push(row);
    expenseBody.append(row.tr);
    if (focus) row.description.focus();
    return row;
  }

  const itemsTable = h('table', { class: 'data-table lines-table', id: 'items-table' },
    h('thead', {}, h('tr', {},
      h('th', { text: 'Nr.' }), h('th', { text: 'Kods' }), h('th', { text: 'Pakalpojums' }),
      h('th', { text: 'Mērv.' }), h('th', { class: 'num', text: 'Daudz.', attrs: { title: 'Daudzums' } }), h('th', { class: 'num', text: 'Cena, €' }),
      h('th', { class: 'center', text: 'Teh.', attrs: { title: 'Darbs ar tehniku' } }), h('th', { class: 'num', text: 'Summa' }),
      h('th', {}, h('span', { class: 'sr-only', text: 'Darbības' })))),
    itemBody);
  const expensesTable = h('table', { class: 'data-table expenses-table', id: 'expenses-table' },
    h('thead', {}, h('tr', {}, h('th', { text: 'Apraksts' }), h('th', { class: 'num', text: 'Summa, €' }), h('th', {}, h('span', { class: 'sr-only', text: 'Darbības' })))),
    expenseBody);

  const itemsSection = h('section', { class: 'panel form-section' },
    h('div', { class: 'panel-head' }, h('h3', { text: 'Pakalpojumi' }),
      h('span', { class: 'faint lines-hint', text: 'Enter pievieno rindu · ↓ atver katalogu' })),
    h('div', { class: 'table-wrap lines-wrap' }, itemsTable),
    h('div', { class: 'section-actions' }, button('Pievienot rindu', { iconName: 'plus', onClick: () => addItemRow(null, { focus: true }), attrs: { id: 'add-item' } })));
  const expensesSection = h('section', { class: 'panel form-section' },
    h('h3', { text: 'Citi izdevumi' }),
    h('div', { class: 'table-wrap' }, expensesTable),
    h('div', { class: 'section-actions' }, button('Pievienot izdevumu', { iconName: 'plus', onClick: () => addExpenseRow(null, { focus: true }), attrs: { id: 'add-expense' } })));

  for (const item of items) addItemRow(item);
  for (const expense of expenses) addExpenseRow(expense);
  if (!itemRows.length) addItemRow();

  return {
    itemsSection,
    expensesSection,

    /**
     * The lines' share of a request: { items, expenses } of the lines that
     * hold anything, with `sentRows` (those service lines), `sentLines` and
     * `sentExpenses` (the form's index of each sent line). A preview prices
     * a line that has no code yet under the code it will be given.
     */
    request({ preview = false } = {}) {
      const sentRows = itemRows.filter((row) => !isBlankRow(row));
      const sentExpenseRows = expenseRows.filter((row) => !isBlankExpense(row));
      return {
        items: sentRows.map((row) => {
          const item = itemRequest(row);
          if (preview && item.code === '') item.code = freeCode(row);
          return item;
        }),
        expenses: sentExpenseRows.map(expenseRequest),
        sentRows,
        sentLines: sentRows.map((row) => itemRows.indexOf(row)),
        sentExpenses: sentExpenseRows.map((row) => expenseRows.indexOf(row)),
      };
    },

    /** The typed texts of the lines, for work-checks.js: { lines, expenses }. */
    draft() {
      return {
        lines: itemRows.map((row) => ({ blank: isBlankRow(row), code: row.code.value, qty: row.qty.value, price: row.price.value })),
        expenses: expenseRows.map((row) => ({ blank: isBlankExpense(row), amount: row.amount.value })),
      };
    },

    /** What the lines hold, for telling whether the form changed. */
    snapshot() {
      return { i: itemRows.map(itemSnapshot), e: expenseRows.map((r) => [r.description.value, r.amount.value]) };
    },

    /**
     * The control a problem of a line points at ({ field, line, part } of
     * work-checks.js), or null: a service line's part (its code when the
     * part has no control or the line is not known, the first line when
     * none is named), an expense's part.
     */
    controlOf({ field, line, part }) {
      if (field === 'items') {
        const row = itemRows[line ?? 0];
        return row ? row[ITEM_CONTROLS[part]] || row.code : null;
      }
      if (field === 'expenses') {
        const row = expenseRows[line];
        return row ? row[EXPENSE_CONTROLS[part]] || row.amount : null;
      }
      return null;
    },

    /** Tints the service lines of the form's indexes `lines` and those with a control `isMarked(control)`. */
    tint(lines, isMarked) {
      itemRows.forEach((row, i) => row.tr.classList.toggle('is-invalid', lines.has(i) || [row.code, row.qty, row.price].some(isMarked)));
    },

    /** Shows each line's total from a calculation's `answerItems`, which priced `sentRows` in their order. */
    showTotals(sentRows, answerItems) {
      for (const row of itemRows) row.total.textContent = '';
      (answerItems || []).forEach((item, i) => {
        if (sentRows[i]) sentRows[i].total.textContent = formatMoney(item.line_total);
      });
    },

    /** Shows "—" for every line's total: there is no calculation. */
    clearTotals() {
      for (const row of itemRows) row.total.textContent = '—';
    },

    /** Gives every line with content but no code a code of its own. */
    ensureCodes() {
      for (const row of itemRows) row.ensureCode();
    },

    /** Marks the lines anew from the catalog, once the page's copy of it is up to date. */
    refreshMarks() {
      for (const row of itemRows) row.refreshMarks();
    },
  };
}
