// Klienti: the customer register. Search by name, registration number or
// personal code (the service's search, without case and accents), add and
// change customers in a dialog whose refusals stand at their fields, link
// the objects where the firm works for a customer (the work form then
// suggests that customer for the object), and delete. A personal code is
// shown masked until the user asks for it on its row.

import { h, plural, replaceChildren } from '/shared/office-text.js';
import { confirmDialog, fieldRefusal, formDialog } from '/shared/office-dialog.js';
import { api } from '../api.js';
import { referenceReady, state } from '../state.js';
import { button, debounce, emptyRow, messageArea, screenHead, setTitle, stackTable, toast } from '../ui.js';

const PAGE = 100;

const FIELDS = [
  { name: 'name', label: 'Nosaukums vai vārds, uzvārds' },
  { name: 'reg_number', label: 'Reģistrācijas numurs' },
  { name: 'personal_code', label: 'Personas kods', placeholder: 'XXXXXX-XXXXX' },
  { name: 'address', label: 'Adrese' },
  { name: 'email', label: 'E-pasts' },
  { name: 'phone', label: 'Tālrunis' },
  { name: 'notes', label: 'Piezīmes' },
];

// The field of the form a refusal of the service is about, as the route names it.
function fieldOfRefusal(err) {
  return FIELDS.some((f) => f.name === err.field) ? err.field : null;
}

function objectNames(customer) {
  const names = new Map(state.objects.map((o) => [o.id, o.name]));
  return (customer.object_ids || []).map((id) => names.get(id)).filter(Boolean);
}

