// The work-record form: address (with the objects as suggestions and an
// 80-character counter), date, an optional customer (work-customer.js),
// workers, service lines from the catalog or
// typed freely, other expenses, coefficients, transport and notes. The
// totals panel shows the server's own calculation (POST /api/calculate)
// while the user types. The page checks the record before sending it and
// shows each refusal at its field (work-checks.js), the service's refusals
// too where they name a field; values a firm would hardly mean are saved
// only after a confirmation. A change carries the revision it was made from,
// so a record changed meanwhile elsewhere is not overwritten unasked. The
// form also starts a new record as a copy of a stored one.
// Opening the form loads the catalog and the active workers for the
// suggestions, and a record being changed or copied from GET /api/works/<id>.

import { h, replaceChildren, formatMoney, formatDecimalInput, searchKey, looseKey, cleanName } from '/shared/office-text.js';
import { attachDatePicker, formatDate, parseDate, todayIso } from '/shared/office-date-picker.js';
import { confirmDialog } from '/shared/office-dialog.js';
import { attachCounter, attachSuggest, clearFieldError, decimalInput, field, setFieldError, textInput } from '/shared/office-fields.js';
import { api } from '../api.js';
import { referenceReady, refreshActiveWorkers, refreshCatalog, setting, state } from '../state.js';
import { button, debounce, messageArea, setTitle, toast } from '../ui.js';
import { ADDRESS_MAX, blocksCalculation, checkWork, problemOfRefusal, unusualValues } from './work-checks.js';
import { createExpenseRow, createItemRow, expenseRequest, isBlankExpense, isBlankRow, itemRequest, itemSnapshot, nextFreeCode, typedNumber } from './work-lines.js';
import { createTotals } from './work-totals.js';
import { createCustomerPicker, loadWorkCustomer } from './work-customer.js';

const STALE = /revīzija (\d+)/;

