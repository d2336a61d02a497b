// The work-record form: address (with the objects as suggestions and an
// 80-character counter), date, workers, service lines from the catalog,
// other expenses, coefficients, transport and notes. The totals panel shows
// the server's own calculation (POST /api/calculate) while the user types;
// saving answers with the document ID and revision, and every refusal of the
// server is shown beside the form in its own words with the form untouched.

import { h, icon, replaceChildren, formatMoney, formatDecimalInput, parseDecimal, searchKey, cleanName, compareText } from '/shared/office-text.js';
import { attachDatePicker, formatDate, parseDate, todayIso } from '/shared/office-date-picker.js';
import { attachCounter, attachSuggest, decimalInput, field, textInput } from '/shared/office-fields.js';
import { api } from '../api.js';
import { catalogEntry, catalogEntryByCode, reload, setting, state } from '../state.js';
import { button, debounce, messageArea, setTitle, toast } from '../ui.js';

const ADDRESS_MAX = 80;

export const AMOUNTS = [
  ['service_base', 'Pakalpojumi'],
  ['expense_total', 'Citi izdevumi'],
  ['mechanism_amount', 'Tehnikas piemaksa'],
  ['work_coefficient_amount', 'Darba koeficienta piemaksa'],
  ['transport_amount', 'Transports'],
  ['subtotal', 'Summa bez PVN'],
  ['vat_amount', 'PVN'],
  ['total', 'Kopā ar PVN'],
];

/** A typed number for the request: a number when it reads as one, else the text (so the server names the fault). */
function typedNumber(text, whenBlank) {
  const trimmed = String(text ?? '').trim();
  if (trimmed === '') return whenBlank;
  const n = parseDecimal(trimmed);
  return n === null ? trimmed : n;
}

function rateText(key, fallback) {
  return formatDecimalInput(setting(key, fallback) || fallback).replace('.', ',');
}