/** Renders the customer register. */
export async function render(container) {
  setTitle('Klienti');
  await referenceReady().catch(() => {});
  const messages = messageArea('customers-messages');
  const search = h('input', {
    type: 'search', id: 'customers-search', placeholder: 'Meklēt pēc nosaukuma vai numura', autocomplete: 'off',
    attrs: { 'aria-label': 'Meklēt klientu pēc nosaukuma, reģistrācijas numura vai personas koda' },
  });
  const summary = h('p', { class: 'muted list-summary', id: 'customers-summary', attrs: { 'aria-live': 'polite' } });
  const body = h('tbody', { id: 'customers-body' });
  const table = h('table', { class: 'data-table', id: 'customers-table' },
    h('thead', {}, h('tr', {},
      h('th', { text: 'Klients' }), h('th', { text: 'Reģ. Nr. / personas kods' }), h('th', { text: 'Adrese' }),
      h('th', { text: 'Kontakti' }), h('th', { text: 'Objekti' }), h('th', {}, h('span', { class: 'sr-only', text: 'Darbības' })))),
    body);
  let sequence = 0;

  async function load() {
    const mine = ++sequence;
    let answer;
    try {
      answer = await api.get('/api/customers', { q: search.value.trim(), limit: PAGE });
    } catch (err) {
      messages.show(err.message);
      return;
    }
    if (mine !== sequence) return;
    replaceChildren(body);
    const customers = answer.customers || [];
    if (!customers.length) body.append(emptyRow(6, search.value.trim() ? 'Neviens klients neatbilst meklētajam.' : 'Vēl nav neviena klienta.'));
    for (const customer of customers) body.append(customerRow(customer));
    stackTable(table);
    summary.textContent = answer.total > customers.length
      ? `Rādīti ${customers.length} no ${answer.total} klientiem; precizē meklēšanu.`
      : plural(answer.total, 'klients', 'klienti');
  }
  const loadSoon = debounce(load, 200);

  function codeCell(customer) {
    const cell = h('td', {});
    const number = customer.reg_number ? h('div', { text: customer.reg_number }) : null;
    const code = customer.personal_code ? h('div', { class: 'mono customer-code', text: customer.personal_code }) : null;
    const reveal = customer.personal_code_masked
      ? button('Rādīt kodu', {
        kind: 'small quiet', attrs: { 'data-action': 'reveal', 'aria-label': `Rādīt ${customer.name} personas kodu` },
        onClick: async () => {
          try {
            const full = await api.get(`/api/customers/${customer.id}`, { reveal: 1 });
            code.textContent = full.personal_code;
            reveal.remove();
          } catch (err) {
            messages.show(err.message);
          }
        },
      })
      : null;
    cell.append(...[number, code, reveal].filter(Boolean));
    return cell;
  }

  function customerRow(customer) {
    const objects = objectNames(customer);
    return h('tr', { dataset: { customerId: String(customer.id) } },
      h('td', { class: 'customer-name' }, h('strong', { text: customer.name }), customer.notes ? h('div', { class: 'faint', text: customer.notes }) : null),
      codeCell(customer),
      h('td', { text: customer.address }),
      h('td', {}, customer.phone ? h('div', { text: customer.phone }) : null, customer.email ? h('div', { text: customer.email }) : null),
      h('td', { class: 'customer-objects-cell', text: objects.length ? objects.join('; ') : '—' }),
      h('td', { class: 'actions' },
        button('Labot', { iconName: 'edit', kind: 'small', onClick: () => edit(customer), attrs: { 'data-action': 'edit' } }),
        button('Objekti', { iconName: 'pin', kind: 'small', onClick: () => linkObjects(customer), attrs: { 'data-action': 'objects' } }),
        button('Dzēst', { iconName: 'trash', kind: 'small danger', onClick: () => remove(customer), attrs: { 'data-action': 'delete' } })));
  }

  // A masked code that comes back unchanged is not sent: the stored one stays.
  function editDialog({ title, customer = null, confirmText }) {
    return formDialog({
      title,
      confirmText,
      fields: FIELDS.map((f) => ({
        ...f,
        value: customer ? customer[f.name] || '' : '',
        hint: f.name === 'personal_code' && customer?.personal_code_masked ? 'Kods ir paslēpts; ievadi jaunu, lai to mainītu, vai notīri lauku.' : '',
      })),
      submit: async (values) => {
        const body = {};
        for (const f of FIELDS) body[f.name] = values[f.name];
        if (customer && customer.personal_code_masked && values.personal_code === customer.personal_code) delete body.personal_code;
        if (body.name.trim() === '') throw fieldRefusal('name', 'Klienta nosaukums ir obligāts.');
        try {
          return customer ? await api.put(`/api/customers/${customer.id}`, body) : await api.post('/api/customers', body);
        } catch (err) {
          const key = fieldOfRefusal(err);
          throw key ? fieldRefusal(key, err.message) : err;
        }
      },
    });
  }

  async function add() {
    const created = await editDialog({ title: 'Jauns klients', confirmText: 'Pievienot' });
    if (!created) return;
    toast(`Klients “${created.name}” pievienots.`);
    await load();
  }

  async function edit(customer) {
    const changed = await editDialog({ title: 'Labot klientu', customer, confirmText: 'Saglabāt' });
    if (!changed) return;
    toast('Klients saglabāts.');
    await load();
  }

  async function linkObjects(customer) {
    await referenceReady().catch(() => {});
    if (!state.objects.length) {
      messages.show('Vēl nav neviena objekta. Objektus pievieno sadaļā “Objekti”.', 'info');
      return;
    }
    const linked = new Set(customer.object_ids || []);
    const saved = await formDialog({
      title: `${customer.name}: objekti`,
      message: 'Atzīmē objektus (adreses), kuros strādā šim klientam. Darba formā objekta klients tiks ieteikts.',
      fields: state.objects.map((o) => ({ name: `object_${o.id}`, label: o.name, type: 'checkbox', value: linked.has(o.id) })),
      submit: async (values) => {
        const ids = state.objects.filter((o) => values[`object_${o.id}`]).map((o) => o.id);
        return api.put(`/api/customers/${customer.id}/objects`, { object_ids: ids });
      },
    });
    if (!saved) return;
    toast('Klienta objekti saglabāti.');
    await load();
  }

  async function remove(customer) {
    const yes = await confirmDialog({ title: 'Dzēst klientu?', message: `Dzēst klientu “${customer.name}”? Tā objektu piesaistes arī tiks dzēstas.`, confirmText: 'Dzēst', danger: true });
    if (!yes) return;
    try {
      await api.del(`/api/customers/${customer.id}`);
      messages.clear();
      toast('Klients dzēsts.');
    } catch (err) {
      messages.show(err.message);
    }
    await load();
  }

  search.addEventListener('input', loadSoon);
  search.addEventListener('keydown', (e) => { if (e.key === 'Enter') { e.preventDefault(); loadSoon.cancel(); load(); } });
  replaceChildren(container,
    screenHead('Klienti', 'Pasūtītāji, kuru dati redzami darbu dokumentos.',
      [button('Jauns klients', { iconName: 'plus', kind: 'primary', onClick: add, attrs: { id: 'add-customer' } })]),
    h('div', { class: 'customers-toolbar' }, h('div', { class: 'search-box' }, search), summary),
    messages,
    h('div', { class: 'table-wrap' }, table));
  search.focus();
  await load();
  return { dispose: () => loadSoon.cancel() };
}
