// Pārskats, the start screen: this month's and this year's totals, the count
// of every record, a chart of the year's totals by month (with the same
// figures in a table), the year's busiest services and workers, and the last
// records; all from GET /api/dashboard. The figures lead to the list,
// filtered to what they count.

import { h, formatMoney, formatNumber, formatDecimalInput, replaceChildren, plural } from '/shared/office-text.js';
import { formatDate } from '/shared/office-date-picker.js';
import { api } from '../api.js';
import { drawMonthChart, monthName } from '../month-chart.js';
import { monthOf } from '../periods.js';
import { button, emptyRow, screenHead, setTitle } from '../ui.js';
import { presetFilters } from './works-list.js';

const count = (n) => plural(n, 'ieraksts', 'ieraksti').replace(/^\d+/, () => formatNumber(n, 0));

function quantityText(value) {
  return Number.isInteger(Number(value)) ? formatNumber(value, 0) : formatDecimalInput(Number(value));
}

/** Renders the dashboard into `container`. */
export async function render(container, ctx) {
  setTitle('Pārskats');
  const data = await api.get('/api/dashboard');
  const year = data.year.year;
  const showList = (filters) => { presetFilters(filters); ctx.navigate('darbi'); };
  const yearRange = { from: `${year}-01-01`, to: `${year}-12-31` };

  const card = (id, title, figures, filters) => h('section', { class: 'panel stat-card', id },
    h('h3', { text: title }),
    h('p', { class: 'stat-total', text: formatMoney(figures.total) }),
    h('p', { class: 'muted stat-count', text: count(figures.count) }),
    filters ? h('a', { class: 'stat-link', href: '#darbi', text: 'Rādīt sarakstā', on: { click: (e) => { e.preventDefault(); showList(filters); } } }) : null);

  const canvas = h('canvas', { id: 'month-chart', attrs: { role: 'img', 'aria-label': `Summas pa mēnešiem ${year}. gadā; skaitļi ir tabulā zem attēla.` } });
  const chartBox = h('div', { class: 'chart-box' }, canvas);
  const monthTable = h('table', { class: 'data-table month-table', id: 'month-table' },
    h('caption', { class: 'sr-only', text: `Summas pa mēnešiem ${year}. gadā` }),
    h('thead', {}, h('tr', {}, h('th', { attrs: { scope: 'col' }, text: 'Mēnesis' }), h('th', { class: 'num', attrs: { scope: 'col' }, text: 'Ieraksti' }), h('th', { class: 'num', attrs: { scope: 'col' }, text: 'Kopā' }))),
    h('tbody', {}, data.by_month.map((m) => h('tr', { dataset: { month: m.month } },
      h('th', { attrs: { scope: 'row' }, text: monthName(m.month) }),
      h('td', { class: 'num', text: formatNumber(m.count, 0) }),
      h('td', { class: 'num', text: formatMoney(m.total) })))));

  const services = h('table', { class: 'data-table', id: 'top-services' },
    h('thead', {}, h('tr', {},
      h('th', { attrs: { scope: 'col' }, text: 'Kods' }), h('th', { attrs: { scope: 'col' }, text: 'Pakalpojums' }),
      h('th', { class: 'num', attrs: { scope: 'col' }, text: 'Darbos' }), h('th', { class: 'num', attrs: { scope: 'col' }, text: 'Daudzums' }),
      h('th', { class: 'num', attrs: { scope: 'col' }, text: 'Summa' }))),
    h('tbody', {}, data.top_services.length ? data.top_services.map((s) => h('tr', {},
      h('td', { class: 'mono', text: s.code }), h('td', { text: s.name }),
      h('td', { class: 'num', text: formatNumber(s.count, 0) }), h('td', { class: 'num', text: quantityText(s.quantity) }),
      h('td', { class: 'num', text: formatMoney(s.total) }))) : emptyRow(5, 'Šogad vēl nav neviena darba.')));

  const workers = h('table', { class: 'data-table', id: 'top-workers' },
    h('thead', {}, h('tr', {},
      h('th', { attrs: { scope: 'col' }, text: 'Darbinieks' }), h('th', { class: 'num', attrs: { scope: 'col' }, text: 'Darbi' }),
      h('th', { class: 'num', attrs: { scope: 'col' }, text: 'Summa' }))),
    h('tbody', {}, data.top_workers.length ? data.top_workers.map((w) => h('tr', {},
      h('td', {}, h('a', { href: '#darbi', text: w.name, on: { click: (e) => { e.preventDefault(); showList({ ...yearRange, worker: w.name }); } } })),
      h('td', { class: 'num', text: formatNumber(w.count, 0) }),
      h('td', { class: 'num', text: formatMoney(w.total) }))) : emptyRow(3, 'Šogad vēl nav neviena darba.')));

  const recent = h('table', { class: 'data-table', id: 'recent-works' },
    h('thead', {}, h('tr', {},
      h('th', { attrs: { scope: 'col' }, text: 'Dokumenta ID' }), h('th', { attrs: { scope: 'col' }, text: 'Datums' }),
      h('th', { attrs: { scope: 'col' }, text: 'Adrese' }), h('th', { class: 'num', attrs: { scope: 'col' }, text: 'Kopā' }))),
    h('tbody', {}, data.recent.length ? data.recent.map((w) => h('tr', { dataset: { id: String(w.id) } },
      h('td', { class: 'mono' }, h('a', { href: `#darbs/${w.id}`, text: w.document_id })),
      h('td', { class: 'nowrap', text: formatDate(w.work_date) }),
      h('td', { class: 'cell-address', text: w.address }),
      h('td', { class: 'num', text: formatMoney(w.total) }))) : emptyRow(4, 'Vēl nav neviena darba. Izveido pirmo ar “Jauns darbs”.')));

  // A table wider than a phone scrolls in its frame, which the keyboard can then reach.
  const wrap = (node, label) => h('div', { class: 'table-wrap', tabIndex: 0, attrs: { role: 'region', 'aria-label': label } }, node);
  replaceChildren(container,
    screenHead('Pārskats', '', [
      button('Visi darbi', { iconName: 'list', onClick: () => { presetFilters({}); ctx.navigate('darbi'); } }),
    ]),
    h('div', { class: 'stat-cards' },
      card('stat-month', `Šis mēnesis (${monthName(data.month.from.slice(0, 7))})`, data.month, { from: data.month.from, to: data.month.to }),
      card('stat-year', `Šis gads (${year})`, data.year, yearRange),
      card('stat-all', 'Visi darbi', data.all, {})),
    h('section', { class: 'panel chart-panel' },
      h('h3', { text: `Summas pa mēnešiem, ${year}` }),
      chartBox,
      h('details', { class: 'chart-figures' }, h('summary', { text: 'Skaitļi tabulā' }), wrap(monthTable, 'Summas pa mēnešiem'))),
    h('div', { class: 'dashboard-columns' },
      h('section', { class: 'panel' }, h('h3', { text: `Populārākie pakalpojumi, ${year}` }), wrap(services, 'Populārākie pakalpojumi')),
      h('section', { class: 'panel' }, h('h3', { text: `Aktīvākie darbinieki, ${year}` }), wrap(workers, 'Aktīvākie darbinieki'))),
    h('section', { class: 'panel' }, h('h3', { text: 'Pēdējie darbi' }), wrap(recent, 'Pēdējie darbi')));

  let chart = null;
  let disposed = false;
  drawMonthChart(canvas, data.by_month, { onPick: (month) => showList(monthOf(month)) })
    .then((drawn) => { if (disposed) drawn.destroy(); else chart = drawn; })
    .catch(() => replaceChildren(chartBox, h('p', { class: 'faint', text: 'Grafiku neizdevās ielādēt; skaitļi ir tabulā zemāk.' })));
  return { dispose: () => { disposed = true; if (chart) chart.destroy(); } };
}