/** Renders the form for a new record (params.id null) or for a change of record params.id. */
export async function render(container, ctx, { id }) {
  let record = null;
  if (id !== null) {
    const works = await api.get('/api/works');
    record = works.find((w) => w.id === id);
    if (!record) throw new Error('Darbs nav atrasts.');
  }
  let currentId = record ? record.id : null;
  let documentId = record ? record.document_id : '';
  let revision = record ? record.revision : 0;
  setTitle(record ? 'Labot darbu' : 'Jauns darbs');

  const messages = messageArea('form-messages');
  const docInfo = h('div', { class: 'doc-info', id: 'doc-info' });

  // Address and date
  const address = textInput({ id: 'work-address', name: 'address', placeholder: 'Iela, māja, pilsēta' });
  const addressField = field('Adrese', address, { className: 'field-address' });
  const date = textInput({ id: 'work-date', name: 'date', value: formatDate(record ? record.work_date : todayIso()) });
  const dateField = field('Datums', date, { className: 'field-date' });

  // Workers
  const workers = [];
  const workerChips = h('div', { class: 'chips', id: 'work-workers' });
  const workerInput = textInput({ id: 'worker-input', placeholder: 'Vārds, uzvārds', attrs: { 'aria-label': 'Pievienot darbinieku' } });
  const quickWorkers = h('div', { class: 'quick-workers' });

  // Lines and expenses
  const itemRows = [];
  const itemBody = h('tbody', { id: 'items-body' });
  const expenseRows = [];
  const expenseBody = h('tbody', { id: 'expenses-body' });

  // Coefficients, transport, notes
  const workCoef = decimalInput({ id: 'work-coefficient', value: record ? formatDecimalInput(record.work_coefficient) : '1' });
  const transportCoef = decimalInput({ id: 'transport-coefficient', value: record ? formatDecimalInput(record.transport_coefficient) : '1' });
  const transportPrice = decimalInput({ id: 'transport-price', value: record ? formatDecimalInput(record.transport_price) : formatDecimalInput(setting('transport_base', '0')).replace('.', ',') });
  const notes = h('textarea', { id: 'work-notes', rows: 3, value: record ? record.notes : '' });

  // Totals panel
  const amountCells = {};
  const totalsList = h('dl', { class: 'totals-list', id: 'totals' });
  for (const [key, label] of AMOUNTS) {
    const labelNode = h('dt', { text: label, dataset: { label: key } });
    amountCells[key] = h('dd', { class: 'num', dataset: { amount: key }, text: '—' });
    totalsList.append(h('div', { class: `totals-row totals-${key}` }, labelNode, amountCells[key]));
  }
  const calcStatus = h('div', { class: 'calc-status', id: 'calc-status', attrs: { 'aria-live': 'polite' } });

  function updateRateLabels() {
    totalsList.querySelector('[data-label="mechanism_amount"]').textContent = `Tehnikas piemaksa (${rateText('mechanism_rate', '6')} %)`;
    totalsList.querySelector('[data-label="vat_amount"]').textContent = `PVN (${rateText('vat_rate', '21')} %)`;
  }
  updateRateLabels();

  // ---- workers ----
  function renderWorkers() {
    replaceChildren(workerChips);
    if (!workers.length) workerChips.append(h('span', { class: 'faint', text: 'Nav izvēlēts neviens darbinieks.' }));
    workers.forEach((name, index) => {
      workerChips.append(h('span', { class: 'chip', dataset: { worker: name } },
        h('span', { text: name }),
        h('button', {
          type: 'button', text: '×', attrs: { 'aria-label': `Noņemt ${name}`, title: 'Noņemt' },
          on: { click: () => { workers.splice(index, 1); renderWorkers(); changed(); workerInput.focus(); } },
        })));
    });
    replaceChildren(quickWorkers);
    const taken = new Set(workers.map((w) => searchKey(w)));
    const free = state.workers.filter((w) => !taken.has(searchKey(w.name)));
    if (free.length) {
      quickWorkers.append(h('span', { class: 'muted', text: 'Aktīvie: ' }));
      for (const w of free.slice(0, 16)) {
        quickWorkers.append(h('button', {
          type: 'button', class: 'btn btn-small btn-quiet quick-worker', text: '+ ' + w.name,
          on: { click: () => addWorker(w.name) },
        }));
      }
    }
  }

  function addWorker(name) {
    const clean = cleanName(name);
    if (!clean) return false;
    if (workers.some((w) => searchKey(w) === searchKey(clean))) {
      toast(`${clean} jau ir pievienots.`);
      return false;
    }
    workers.push(clean);
    renderWorkers();
    changed();
    return true;
  }

  // ---- service lines ----
  function catalogSuggestions(text) {
    const term = searchKey(text.trim());
    const matches = state.catalog.filter((entry) => !term
      || searchKey(entry.code).includes(term)
      || searchKey(entry.name).includes(term)
      || searchKey(entry.group_name).includes(term));
    matches.sort((a, b) => (b.active - a.active)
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

  function updateBadge(row) {
    const entry = row.catalogId !== null ? catalogEntry(row.catalogId) : undefined;
    row.badge.hidden = !(entry && !entry.active);
  }

  function isBlankRow(row) {
    return [row.code, row.name, row.unit, row.qty, row.price].every((i) => i.value.trim() === '');
  }

  function addItemRow(item = null, { focus = false } = {}) {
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
    const codeCell = h('div', { class: 'code-cell' }, row.code);
    row.tr = h('tr', { class: 'item-row' },
      h('td', { class: 'item-pos' }),
      h('td', {}, codeCell, row.badge),
      h('td', {}, row.name),
      h('td', {}, row.unit),
      h('td', {}, row.qty),
      h('td', {}, row.price),
      h('td', { class: 'center' }, row.mech),
      row.total,
      h('td', { class: 'actions' }, h('button', {
        type: 'button', class: 'btn btn-quiet btn-icon remove-item', attrs: { 'aria-label': 'Dzēst rindu', title: 'Dzēst rindu' },
        on: { click: () => removeItemRow(row) },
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
        updateBadge(row);
        changed();
        row.qty.focus();
        row.qty.select();
      },
    });
    row.code.addEventListener('input', () => {
      const entry = catalogEntryByCode(row.code.value);
      row.catalogId = entry ? entry.id : null;
      updateBadge(row);
    });
    row.tr.addEventListener('keydown', (event) => {
      if (event.key === 'Enter' && event.target.tagName === 'INPUT' && !event.ctrlKey) {
        event.preventDefault();
        const last = itemRows[itemRows.length - 1];
        if (last && isBlankRow(last) && last !== row) last.code.focus();
        else addItemRow(null, { focus: true });
      }
    });
    itemRows.push(row);
    itemBody.append(row.tr);
    numberRows();
    updateBadge(row);
    if (focus) row.code.focus();
    return row;
  }

  function removeItemRow(row) {
    const index = itemRows.indexOf(row);
    itemRows.splice(index, 1);
    row.tr.remove();
    if (!itemRows.length) addItemRow();
    numberRows();
    changed();
    const next = itemRows[Math.min(index, itemRows.length - 1)];
    if (next) next.code.focus();
  }

  function numberRows() {
    itemRows.forEach((row, i) => { row.tr.firstChild.textContent = String(i + 1); });
  }

  // ---- expenses ----
  function addExpenseRow(expense = null, { focus = false } = {}) {
    const row = {
      description: textInput({ class: 'expense-description', value: expense ? expense.description : '', placeholder: 'Piem., materiāli', attrs: { 'aria-label': 'Izdevumu apraksts' } }),
      amount: decimalInput({ class: 'expense-amount', value: expense ? formatDecimalInput(expense.amount) : '', attrs: { 'aria-label': 'Summa, €' } }),
    };
    row.tr = h('tr', { class: 'expense-row' },
      h('td', {}, row.description),
      h('td', {}, row.amount),
      h('td', { class: 'actions' }, h('button', {
        type: 'button', class: 'btn btn-quiet btn-icon remove-expense', attrs: { 'aria-label': 'Dzēst izdevumu', title: 'Dzēst izdevumu' },
        on: { click: () => { expenseRows.splice(expenseRows.indexOf(row), 1); row.tr.remove(); changed(); } },
      }, icon('close'))));
    row.tr.addEventListener('keydown', (event) => {
      if (event.key === 'Enter' && event.target.tagName === 'INPUT') {
        event.preventDefault();
        addExpenseRow(null, { focus: true });
      }
    });
    expenseRows.push(row);
    expenseBody.append(row.tr);
    if (focus) row.description.focus();
    return row;
  }

  // ---- request, dirty state, totals ----
  function buildRequest() {
    const sentRows = itemRows.filter((row) => !isBlankRow(row));
    const request = {
      address: address.value,
      date: parseDate(date.value) || date.value.trim(),
      workers: [...workers],
      items: sentRows.map((row) => ({
        catalog_id: row.catalogId,
        code: row.code.value.trim(),
        name: row.name.value.trim(),
        unit: row.unit.value.trim(),
        quantity: typedNumber(row.qty.value, ''),
        unit_price: typedNumber(row.price.value, ''),
        mechanism: row.mech.checked,
      })),
      expenses: expenseRows
        .filter((row) => row.description.value.trim() !== '' || row.amount.value.trim() !== '')
        .map((row) => ({ description: row.description.value.trim(), amount: typedNumber(row.amount.value, 0) })),
      notes: notes.value,
    };
    const wc = typedNumber(workCoef.value, undefined);
    const tc = typedNumber(transportCoef.value, undefined);
    const tp = typedNumber(transportPrice.value, undefined);
    if (wc !== undefined) request.work_coefficient = wc;
    if (tc !== undefined) request.transport_coefficient = tc;
    if (tp !== undefined) request.transport_price = tp;
    return { request, sentRows };
  }

  function snapshot() {
    return JSON.stringify({
      a: address.value, d: date.value, w: workers, n: notes.value,
      c: [workCoef.value, transportCoef.value, transportPrice.value],
      i: itemRows.map((r) => [r.catalogId, r.code.value, r.name.value, r.unit.value, r.qty.value, r.price.value, r.mech.checked]),
      e: expenseRows.map((r) => [r.description.value, r.amount.value]),
    });
  }
  let clean = '';

  function showAmounts(calculation) {
    for (const [key] of AMOUNTS) amountCells[key].textContent = calculation ? formatMoney(calculation[key]) : '—';
  }

  function markInvalidRow(message) {
    for (const row of itemRows) row.tr.classList.remove('is-invalid');
    const m = /(?:#|daudzums |cena )(\d+)/.exec(message || '');
    if (!m || /izdevumu/.test(message)) return;
    const sent = itemRows.filter((row) => !isBlankRow(row));
    const row = sent[Number(m[1]) - 1];
    if (row) row.tr.classList.add('is-invalid');
  }

  let calcSequence = 0;
  async function recalculate() {
    const mine = ++calcSequence;
    const { request, sentRows } = buildRequest();
    let answer;
    try {
      answer = await api.post('/api/calculate', request);
    } catch (err) {
      if (mine !== calcSequence || !ctx.isCurrent()) return;
      showAmounts(null);
      for (const row of itemRows) row.total.textContent = '—';
      calcStatus.className = 'calc-status notice notice-warn';
      calcStatus.textContent = err.message;
      markInvalidRow(err.message);
      return;
    }
    if (mine !== calcSequence || !ctx.isCurrent()) return;
    calcStatus.className = 'calc-status';
    calcStatus.textContent = '';
    markInvalidRow('');
    showAmounts(answer.calculation);
    for (const row of itemRows) row.total.textContent = '';
    (answer.items || []).forEach((item, i) => {
      if (sentRows[i]) sentRows[i].total.textContent = formatMoney(item.line_total);
    });
  }
  const recalculateSoon = debounce(recalculate, 180);

  function changed() {
    recalculateSoon();
    updateDirtyMark();
  }

  function updateDirtyMark() {
    container.querySelector('.work-form')?.classList.toggle('is-dirty', snapshot() !== clean);
  }

  function showDocInfo() {
    replaceChildren(docInfo);
    if (!currentId) {
      docInfo.append(h('span', { class: 'muted', text: 'Jauns ieraksts: dokumenta ID tiks piešķirts saglabājot.' }));
      return;
    }
    docInfo.append(h('span', { class: 'doc-id mono', id: 'doc-id', text: documentId }),
      h('span', { class: 'badge', id: 'doc-revision', text: `versija ${revision}` }));
  }

  // ---- saving ----
  let saving = false;
  async function save() {
    if (saving) return;
    saving = true;
    saveButton.disabled = true;
    recalculateSoon.cancel();
    const { request } = buildRequest();
    try {
      const answer = currentId
        ? await api.put(`/api/works/${currentId}`, request)
        : await api.post('/api/works', request);
      const created = !currentId;
      currentId = answer.id;
      documentId = answer.document_id;
      revision = answer.revision ?? 1;
      clean = snapshot();
      updateDirtyMark();
      showAmounts(answer.calculation);
      showDocInfo();
      if (created) {
        ctx.setAddress(`labot/${currentId}`);
        setTitle('Labot darbu');
      }
      messages.show(`Saglabāts: ${documentId}, versija ${revision}.`, 'ok',
        h('div', { class: 'notice-actions' },
          button('Skatīt dokumentu', { iconName: 'eye', kind: 'small', onClick: () => ctx.navigate(`darbs/${currentId}`), attrs: { id: 'open-document' } }),
          button('Jauns darbs', { iconName: 'plus', kind: 'small', onClick: () => ctx.navigate('jauns') })));
      address.removeAttribute('aria-invalid');
      reload().catch(() => {});
      recalculate();
    } catch (err) {
      messages.show(err.message, 'error');
      address.setAttribute('aria-invalid', [...address.value.trim()].length > ADDRESS_MAX ? 'true' : 'false');
    } finally {
      saving = false;
      saveButton.disabled = false;
    }
  }

  const saveButton = button('Saglabāt', { iconName: 'save', kind: 'primary', onClick: save, attrs: { id: 'save-work', title: 'Saglabāt (Ctrl+S)' } });
  const cancelButton = button(currentId ? 'Atpakaļ uz dokumentu' : 'Atpakaļ uz sarakstu', {
    iconName: 'back', onClick: () => ctx.navigate(currentId ? `darbs/${currentId}` : 'darbi'),
  });

  // ---- layout ----
  const workerAdd = button('Pievienot', { iconName: 'plus', onClick: () => { if (addWorker(workerInput.value)) workerInput.value = ''; workerInput.focus(); } });
  const workerBox = h('div', { class: 'worker-add' }, h('div', { class: 'worker-input-wrap' }, workerInput), workerAdd);

  const itemsTable = h('table', { class: 'data-table lines-table', id: 'items-table' },
    h('thead', {}, h('tr', {},
      h('th', { text: 'Nr.' }), h('th', { text: 'Kods' }), h('th', { text: 'Pakalpojums' }),
      h('th', { text: 'Mērv.' }), h('th', { class: 'num', text: 'Daudzums' }), h('th', { class: 'num', text: 'Cena, €' }),
      h('th', { class: 'center', text: 'Teh.', attrs: { title: 'Darbs ar tehniku' } }), h('th', { class: 'num', text: 'Summa' }), h('th', { text: '' }))),
    itemBody);
  const expensesTable = h('table', { class: 'data-table expenses-table', id: 'expenses-table' },
    h('thead', {}, h('tr', {}, h('th', { text: 'Apraksts' }), h('th', { class: 'num', text: 'Summa, €' }), h('th', { text: '' }))),
    expenseBody);

  const form = h('div', { class: 'work-form' },
    h('section', { class: 'panel form-section' },
      h('h3', { text: 'Darba vieta un laiks' }),
      h('div', { class: 'form-grid-main' }, addressField, dateField)),
    h('section', { class: 'panel form-section' },
      h('h3', { text: 'Darbinieki' }),
      workerChips, workerBox, quickWorkers),
    h('section', { class: 'panel form-section' },
      h('div', { class: 'panel-head' }, h('h3', { text: 'Pakalpojumi' }),
        h('span', { class: 'faint', text: 'Enter pievieno rindu · ↓ atver katalogu' })),
      h('div', { class: 'table-wrap lines-wrap' }, itemsTable),
      h('div', { class: 'section-actions' }, button('Pievienot rindu', { iconName: 'plus', onClick: () => addItemRow(null, { focus: true }), attrs: { id: 'add-item' } }))),
    h('section', { class: 'panel form-section' },
      h('h3', { text: 'Citi izdevumi' }),
      h('div', { class: 'table-wrap' }, expensesTable),
      h('div', { class: 'section-actions' }, button('Pievienot izdevumu', { iconName: 'plus', onClick: () => addExpenseRow(null, { focus: true }), attrs: { id: 'add-expense' } }))),
    h('section', { class: 'panel form-section' },
      h('h3', { text: 'Koeficienti un transports' }),
      h('div', { class: 'field-row' },
        field('Darba koeficients', workCoef, { hint: '1 = bez piemaksas' }),
        field('Transporta koeficients', transportCoef),
        field('Transporta cena, €', transportPrice, { hint: `Noklusējums: ${formatDecimalInput(setting('transport_base', '0')).replace('.', ',')} €` }))),
    h('section', { class: 'panel form-section' },
      h('h3', { text: 'Piezīmes' }),
      field('Piezīmes dokumentam', notes)));

  const side = h('aside', { class: 'work-side' },
    h('div', { class: 'panel side-panel' },
      docInfo,
      messages,
      h('h3', { text: 'Aprēķins' }),
      totalsList,
      calcStatus,
      h('div', { class: 'side-actions' }, saveButton, cancelButton),
      h('p', { class: 'faint side-hint', text: 'Ctrl+S saglabā. Summas aprēķina KORVO serveris.' })));

  replaceChildren(container, h('div', { class: 'work-form-layout' }, form, side));

  // Widgets that need their input in the document.
  const counter = attachCounter(address, ADDRESS_MAX);
  attachSuggest(address, {
    source: (text) => {
      const term = searchKey(text.trim());
      return state.objects
        .filter((o) => !term || searchKey(o.name).includes(term))
        .slice(0, 30)
        .map((o) => ({ key: o.id, label: o.name }));
    },
    onPick: (item) => { address.value = item.label; counter.update(); changed(); },
  });
  attachDatePicker(date, { onChange: changed });
  attachSuggest(workerInput, {
    source: (text) => {
      const term = searchKey(text.trim());
      const taken = new Set(workers.map((w) => searchKey(w)));
      return state.workers
        .filter((w) => !taken.has(searchKey(w.name)) && (!term || searchKey(w.name).includes(term)))
        .map((w) => ({ key: w.id, label: w.name }));
    },
    onPick: (item) => { addWorker(item.label); workerInput.value = ''; },
  });
  workerInput.addEventListener('keydown', (event) => {
    if (event.key === 'Enter') {
      event.preventDefault();
      if (addWorker(workerInput.value)) workerInput.value = '';
    }
  });

  // Fill in the record or the defaults.
  if (record) {
    address.value = record.address;
    counter.update();
    for (const name of record.workers || []) workers.push(name);
    for (const item of record.items || []) addItemRow(item);
    for (const expense of record.expenses || []) addExpenseRow(expense);
  }
  if (!itemRows.length) addItemRow();
  renderWorkers();
  showDocInfo();
  if (record) {
    showAmounts(record);
    messages.clear();
  }

  form.addEventListener('input', changed);
  form.addEventListener('change', changed);
  clean = snapshot();
  recalculate();

  function onKey(event) {
    if ((event.ctrlKey || event.metaKey) && (event.key === 's' || event.key === 'S')) {
      event.preventDefault();
      save();
    }
  }
  document.addEventListener('keydown', onKey);

  (record ? itemRows[0].code : address).focus();

  return {
    isDirty: () => snapshot() !== clean,
    markClean: () => { clean = snapshot(); },
    dispose: () => {
      document.removeEventListener('keydown', onKey);
      recalculateSoon.cancel();
    },
  };
}