/** Renders the form for a new record (params.id null), a change of record params.id, or a copy of it (params.copy). */
export async function render(container, ctx, { id, copy = false }) {
  // The suggestions may come from the page's older copy when their lists
  // cannot be loaded; a record that cannot be loaded stops the form. The
  // form does not wait for the lists: it shows at once, so that its first
  // field takes what is typed from the first key on, and the lists follow.
  const lists = Promise.all([refreshCatalog().catch(() => {}), refreshActiveWorkers().catch(() => {})]);
  const [record, , recordCustomer] = await Promise.all([
    id !== null ? api.get(`/api/works/${id}`) : null,
    referenceReady().catch(() => {}),
    id !== null ? loadWorkCustomer(id) : null,
  ]);
  const editing = record && !copy ? record : null;
  let currentId = editing ? editing.id : null;
  let documentId = editing ? editing.document_id : '';
  let revision = editing ? editing.revision : 0;
  setTitle(editing ? 'Labot darbu' : copy ? 'Jauns darbs (kopija)' : 'Jauns darbs');

  const messages = messageArea('form-messages');
  const docInfo = h('div', { class: 'doc-info', id: 'doc-info' });

  // Address and date
  const address = textInput({ id: 'work-address', name: 'address', placeholder: 'Iela, māja, pilsēta' });
  const addressField = field('Adrese', address, { className: 'field-address' });
  const date = textInput({ id: 'work-date', name: 'date', value: formatDate(editing ? editing.work_date : todayIso()) });
  const dateField = field('Datums', date, { className: 'field-date' });
  const customer = createCustomerPicker({ initial: recordCustomer, storedId: editing && recordCustomer ? recordCustomer.id : null, onChange: () => changed() });

  // Workers
  const workers = [];
  const workerChips = h('div', { class: 'chips', id: 'work-workers', attrs: { 'aria-live': 'polite' } });
  const workerInput = textInput({ id: 'worker-input', placeholder: 'Vārds, uzvārds' });
  const quickWorkers = h('div', { class: 'quick-workers' });

  // Lines and expenses
  const itemRows = [];
  const itemBody = h('tbody', { id: 'items-body' });
  const expenseRows = [];
  const expenseBody = h('tbody', { id: 'expenses-body' });

  // Coefficients, transport, notes
  const workCoef = decimalInput({ id: 'work-coefficient', value: record ? formatDecimalInput(record.work_coefficient) : '1' });
  const transportCoef = decimalInput({ id: 'transport-coefficient', value: record ? formatDecimalInput(record.transport_coefficient) : '1' });
  const transportBase = formatDecimalInput(setting('transport_base', '0'));
  const transportPrice = decimalInput({ id: 'transport-price', value: record ? formatDecimalInput(record.transport_price) : transportBase });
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
  // A free line's code: the first "CITS-n" that no other line and no catalog entry holds.
  const freeCode = (row) => nextFreeCode(itemRows.filter((other) => other !== row).map((other) => other.code.value));

  function addItemRow(item = null, { focus = false } = {}) {
    const row = createItemRow(item, {
      onChange: changed,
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
    for (const input of [row.code, row.qty, row.price]) unmark(input);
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
      onRemove: (current) => {
        unmark(current.amount);
        expenseRows.splice(expenseRows.indexOf(current), 1);
        current.tr.remove();
        changed();
      },
    });
    expenseRows.push(row);
    expenseBody.append(row.tr);
    if (focus) row.description.focus();
    return row;
  }

  // ---- request, dirty state ----
  // A preview prices a line that has no code yet under the code it will be given.
  function buildRequest({ preview = false } = {}) {
    const sentRows = itemRows.filter((row) => !isBlankRow(row));
    const sentExpenses = expenseRows.filter((row) => !isBlankExpense(row));
    const request = {
      address: address.value,
      date: parseDate(date.value) || date.value.trim(),
      workers: [...workers],
      items: sentRows.map((row) => {
        const item = itemRequest(row);
        if (preview && item.code === '') item.code = freeCode(row);
        return item;
      }),
      expenses: sentExpenses.map(expenseRequest),
      notes: notes.value,
    };
    const wc = typedNumber(workCoef.value, undefined);
    const tc = typedNumber(transportCoef.value, undefined);
    const tp = typedNumber(transportPrice.value, undefined);
    if (wc !== undefined) request.work_coefficient = wc;
    if (tc !== undefined) request.transport_coefficient = tc;
    if (tp !== undefined) request.transport_price = tp;
    return {
      request,
      sentRows,
      sentLines: sentRows.map((row) => itemRows.indexOf(row)),
      sentExpenses: sentExpenses.map((row) => expenseRows.indexOf(row)),
    };
  }

  // The typed texts, for the page's checks.
  function draft() {
    return {
      address: address.value,
      date: date.value,
      workers,
      lines: itemRows.map((row) => ({ blank: isBlankRow(row), code: row.code.value, qty: row.qty.value, price: row.price.value })),
      expenses: expenseRows.map((row) => ({ blank: isBlankExpense(row), amount: row.amount.value })),
      workCoefficient: workCoef.value,
      transportCoefficient: transportCoef.value,
      transportPrice: transportPrice.value,
    };
  }

  function snapshot() {
    return JSON.stringify({
      a: address.value, d: date.value, w: workers, n: notes.value, k: customer.value(),
      c: [workCoef.value, transportCoef.value, transportPrice.value],
      i: itemRows.map(itemSnapshot),
      e: expenseRows.map((r) => [r.description.value, r.amount.value]),
    });
  }
  let clean = '';

  // ---- refusals at their fields ----
  const SINGLE = { address, date, workers: workerInput, work_coefficient: workCoef, transport_coefficient: transportCoef, transport_price: transportPrice };
  function controlOf(found) {
    if (SINGLE[found.field]) return SINGLE[found.field];
    if (found.field === 'items') {
      const row = itemRows[found.line ?? 0];
      return row ? row[found.part] || row.code : null;
    }
    if (found.field === 'expenses') return expenseRows[found.line]?.amount || null;
    return null;
  }

  const marked = new Set();     // controls that show a refusal
  const touched = new Set();    // controls the user has left after a change
  let saveTried = false;        // after a save was tried, every problem is shown
  function unmark(control) {
    clearFieldError(control);
    marked.delete(control);
  }

  /**
   * Runs the page's checks and shows at the fields what is due: every
   * problem after a save was tried, otherwise only values given wrongly in
   * fields the user has left; a field whose problem is gone is cleared.
   * Returns every problem found, shown or not.
   */
  function showChecks() {
    const problems = checkWork(draft());
    const due = new Map();
    for (const found of problems) {
      const control = controlOf(found);
      if (!control || due.has(control)) continue;
      if (saveTried || marked.has(control) || (found.kind === 'wrong' && touched.has(control))) due.set(control, found);
    }
    for (const control of [...marked]) if (!due.has(control)) unmark(control);
    for (const [control, found] of due) {
      setFieldError(control, found.message);
      marked.add(control);
    }
    for (const row of itemRows) row.tr.classList.toggle('is-invalid', [row.code, row.qty, row.price].some((c) => marked.has(c)));
    if (saveTried) showSummary([...due.values()]);
    return problems;
  }

  let summaryShown = false;     // the message area holds the list of problems
  function showSummary(shown) {
    if (!shown.length) {
      if (summaryShown) messages.clear();
      summaryShown = false;
      return;
    }
    if (shown.length === 1) messages.show(shown[0].summary, 'error');
    else {
      messages.show(`Saglabāt vēl nevar: jālabo ${shown.length} atzīmētie lauki.`, 'error',
        h('ul', { class: 'problem-list' }, shown.map((found) => h('li', { text: found.summary }))));
    }
    summaryShown = true;
  }

  function focusControl(control) {
    if (!control) return;
    control.focus();
    if (typeof control.select === 'function' && control.value) control.select();
  }

  // ---- totals ----
  let calcSequence = 0;
  async function recalculate() {
    const mine = ++calcSequence;
    const blocking = checkWork(draft()).filter(blocksCalculation);
    if (blocking.length) {
      // The page knows already why there can be no totals; it says so in the field's words.
      totals.show(null);
      for (const row of itemRows) row.total.textContent = '—';
      totals.refuse(`Summas vēl nevar aprēķināt. ${blocking.map((found) => found.summary).join(' ')}`);
      markRows(blocking.filter((found) => found.kind === 'wrong'));
      return;
    }
    const { request, sentRows, sentLines, sentExpenses } = buildRequest({ preview: true });
    let answer;
    try {
      answer = await api.post('/api/calculate', request);
    } catch (err) {
      if (mine !== calcSequence || !ctx.isCurrent()) return;
      totals.show(null);
      for (const row of itemRows) row.total.textContent = '—';
      totals.refuse(err.message);
      const found = problemOfRefusal(err.serverText, { sentLines, sentExpenses });
      markRows(found ? [found] : []);
      return;
    }
    if (mine !== calcSequence || !ctx.isCurrent()) return;
    totals.accept();
    markRows([]);
    totals.show(answer.calculation);
    for (const row of itemRows) row.total.textContent = '';
    (answer.items || []).forEach((item, i) => {
      if (sentRows[i]) sentRows[i].total.textContent = formatMoney(item.line_total);
    });
  }
  const recalculateSoon = debounce(recalculate, 180);

  // Lines the calculation cannot read are tinted while the user types.
  function markRows(problems) {
    const lines = new Set(problems.filter((found) => found.field === 'items').map((found) => found.line));
    itemRows.forEach((row, i) => row.tr.classList.toggle('is-invalid', lines.has(i) || [row.code, row.qty, row.price].some((c) => marked.has(c))));
  }

  function changed() {
    recalculateSoon();
    updateDirtyMark();
    if (marked.size || touched.size || saveTried) showChecks();
  }

  function updateDirtyMark() {
    container.querySelector('.work-form')?.classList.toggle('is-dirty', snapshot() !== clean);
  }

  function showDocInfo() {
    replaceChildren(docInfo);
    if (!currentId) {
      docInfo.append(h('span', { class: 'muted', text: copy && record
        ? `Kopija no ${record.document_id}: jaunais dokumenta ID tiks piešķirts saglabājot.`
        : 'Jauns ieraksts: dokumenta ID tiks piešķirts saglabājot.' }));
      return;
    }
    docInfo.append(h('span', { class: 'doc-id mono', id: 'doc-id', text: documentId }),
      h('span', { class: 'badge', id: 'doc-revision', text: `versija ${revision}` }));
  }

  // ---- saving ----
  let saving = false;
  async function save() {
    if (saving) return;
    recalculateSoon.cancel();
    // A name typed but not yet added, and a line without a code, are taken as they stand.
    if (workerInput.value.trim() && addWorker(workerInput.value)) workerInput.value = '';
    for (const row of itemRows) row.ensureCode();
    saveTried = true;
    const problems = showChecks();
    if (customer.problem() && !problems.length) return;
    if (problems.length) {
      focusControl(controlOf(problems[0]));
      recalculate();
      return;
    }
    const unusual = unusualValues(draft());
    if (unusual.length) {
      const yes = await confirmDialog({
        title: 'Vai tiešām tā?',
        message: `${unusual.map((u) => u.text).join('\n')}\n\nParasti šādas vērtības nav vajadzīgas. Saglabāt tā, kā ievadīts?`,
        confirmText: 'Saglabāt tā', cancelText: 'Labot',
      });
      if (!yes) {
        focusControl(controlOf(unusual[0]));
        return;
      }
    }
    saving = true;
    saveButton.disabled = true;
    const { request, sentLines, sentExpenses } = buildRequest();
    if (currentId) request.base_revision = revision;
    try {
      const answer = currentId
        ? await api.put(`/api/works/${currentId}`, request)
        : await api.post('/api/works', request);
      const created = !currentId;
      const customerRefusal = await customer.store(answer.id);
      currentId = answer.id;
      documentId = answer.document_id;
      revision = answer.revision ?? 1;
      clean = snapshot();
      saveTried = false;
      summaryShown = false;
      updateDirtyMark();
      totals.show(answer.calculation);
      showDocInfo();
      copyButton.hidden = false;
      if (created) {
        ctx.setAddress(`labot/${currentId}`);
        setTitle('Labot darbu');
      }
      messages.show(`Saglabāts: ${documentId}, versija ${revision}.`, 'ok',
        h('div', { class: 'notice-actions' },
          button('Skatīt dokumentu', { iconName: 'eye', kind: 'small', onClick: () => ctx.navigate(`darbs/${currentId}`), attrs: { id: 'open-document' } }),
          button('Jauns darbs', { iconName: 'plus', kind: 'small', onClick: () => ctx.navigate('jauns') })));
      if (customerRefusal) messages.show(`Darbs saglabāts (${documentId}), bet klientu neizdevās norādīt: ${customerRefusal}`, 'warn');
      recalculate();
    } catch (err) {
      const stale = err.status === 409 ? STALE.exec(err.serverText || '') : null;
      if (stale) showConflict(err.message, Number(stale[1]));
      else {
        const found = problemOfRefusal(err.serverText, { sentLines, sentExpenses });
        const control = found ? controlOf(found) : null;
        if (control) {
          setFieldError(control, found.message);
          marked.add(control);
        }
        messages.show(err.message, 'error');
        summaryShown = false;
      }
      // The pending preview was dropped for the save; bring the panel up to date.
      recalculate();
    } finally {
      saving = false;
      saveButton.disabled = false;
    }
  }

  // Someone saved this record since it was opened here: reload theirs, or save ours over it.
  function showConflict(message, storedRevision) {
    messages.show(message, 'warn', h('div', { class: 'notice-actions' },
      button('Pārlādēt jaunāko versiju', {
        iconName: 'refresh', kind: 'small', attrs: { id: 'conflict-reload' },
        onClick: async () => {
          const yes = snapshot() === clean || await confirmDialog({
            title: 'Pārlādēt jaunāko versiju?',
            message: 'Tavas šajā formā veiktās izmaiņas zudīs, un forma rādīs ierakstu tādu, kāds tas saglabāts tagad.',
            confirmText: 'Pārlādēt', cancelText: 'Palikt', danger: true,
          });
          if (!yes) return;
          clean = snapshot();
          ctx.navigate(`labot/${currentId}`);
        },
      }),
      button('Saglabāt manu versiju', {
        iconName: 'save', kind: 'small', attrs: { id: 'conflict-overwrite' },
        onClick: () => { revision = storedRevision; return save(); },
      })));
    summaryShown = false;
  }

  const saveButton = button('Saglabāt', { iconName: 'save', kind: 'primary', onClick: save, attrs: { id: 'save-work', title: 'Saglabāt (Ctrl+S)' } });
  const cancelButton = button('Aizvērt', {
    iconName: 'back', title: 'Uz dokumentu, ja darbs saglabāts, citādi uz sarakstu',
    onClick: () => ctx.navigate(currentId ? `darbs/${currentId}` : 'darbi'),
  });
  const copyButton = button('Kopēt kā jaunu', {
    iconName: 'plus', title: 'Jauns darbs ar šī darba adresi, darbiniekiem un rindām',
    onClick: () => ctx.navigate(`kopija/${currentId}`), attrs: { id: 'copy-work' },
  });
  copyButton.hidden = !currentId;

  // ---- layout ----
  const workerAdd = button('Pievienot', { iconName: 'plus', onClick: () => { if (addWorker(workerInput.value)) workerInput.value = ''; workerInput.focus(); } });
  const workerBox = h('div', { class: 'worker-add' },
    h('div', { class: 'worker-input-wrap' },
      h('label', { class: 'sr-only', htmlFor: 'worker-input', text: 'Pievienot darbinieku' }), workerInput),
    workerAdd);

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

  const form = h('div', { class: 'work-form' },
    h('section', { class: 'panel form-section' },
      h('h3', { text: 'Darba vieta un laiks' }),
      h('div', { class: 'form-grid-main' }, addressField, dateField),
      customer.field),
    h('section', { class: 'panel form-section', attrs: { 'aria-labelledby': 'workers-heading' } },
      h('h3', { id: 'workers-heading', text: 'Darbinieki' }),
      workerChips, workerBox, quickWorkers),
    h('section', { class: 'panel form-section' },
      h('div', { class: 'panel-head' }, h('h3', { text: 'Pakalpojumi' }),
        h('span', { class: 'faint lines-hint', text: 'Enter pievieno rindu · ↓ atver katalogu' })),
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
        field('Transporta cena, €', transportPrice, { hint: `Noklusējums: ${transportBase} €` }))),
    h('section', { class: 'panel form-section' },
      h('h3', { text: 'Piezīmes' }),
      field('Piezīmes dokumentam', notes)));

  const side = h('aside', { class: 'work-side', attrs: { 'aria-label': 'Aprēķins un saglabāšana' } },
    h('div', { class: 'panel side-panel' },
      docInfo,
      messages,
      h('h3', { text: 'Aprēķins' }),
      totals.list,
      totals.status,
      h('div', { class: 'side-actions' }, saveButton, cancelButton, copyButton),
      h('p', { class: 'faint side-hint', text: 'Ctrl+S saglabā. Summas aprēķina KORVO serveris.' })));

  replaceChildren(container, h('div', { class: 'work-form-layout' }, form, side));
  // The first field takes the focus at once, so that nothing typed from now on is lost.
  address.focus();

  // Widgets that need their input in the document.
  const counter = attachCounter(address, ADDRESS_MAX);
  attachSuggest(address, {
    source: (text) => {
      const term = looseKey(text.trim());
      return state.objects
        .filter((o) => !term || looseKey(o.name).includes(term))
        .slice(0, 30)
        .map((o) => ({ key: o.id, label: o.name }));
    },
    onPick: (item) => { address.value = item.label; counter.update(); changed(); customer.suggestForObject(item.key); },
  });
  customer.attach();
  // An address typed as an object's name suggests that object's customer too.
  address.addEventListener('change', () => {
    const object = state.objects.find((o) => looseKey(o.name) === looseKey(address.value.trim()));
    if (object) customer.suggestForObject(object.id);
  });
  attachDatePicker(date, { onChange: changed });
  attachSuggest(workerInput, {
    source: (text) => {
      const term = looseKey(text.trim());
      const taken = new Set(workers.map((w) => searchKey(w)));
      return state.workers
        .filter((w) => !taken.has(searchKey(w.name)) && (!term || looseKey(w.name).includes(term)))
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
  // The active workers and the lines' catalog marks, once their lists are up to date.
  lists.then(() => {
    if (!ctx.isCurrent()) return;
    renderWorkers();
    for (const row of itemRows) row.refreshMarks();
  });
  showDocInfo();
  if (editing) {
    totals.show(editing);
    messages.clear();
  }
  if (copy && record) messages.show(`Jauns darbs ar ${record.document_id} adresi, darbiniekiem un rindām; datums ir šodienas. Pārbaudi un saglabā.`, 'info');

  form.addEventListener('input', changed);
  form.addEventListener('change', (event) => {
    if (event.target instanceof HTMLElement) touched.add(event.target);
    changed();
  });
  clean = copy ? '' : snapshot();
  updateDirtyMark();
  recalculate();

  function onKey(event) {
    if ((event.ctrlKey || event.metaKey) && (event.key === 's' || event.key === 'S')) {
      event.preventDefault();
      save();
    }
  }
  document.addEventListener('keydown', onKey);

  return {
    isDirty: () => snapshot() !== clean,
    markClean: () => { clean = snapshot(); },
    dispose: () => {
      document.removeEventListener('keydown', onKey);
      recalculateSoon.cancel();
    },
  };
}
