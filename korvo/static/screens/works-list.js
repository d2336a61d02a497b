// Darbi: the work records a page at a time (GET /api/works/page), newest
// first by work date unless the user sorts by another column; search by the
// server's "q" term, filters by period, worker and object, the count and the
// sum of the totals of every record that matches, and a pager. What the list
// shows (filters, sort, page, scroll position, the row last opened) is kept
// while the page lives, so coming back from a record finds the list as it was.

import { h, formatMoney, formatNumber, replaceChildren, plural, looseKey } from '/shared/office-text.js';
import { attachDatePicker, formatDate, parseDate } from '/shared/office-date-picker.js';
import { confirmDialog } from '/shared/office-dialog.js';
import { attachSuggest, clearFieldError, field, setFieldError, textInput } from '/shared/office-fields.js';
import { api } from '../api.js';
import { state } from '../state.js';
import { button, debounce, emptyRow, messageArea, screenHead, setTitle, stackTable, toast } from '../ui.js';
import { PERIODS, periodOf } from '../periods.js';

const PAGE_SIZES = [25, 50, 100, 200];

// The columns that sort, with the note that tells the order in words.
const SORTS = {
  date: { label: 'Datums', desc: 'jaunākie augšā', asc: 'vecākie augšā' },
  document_id: { label: 'Dokumenta ID', desc: 'pēc dokumenta ID, lielākais augšā', asc: 'pēc dokumenta ID, mazākais augšā' },
  address: { label: 'Adrese', desc: 'pēc adreses no Ž līdz A', asc: 'pēc adreses no A līdz Ž' },
  total: { label: 'Kopā', desc: 'pēc summas, lielākā augšā', asc: 'pēc summas, mazākā augšā' },
};

const EMPTY_FILTERS = { q: '', from: '', to: '', worker: '', object: '' };

// What the list shows; lives as long as the page.
const view = { ...EMPTY_FILTERS, sort: 'date', order: 'desc', offset: 0, limit: 50, scrollY: 0, lastId: null };

/** Shows the list with these filters from the next render on (the dashboard's links). */
export function presetFilters(filters) {
  Object.assign(view, EMPTY_FILTERS, filters, { offset: 0, scrollY: 0, lastId: null });
}

function queryOf(v) {
  return { q: v.q.trim(), from: v.from, to: v.to, worker: v.worker.trim(), object: v.object.trim(), sort: v.sort, order: v.order, limit: v.limit, offset: v.offset };
}

// The few pages last read on this visit of the list, so that going back and
// forth does not wait; every visit starts without them.
const pageCache = new Map();
function cachedPage(query) {
  const key = JSON.stringify(query);
  if (!pageCache.has(key)) {
    const request = api.get('/api/works/page', query);
    request.catch(() => pageCache.delete(key));
    pageCache.set(key, request);
    while (pageCache.size > 6) pageCache.delete(pageCache.keys().next().value);
  }
  return pageCache.get(key);
}

function filterCount(v) {
  return ['from', 'to', 'worker', 'object'].filter((key) => String(v[key]).trim() !== '').length;
}

