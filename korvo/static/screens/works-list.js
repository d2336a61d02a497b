// Darbi: the list of work records, newest first, with search by the server's
// "q" term; each row opens the document, the form, or deletes the record
// after a confirmation.

import { h, formatMoney, replaceChildren, plural } from '/shared/office-text.js';
import { formatDate } from '/shared/office-date-picker.js';
import { confirmDialog } from '/shared/office-dialog.js';
import { api } from '../api.js';
import { button, debounce, emptyRow, messageArea, screenHead, setTitle, toast } from '../ui.js';

let lastSearch = '';

/** Renders the list into `container`. */
export async function render(container, ctx) {
  setTitle('Darbi');
  const messages = messageArea();
  const search = h('input', {
    type: 'search', id: 'works-search', value: lastSearch, placeholder: 'Meklēt: ID, datums, adrese, darbinieks, pakalpojums…',
    attrs: { 'aria-label': 'Meklēt darbus' },
  });
  const count = h('span', { class: 'muted', id: 'works-count' });
  const body = h('tbody');
  const table = h('table', { class: 'data-table works-table', id: 'works-table' },
    h('thead', {}, h('tr', {},
      h('th', { text: 'Dokumenta ID' }), h('th', { text: 'Datums' }), h('th', { text: 'Adrese' }),
      h('th', { text: 'Darbinieki' }), h('th', { class: 'num', text: 'Kopā' }), h('th', { class: 'actions', text: '' }))),
    body);

  let sequence = 0;
  async function load() {
    const mine = ++sequence;
    lastSearch = search.value;
    let works;
    try {
      works = await api.get('/api/works', { q: search.value.trim() });
    } catch (err) {
      if (mine === sequence) messages.show(err.message);
      return;
    }
    if (mine !== sequence || !ctx.isCurrent()) return;
    messages.clear();
    fill(works);
  }

  function fill(works) {
    replaceChildren(body);
    count.textContent = plural(works.length, 'ieraksts', 'ieraksti');
    if (!works.length) {
      body.append(emptyRow(6, search.value.trim() ? 'Nekas netika atrasts.' : 'Vēl nav neviena darba. Izveido pirmo ar “Jauns darbs”.'));
      return;
    }
    for (const work of works) {
      const open = () => ctx.navigate(`darbs/${work.id}`);
      const row = h('tr', {
        tabIndex: 0, dataset: { id: String(work.id) },
        on: {
          dblclick: open,
          keydown: (event) => { if (event.key === 'Enter' && event.target === row) open(); },
        },
      },
      h('td', { class: 'mono', text: work.document_id }),
      h('td', { class: 'nowrap', text: formatDate(work.work_date) }),
      h('td', { class: 'cell-address', text: work.address }),
      h('td', { text: (work.workers || []).join(', ') }),
      h('td', { class: 'num', text: formatMoney(work.total) }),
      h('td', { class: 'actions' },
        button('Atvērt', { iconName: 'eye', kind: 'small', onClick: open, attrs: { 'data-action': 'open' } }),
        button('Labot', { iconName: 'edit', kind: 'small', onClick: () => ctx.navigate(`labot/${work.id}`), attrs: { 'data-action': 'edit' } }),
        button('Dzēst', { iconName: 'trash', kind: 'small danger', onClick: () => remove(work), attrs: { 'data-action': 'delete' } })));
      body.append(row);
    }
  }

  async function remove(work) {
    const yes = await confirmDialog({
      title: 'Dzēst darbu?',
      message: `Dzēst darbu ${work.document_id} (${formatDate(work.work_date)}, ${work.address})? Šo darbību nevar atsaukt.`,
      confirmText: 'Dzēst', danger: true,
    });
    if (!yes) return;
    try {
      await api.del(`/api/works/${work.id}`);
      toast(`Darbs ${work.document_id} dzēsts.`);
      await load();
    } catch (err) {
      messages.show(err.message);
    }
  }

  const searchLater = debounce(load, 200);
  search.addEventListener('input', searchLater);
  search.addEventListener('keydown', (event) => {
    if (event.key === 'Enter') { searchLater.cancel(); load(); }
  });

  replaceChildren(container,
    screenHead('Darbi', 'Visi darbu ieraksti, jaunākie augšā. Divreiz noklikšķini vai nospied Enter, lai atvērtu.'),
    h('div', { class: 'toolbar' }, h('div', { class: 'search-box' }, search), count),
    messages,
    h('div', { class: 'table-wrap' }, table));
  await load();
  search.focus();
  return { dispose: () => searchLater.cancel() };
}
