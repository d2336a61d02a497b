// The work-record form: address (with the objects as suggestions and an
// 80-character counter), date, an optional customer (work-customer.js),
// workers (work-form-workers.js), service lines from the catalog or typed
// freely and other expenses (work-form-lines.js), coefficients, transport
// and notes. The totals show the server's own calculation while the user
// types (work-form-totals.js). The page checks the record before sending it
// and shows each problem at its field (work-checks.js,
// work-form-problems.js), the service's refusals too where they name a
// field; values a firm would hardly mean are saved only after a
// confirmation. Saving, and a record changed meanwhile elsewhere, are
// work-form-saving.js's. The form also starts a new record as a copy of a
// stored one. This file makes the record's own fields, composes the parts
// and lays them out.
// Opening the form loads the catalog and the active workers for the
// suggestions, and a record being changed or copied from GET /api/works/<id>.

import { h, replaceChildren, formatDecimalInput, looseKey } from '/shared/office-text.js';
import { attachDatePicker, formatDate, parseDate, todayIso } from '/shared/office-date-picker.js';
import { confirmDialog } from '/shared/office-dialog.js';
import { attachCounter, attachSuggest, decimalInput, field, textInput } from '/shared/office-fields.js';
import { api } from '../api.js';
import { referenceReady, refreshActiveWorkers, refreshCatalog, setting, state } from '../state.js';
import { messageArea, setTitle } from '../ui.js';
import { ADDRESS_MAX, blocksCalculation, checkWork, unusualValues } from './work-checks.js';
import { typedNumber } from './work-lines.js';
import { createCustomerPicker, loadWorkCustomer } from './work-customer.js';
import { createLineTables } from './work-form-lines.js';
import { createProblemDisplay } from './work-form-problems.js';
import { createSaving } from './work-form-saving.js';
import { createLiveTotals } from './work-form-totals.js';
import { createWorkerPicker } from './work-form-workers.js';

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
  setTitle(editing ? 'Labot darbu' : copy ? 'Jauns darbs (kopija)' : 'Jauns darbs');
  const messages = messageArea('form-messages');

  // The record's own fields.
  const address = textInput({ id: 'work-address', name: 'address', placeholder: 'Iela, māja, pilsēta' });
  const date = textInput({ id: 'work-date', name: 'date', value: formatDate(editing ? editing.work_date : todayIso()) });
  const workCoef = decimalInput({ id: 'work-coefficient', value: record ? formatDecimalInput(record.work_coefficient) : '1' });
  const transportCoef = decimalInput({ id: 'transport-coefficient', value: record ? formatDecimalInput(record.transport_coefficient) : '1' });
  const transportBase = formatDecimalInput(setting('transport_base', '0'));
  const transportPrice = decimalInput({ id: 'transport-price', value: record ? formatDecimalInput(record.transport_price) : transportBase });
  const notes = h('textarea', { id: 'work-notes', rows: 3, value: record ? record.notes : '' });
  if (record) address.value = record.address;

  // The parts, each with its own state; `changed` runs after every change of any.
  const customer = createCustomerPicker({ initial: recordCustomer, storedId: editing && recordCustomer ? recordCustomer.id : null, onChange: () => changed() });
  const workers = createWorkerPicker({ initial: record ? record.workers || [] : [], onChange: () => changed() });
  const problems = createProblemDisplay({ messages, controlOf: (found) => controlOf(found) });
  const lines = createLineTables({
    items: record ? record.items || [] : [],
    expenses: record ? record.expenses || [] : [],
    onChange: () => changed(),
    onDrop: (controls) => controls.forEach(problems.unmark),
  });
  const totals = createLiveTotals({
    lines,
    blockers: () => checkWork(draft()).filter(blocksCalculation),
    preview: () => buildRequest({ preview: true }),
    isMarked: problems.isMarked,
    isCurrent: ctx.isCurrent,
  });

  // The control a problem is shown at: a field of the record's own, the workers' field, or a line's.
  const fieldControls = { address, date, workers: workers.input, notes, work_coefficient: workCoef, transport_coefficient: transportCoef, transport_price: transportPrice };
  function controlOf(found) {
    return fieldControls[found.field] || lines.controlOf(found);
  }

  function buildRequest({ preview = false } = {}) {
    const sent = lines.request({ preview });
    const request = {
      address: address.value,
      date: parseDate(date.value) || date.value.trim(),
      workers: workers.names(),
      items: sent.items,
      expenses: sent.expenses,
      notes: notes.value,
    };
    const numbers = { work_coefficient: workCoef, transport_coefficient: transportCoef, transport_price: transportPrice };
    for (const [key, input] of Object.entries(numbers)) {
      const value = typedNumber(input.value, undefined);
      if (value !== undefined) request[key] = value;
    }
    return { request, sentRows: sent.sentRows, sentLines: sent.sentLines, sentExpenses: sent.sentExpenses };
  }

  // The typed texts, for the page's checks.
  function draft() {
    return {
      address: address.value,
      date: date.value,
      workers: workers.names(),
      ...lines.draft(),
      workCoefficient: workCoef.value,
      transportCoefficient: transportCoef.value,
      transportPrice: transportPrice.value,
    };
  }

  function snapshot() {
    return JSON.stringify({
      a: address.value, d: date.value, w: workers.names(), n: notes.value, k: customer.value(),
      c: [workCoef.value, transportCoef.value, transportPrice.value],
      ...lines.snapshot(),
    });
  }
  let clean = '';

  // Runs the page's checks and shows what is due at the fields; returns every problem found.
  function showChecks() {
    const found = checkWork(draft());
    problems.show(found);
    lines.tint(new Set(), problems.isMarked);
    return found;
  }

  function changed() {
    totals.soon();
    updateDirtyMark();
    if (problems.isWatching()) showChecks();
  }

  function updateDirtyMark() {
    container.querySelector('.work-form')?.classList.toggle('is-dirty', snapshot() !== clean);
  }

  // A name typed but not yet added, and a line without a code, are taken as
  // they stand; then every problem is shown, and unusual values are asked about.
  async function prepare() {
    totals.cancel();
    workers.takeTyped();
    lines.ensureCodes();
    problems.beginSave();
    const found = showChecks();
    if (customer.problem() && !found.length) return false;
    if (found.length) {
      problems.focus(found[0]);
      totals.recalculate();
      return false;
    }
    const unusual = unusualValues(draft());
    if (!unusual.length) return true;
    const yes = await confirmDialog({
      title: 'Vai tiešām tā?',
      message: `${unusual.map((u) => u.text).join('\n')}\n\nParasti šādas vērtības nav vajadzīgas. Saglabāt tā, kā ievadīts?`,
      confirmText: 'Saglabāt tā', cancelText: 'Labot',
    });
    if (!yes) problems.focus(unusual[0]);
    return yes;
  }

  const saving = createSaving({
    ctx, messages, editing, copyOf: copy ? record : null,
    prepare,
    request: () => buildRequest(),
    storeCustomer: (workId) => customer.store(workId),
    isClean: () => snapshot() === clean,
    markClean: () => { clean = snapshot(); },
    onSaved: (answer) => {
      clean = snapshot();
      problems.saved();
      updateDirtyMark();
      totals.show(answer.calculation);
    },
    showRefusal: problems.showRefusal,
    messageReplaced: problems.messageReplaced,
    afterAttempt: () => totals.recalculate(),
  });

  // ---- layout ----
  const form = h('div', { class: 'work-form' },
    h('section', { class: 'panel form-section' },
      h('h3', { text: 'Darba vieta un laiks' }),
      h('div', { class: 'form-grid-main' }, field('Adrese', address, { className: 'field-address' }), field('Datums', date, { className: 'field-date' })),
      customer.field),
    workers.section,
    lines.itemsSection,
    lines.expensesSection,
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
      saving.docInfo,
      messages,
      h('h3', { text: 'Aprēķins' }),
      totals.list,
      totals.status,
      saving.actions,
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
  workers.attach();

  // The active workers and the lines' catalog marks, once their lists are up to date.
  lists.then(() => {
    if (!ctx.isCurrent()) return;
    workers.refresh();
    lines.refreshMarks();
  });
  if (editing) {
    totals.show(editing);
    messages.clear();
  }
  if (copy && record) messages.show(`Jauns darbs ar ${record.document_id} adresi, darbiniekiem un rindām; datums ir šodienas. Pārbaudi un saglabā.`, 'info');

  form.addEventListener('input', changed);
  form.addEventListener('change', (event) => {
    if (event.target instanceof HTMLElement) problems.touch(event.target);
    changed();
  });
  clean = copy ? '' : snapshot();
  updateDirtyMark();
  totals.recalculate();

  function onKey(event) {
    if ((event.ctrlKey || event.metaKey) && (event.key === 's' || event.key === 'S')) {
      event.preventDefault();
      saving.save();
    }
  }
  document.addEventListener('keydown', onKey);

  return {
    isDirty: () => snapshot() !== clean,
    markClean: () => { clean = snapshot(); },
    dispose: () => {
      document.removeEventListener('keydown', onKey);
      totals.cancel();
    },
  };
}