/** Renders the list into `container`. */
export async function render(container, ctx) {
  setTitle('Darbi');
  pageCache.clear();
  // The page is asked for first, so that it travels while the screen is built.
  cachedPage(queryOf(view)).catch(() => {});
  const messages = messageArea('works-messages');

  // ---- search and filters ----
  const search = h('input', {
    type: 'search', id: 'works-search', value: view.q, placeholder: 'ID, datums, adrese, darbinieks, pakalpojums, kods…',
  });
  const from = textInput({ id: 'filter-from', value: formatDate(view.from), attrs: { inputmode: 'numeric' } });
  const to = textInput({ id: 'filter-to', value: formatDate(view.to), attrs: { inputmode: 'numeric' } });
  const period = h('select', { id: 'filter-period' },
    h('option', { value: '', text: 'Izvēlēties…' }),
    PERIODS.map((p) => h('option', { value: p.key, text: p.label })));
  const worker = textInput({ id: 'filter-worker', value: view.worker, placeholder: 'Visi' });
  const object = textInput({ id: 'filter-object', value: view.object, placeholder: 'Visi' });
  const clearButton = button('Notīrīt filtrus', { iconName: 'close', kind: 'small quiet', onClick: clearFilters, attrs: { id: 'filters-clear' } });

  // ---- table ----
  const summary = h('p', { class: 'list-summary', id: 'works-count', attrs: { 'aria-live': 'polite' } });
  const note = h('p', { class: 'muted screen-note', id: 'works-order-note' });
  const body = h('tbody');
  const headCells = {};
  const headRow = h('tr', {});
  for (const [key, text] of [['document_id'], ['date'], ['address'], ['workers', 'Darbinieki'], ['total'], ['actions', '']]) {
    if (SORTS[key]) {
      const mark = h('span', { class: 'sort-mark', attrs: { 'aria-hidden': 'true' } });
      const th = h('th', { class: key === 'total' ? 'num' : '', attrs: { scope: 'col' } },
        h('button', { type: 'button', class: 'sort-button', dataset: { sort: key }, on: { click: () => sortBy(key) } },
          h('span', { text: SORTS[key].label }), mark));
      headCells[key] = { th, mark };
      headRow.append(th);
    } else {
      headRow.append(h('th', { class: key === 'actions' ? 'actions' : '', attrs: { scope: 'col' } },
        key === 'actions' ? h('span', { class: 'sr-only', text: 'Darbības' }) : text));
    }
  }
  const table = h('table', { class: 'data-table works-table stack', id: 'works-table' }, h('thead', {}, headRow), body);
  // On a phone the header row folds away with its sort buttons; a choice of the order stands instead.
  const sortChoice = h('select', { id: 'works-sort' },
    Object.entries(SORTS).flatMap(([key, words]) => ['desc', 'asc'].map((order) => h('option', { value: `${key}:${order}`, text: `${words.label}: ${words[order]}` }))));
  sortChoice.addEventListener('change', () => {
    const [key, order] = sortChoice.value.split(':');
    Object.assign(view, { sort: key, order, offset: 0 });
    showOrder();
    load();
  });
  const loadingBar = h('div', { class: 'list-loading', id: 'works-loading', attrs: { role: 'progressbar', 'aria-label': 'Ielādē darbus' }, hidden: true });

  // ---- pager ----
  const pageInfo = h('span', { class: 'pager-info', id: 'works-page-info' });
  const firstButton = button('', { iconName: 'back', kind: 'small', title: 'Pirmā lapa', onClick: () => goTo(0), attrs: { 'aria-label': 'Pirmā lapa', 'data-page': 'first' } });
  const prevButton = button('Iepriekšējā', { kind: 'small', onClick: () => goTo(view.offset - view.limit), attrs: { 'data-page': 'prev' } });
  const nextButton = button('Nākamā', { kind: 'small', onClick: () => goTo(view.offset + view.limit), attrs: { 'data-page': 'next', id: 'works-next' } });
  const lastButton = button('Pēdējā', { kind: 'small', title: 'Pēdējā lapa', onClick: () => goTo(Infinity), attrs: { 'data-page': 'last' } });
  const pageSize = h('select', { id: 'works-page-size' }, PAGE_SIZES.map((n) => h('option', { value: String(n), text: String(n) })));
  pageSize.value = String(view.limit);
  let totalCount = 0;

  let sequence = 0;
  let shownOnce = false;
  async function load({ keepScroll = false } = {}) {
    const mine = ++sequence;
    loadingBar.hidden = false;
    table.setAttribute('aria-busy', 'true');
    const query = queryOf(view);
    let answer;
    try {
      answer = await cachedPage(query);
    } catch (err) {
      if (mine === sequence && ctx.isCurrent()) {
        messages.show(err.message);
        loadingBar.hidden = true;
        table.removeAttribute('aria-busy');
      }
      return;
    }
    if (mine !== sequence || !ctx.isCurrent()) return;
    // A page beyond the end (after deletes or a narrower filter) shows the last one instead.
    if (!answer.works.length && answer.total_count > 0 && view.offset > 0) {
      view.offset = Math.max(0, Math.floor((answer.total_count - 1) / view.limit) * view.limit);
      await load({ keepScroll });
      return;
    }
    messages.clear();
    loadingBar.hidden = true;
    table.removeAttribute('aria-busy');
    fill(answer);
    if (!keepScroll && shownOnce) window.scrollTo({ top: 0 });
    shownOnce = true;
    // The next page is read ahead, so that "Nākamā" does not wait.
    if (view.offset + view.limit < answer.total_count) cachedPage({ ...query, offset: view.offset + view.limit }).catch(() => {});
  }

  function fill(answer) {
    totalCount = answer.total_count;
    replaceChildren(body);
    const filtered = view.q.trim() !== '' || filterCount(view) > 0;
    summary.replaceChildren(
      h('strong', { text: plural(answer.total_count, 'ieraksts', 'ieraksti').replace(/^\d+/, (n) => formatNumber(n, 0)) }),
      h('span', { text: filtered ? ' atbilst · kopā ' : ' · kopā ' }),
      h('strong', { id: 'works-sum', text: formatMoney(answer.total_sum) }));
    const pages = Math.max(1, Math.ceil(answer.total_count / view.limit));
    const page = Math.floor(view.offset / view.limit) + 1;
    pageInfo.textContent = answer.total_count
      ? `${formatNumber(view.offset + 1, 0)}–${formatNumber(view.offset + answer.works.length, 0)} no ${formatNumber(answer.total_count, 0)} · lapa ${formatNumber(page, 0)} no ${formatNumber(pages, 0)}`
      : '';
    firstButton.disabled = prevButton.disabled = view.offset === 0;
    nextButton.disabled = lastButton.disabled = view.offset + view.limit >= answer.total_count;
    if (!answer.works.length) {
      body.append(emptyRow(6, filtered ? 'Nekas netika atrasts.' : 'Vēl nav neviena darba. Izveido pirmo ar “Jauns darbs”.'));
      return;
    }
    for (const work of answer.works) body.append(workRow(work));
  }

  function open(path, work) {
    view.lastId = work.id;
    ctx.navigate(path);
  }

  function workRow(work) {
    const row = h('tr', {
      tabIndex: 0, dataset: { id: String(work.id) },
      on: {
        dblclick: (event) => { if (!event.target.closest('button, a')) open(`darbs/${work.id}`, work); },
        keydown: (event) => { if (event.key === 'Enter' && event.target === row) open(`darbs/${work.id}`, work); },
      },
    },
    h('td', { class: 'mono cell-id', dataset: { label: 'Dokumenta ID' } },
      h('a', { href: `#darbs/${work.id}`, text: work.document_id, on: { click: () => { view.lastId = work.id; } } })),
    h('td', { class: 'nowrap cell-date', dataset: { label: 'Datums' }, text: formatDate(work.work_date) }),
    h('td', { class: 'cell-address', dataset: { label: 'Adrese' }, text: work.address }),
    h('td', { class: 'cell-workers', dataset: { label: 'Darbinieki' }, text: (work.workers || []).join(', ') }),
    h('td', { class: 'num cell-total', dataset: { label: 'Kopā' }, text: formatMoney(work.total) }),
    h('td', { class: 'actions' },
      button('Atvērt', { iconName: 'eye', kind: 'small', onClick: () => open(`darbs/${work.id}`, work), attrs: { 'data-action': 'open' } }),
      button('Labot', { iconName: 'edit', kind: 'small', onClick: () => open(`labot/${work.id}`, work), attrs: { 'data-action': 'edit' } }),
      button('Dzēst', { iconName: 'trash', kind: 'small danger', onClick: () => remove(work), attrs: { 'data-action': 'delete' } })));
    return row;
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
      pageCache.clear();
      toast(`Darbs ${work.document_id} dzēsts.`);
      await load({ keepScroll: true });
    } catch (err) {
      messages.show(err.message);
    }
  }

  // ---- changes of what is shown ----
  function showOrder() {
    for (const [key, { th, mark }] of Object.entries(headCells)) {
      const active = view.sort === key;
      th.setAttribute('aria-sort', active ? (view.order === 'asc' ? 'ascending' : 'descending') : 'none');
      mark.textContent = active ? (view.order === 'asc' ? '▲' : '▼') : '';
    }
    note.textContent = `Kārtoti ${view.sort === 'date' ? 'pēc datuma, ' : ''}${SORTS[view.sort][view.order]}. Atver ar dokumenta ID vai Enter.`;
    sortChoice.value = `${view.sort}:${view.order}`;
  }

  function sortBy(key) {
    if (view.sort === key) view.order = view.order === 'desc' ? 'asc' : 'desc';
    else { view.sort = key; view.order = key === 'address' ? 'asc' : 'desc'; }
    view.offset = 0;
    showOrder();
    load();
  }

  function goTo(offset) {
    const last = Math.max(0, Math.floor((totalCount - 1) / view.limit) * view.limit);
    view.offset = Math.max(0, Math.min(offset, last));
    load();
  }

  function refilter() {
    view.offset = 0;
    clearButton.hidden = filterCount(view) === 0;
    showFilterTitle();
    load();
  }

  // A period edge is taken when it is a date or empty; anything else is shown as a refusal at its field.
  function readEdge(input, key) {
    const text = input.value.trim();
    const iso = text === '' ? '' : parseDate(text);
    if (iso === null) {
      setFieldError(input, 'Datumam jābūt DD.MM.GGGG formātā, piemēram, 05.03.2025.');
      return;
    }
    clearFieldError(input);
    if (view[key] !== iso) {
      view[key] = iso;
      period.value = '';
      refilter();
    }
  }

  function clearFilters() {
    Object.assign(view, { from: '', to: '', worker: '', object: '' });
    from.value = to.value = worker.value = object.value = period.value = '';
    for (const input of [from, to]) clearFieldError(input);
    refilter();
    search.focus();
  }

  const searchLater = debounce(() => { view.q = search.value; refilter(); }, 220);
  search.addEventListener('input', searchLater);
  search.addEventListener('keydown', (event) => {
    if (event.key === 'Enter') { searchLater.cancel(); view.q = search.value; refilter(); }
  });
  period.addEventListener('change', () => {
    const range = periodOf(period.value);
    if (!range) return;
    view.from = range.from;
    view.to = range.to;
    from.value = formatDate(range.from);
    to.value = formatDate(range.to);
    for (const input of [from, to]) clearFieldError(input);
    refilter();
  });
  pageSize.addEventListener('change', () => {
    view.limit = Number(pageSize.value);
    view.offset = 0;
    load();
  });
  const applyName = (input, key) => () => {
    if (view[key] !== input.value.trim()) { view[key] = input.value.trim(); refilter(); }
  };
  worker.addEventListener('change', applyName(worker, 'worker'));
  object.addEventListener('change', applyName(object, 'object'));

  const filterTitle = h('summary', { class: 'filters-summary' });
  const showFilterTitle = () => { const n = filterCount(view); filterTitle.textContent = n ? `Filtri (${n})` : 'Filtri'; };
  const filters = h('div', { class: 'list-filters', attrs: { role: 'group', 'aria-label': 'Filtri' } },
    field('Periods', period, { className: 'filter-period' }),
    field('No', from, { className: 'filter-date' }),
    field('Līdz', to, { className: 'filter-date' }),
    field('Darbinieks', worker, { className: 'filter-name' }),
    field('Objekts', object, { className: 'filter-name' }),
    h('div', { class: 'filter-actions' }, clearButton));

  replaceChildren(container,
    screenHead('Darbi'),
    h('div', { class: 'toolbar list-toolbar' }, h('div', { class: 'search-box' }, field('Meklēt', search, { className: 'field-search' }))),
    // On a phone the filters fold away unless one is set.
    h('details', { class: 'filters-box', attrs: { open: window.matchMedia('(min-width: 641px)').matches || filterCount(view) > 0 } }, filterTitle, filters),
    h('div', { class: 'list-head' }, h('div', {}, summary, note),
      h('label', { class: 'list-sort', htmlFor: 'works-sort' }, h('span', { text: 'Kārtot' }), sortChoice)),
    messages,
    h('div', { class: 'table-wrap list-wrap' }, loadingBar, table),
    h('nav', { class: 'pager', attrs: { 'aria-label': 'Lapas' } },
      firstButton, prevButton, pageInfo, nextButton, lastButton,
      h('label', { class: 'pager-size', htmlFor: 'works-page-size' }, h('span', { text: 'Rindas lapā' }), pageSize)));
  search.focus({ preventScroll: true });
  clearButton.hidden = filterCount(view) === 0;
  showFilterTitle();
  showOrder();

  // Widgets that need their input in the document.
  attachDatePicker(from, { onChange: () => readEdge(from, 'from') });
  attachDatePicker(to, { onChange: () => readEdge(to, 'to') });
  from.addEventListener('change', () => readEdge(from, 'from'));
  to.addEventListener('change', () => readEdge(to, 'to'));
  let workerNames = null;
  attachSuggest(worker, {
    source: (text) => {
      if (workerNames === null) {
        workerNames = [];
        api.get('/api/workers', { active: 'all' }).then((list) => { workerNames = list.map((w) => w.name); }).catch(() => { workerNames = null; });
      }
      const term = looseKey(text.trim());
      return workerNames.filter((name) => looseKey(name).includes(term)).slice(0, 30).map((name) => ({ key: name, label: name }));
    },
    onPick: (item) => { worker.value = item.label; applyName(worker, 'worker')(); },
  });
  attachSuggest(object, {
    source: (text) => {
      const term = looseKey(text.trim());
      return state.objects.filter((o) => looseKey(o.name).includes(term)).slice(0, 30).map((o) => ({ key: o.id, label: o.name }));
    },
    onPick: (item) => { object.value = item.label; applyName(object, 'object')(); },
  });

  await load({ keepScroll: true });
  // Back from a record: the list where it was, with the row that was opened marked.
  if (view.scrollY) window.scrollTo({ top: view.scrollY });
  if (view.lastId !== null) body.querySelector(`tr[data-id="${view.lastId}"]`)?.classList.add('is-last-opened');

  return {
    dispose: () => {
      searchLater.cancel();
      view.scrollY = window.scrollY;
    },
  };
}
