// The work-record form: address (with the objects as suggestions and an
// 80-character counter), date, workers, service lines from the catalog,
// other expenses, coefficients, transport and notes. The totals panel shows
// the server's own calculation (POST /api/calculate) while the user types;
// saving answers with the document ID and revision, and every refusal of the
// server is shown beside the form in its own words with the form untouched.
// Opening the form loads the catalog and the active workers for the
// suggestions, and a record being changed from GET /api/works/<id>.

import { h, replaceChildren, formatMoney, formatDecimalInput, searchKey, cleanName } from '/shared/office-text.js';
import { attachDatePicker, formatDate, parseDate, todayIso } from '/shared/office-date-picker.js';
import { attachCounter, attachSuggest, decimalInput, field, textInput } from '/shared/office-fields.js';
import { api } from '../api.js';
import { refreshActiveWorkers, refreshCatalog, setting, state } from '../state.js';
import { button, debounce, messageArea, setTitle, toast } from '../ui.js';
import { createExpenseRow, createItemRow, expenseRequest, isBlankExpense, isBlankRow, itemRequest, itemSnapshot, typedNumber } from './work-lines.js';
import { createTotals } from './work-totals.js';

const ADDRESS_MAX = 80;

/** Renders the form for a new record (params.id null) or for a change of record params.id. */
export async function render(container, ctx, { id }) {
  // The suggestions may come from the page's older copy when their lists
  // cannot be loaded; a record that cannot be loaded stops the form.
  const [record] = await Promise.all([
    id !== null ? api.get(`/api/works/${id}`) : null,
    refreshCatalog().catch(() => {}),
    refreshActiveWorkers().catch(() => {}),
  ]);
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

  const totals = createTotals();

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
  function addItemRow(item = null, { focus = false } = {}) {
    const row = createItemRow(item, {
      onChange: changed,
      onRemove: removeItemRow,
      onEnter: (current) => {
        const last = itemRows[itemRows.length - 1];
        if (last && isBlankRow(last) && last !== current) last.code.focus();
        else addItemRow(null, { focus: true });
      },
    });
    itemRows.push(row);
    itemBody.append(row.tr);
    numberRows();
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
    const row = createExpenseRow(expense, {
      onEnter: () => addExpenseRow(null, { focus: true }),
      onRemove: (current) => { expenseRows.splice(expenseRows.indexOf(current), 1); current.tr.remove(); changed(); },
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
      items: sentRows.map(itemRequest),
      expenses: expenseRows.filter((row) => !isBlankExpense(row)).map(expenseRequest),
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
      i: itemRows.map(itemSnapshot),
      e: expenseRows.map((r) => [r.description.value, r.amount.value]),
    });
  }
  let clean = '';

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
      totals.show(null);
      for (const row of itemRows) row.total.textContent = '—';
      totals.refuse(err.message);
      markInvalidRow(err.message);
      return;
    }
    if (mine !== calcSequence || !ctx.isCurrent()) return;
    totals.accept();
    markInvalidRow('');
    totals.show(answer.calculation);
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
      totals.show(answer.calculation);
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
      recalculate();
    } catch (err) {
      messages.show(err.message, 'error');
      address.setAttribute('aria-invalid', [...address.value.trim()].length > ADDRESS_MAX ? 'true' : 'false');
      // The pending preview was dropped for the save; bring the panel up to date.
      recalculate();
    } finally {
      saving = false;
      saveButton.disabled = false;
    }
  }

  const saveButton = button('Saglabāt', { iconName: 'save', kind: 'primary', onClick: save, attrs: { id: 'save-work', title: 'Saglabāt (Ctrl+S)' } });
  const cancelButton = button('Aizvērt', {
    iconName: 'back', title: 'Uz dokumentu, ja darbs saglabāts, citādi uz sarakstu',
    onClick: () => ctx.navigate(currentId ? `darbs/${currentId}` : 'darbi'),
  });

  // ---- layout ----
  const workerAdd = button('Pievienot', { iconName: 'plus', onClick: () => { if (addWorker(workerInput.value)) workerInput.value = ''; workerInput.focus(); } });
  const workerBox = h('div', { class: 'worker-add' }, h('div', { class: 'worker-input-wrap' }, workerInput), workerAdd);

  const itemsTable = h('table', { class: 'data-table lines-table', id: 'items-table' },
    h('thead', {}, h('tr', {},
      h('th', { text: 'Nr.' }), h('th', { text: 'Kods' }), h('th', { text: 'Pakalpojums' }),
      h('th', { text: 'Mērv.' }), h('th', { class: 'num', text: 'Daudz.', attrs: { title: 'Daudzums' } }), h('th', { class: 'num', text: 'Cena, €' }),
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
      totals.list,
      totals.status,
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
    totals.show(record);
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

