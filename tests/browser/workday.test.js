// The works list and the start screen on a register of a few pages: the
// first screen reads one page (never the whole register), the newest records
// first by work date, sorting by each column, the filters by period, worker
// and object with the count and the sum of what matches, the search by a
// loose address ("briv"), a date as shown and a catalog code, the header row
// kept in view, the loading bar, the place in the list kept while a record
// is open, and the dashboard's figures. Every expected figure is worked out
// here from the records themselves (GET /api/works), in whole cents.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startServer, launchBrowser, openApp, shot, plain, money, seedCatalog } from './support/harness.js';
import { requestsDuring } from './support/requests.js';
import { seedWorks } from './support/seed.js';

let server;
let browser;
let page;
let all;            // every record, as GET /api/works gives them
const SEEDED = 120;
const year = new Date().getFullYear();
const pad = (n) => String(n).padStart(2, '0');
const thisMonth = `${year}-${pad(new Date().getMonth() + 1)}`;

// Records of this year for the dashboard: two of this month, the rest in January.
const CURRENT = [
  { address: 'Cēsis, Pils iela 1', date: `${thisMonth}-01`, code: 'ZZ.7', qty: 3 },
  { address: 'Cēsis, Pils iela 1', date: `${thisMonth}-02`, code: 'EL.1', qty: 1 },
  { address: 'Ogre, Meža iela 2', date: `${year}-01-15`, code: 'EL.1', qty: 4 },
];

before(async () => {
  server = await startServer();
  await seedCatalog(server);
  await server.api('POST', '/api/profile', { name: 'Ilze Kalniņa' });
  await server.api('POST', '/api/objects', { name: 'Cēsis, Pils iela 1' });
  await seedWorks(server, SEEDED);
  for (const r of CURRENT) {
    await server.api('POST', '/api/works', {
      address: r.address, date: r.date, workers: ['Zane Liepa'],
      items: [{ code: r.code, name: r.code === 'ZZ.7' ? 'Jumta apsekošana' : 'Kabeļa ievilkšana', unit: 'h', quantity: r.qty, unit_price: 12.34 }],
    });
  }
  all = await server.api('GET', '/api/works');
  browser = await launchBrowser();
});

after(async () => {
  if (browser) await browser.close();
  if (server) await server.stop();
});

const cents = (value) => Math.round(Number(value) * 100);
const sumOf = (works) => works.reduce((s, w) => s + cents(w.total), 0) / 100;
const shownDate = (iso) => iso.split('-').reverse().join('.');
// The register's order of the list: newest work date first, then the higher id.
const newestFirst = (a, b) => (a.work_date < b.work_date ? 1 : a.work_date > b.work_date ? -1 : b.id - a.id);

/** What the list shows now: its count, sum, pager text and rows. */
async function listed() {
  return page.evaluate(() => {
    const text = (node) => (node?.textContent || '').replace(/\u00a0/g, ' ').trim();
    return {
      count: Number(text(document.querySelector('#works-count strong')).replace(/\D/g, '')),
      sum: text(document.querySelector('#works-sum')),
      info: text(document.querySelector('#works-page-info')),
      rows: [...document.querySelectorAll('#works-table tbody tr[data-id]')].map((tr) => ({
        id: Number(tr.dataset.id),
        date: text(tr.querySelector('.cell-date')),
        address: text(tr.querySelector('.cell-address')),
        workers: text(tr.querySelector('.cell-workers')),
        total: text(tr.querySelector('.cell-total')),
      })),
    };
  });
}

/** Waits until the list shows `works` (in this order, first page) and checks its count and sum. */
async function expectList(works, label) {
  const ids = works.slice(0, 50).map((w) => w.id);
  try {
    await page.waitForFunction((want) => {
      const shown = [...document.querySelectorAll('#works-table tbody tr[data-id]')].map((tr) => Number(tr.dataset.id));
      const busy = document.querySelector('#works-table')?.getAttribute('aria-busy') === 'true';
      return !busy && shown.length === want.length && shown.every((id, i) => id === want[i]);
    }, ids, { timeout: 5000 });
  } catch {
    assert.fail(`${label}: the list shows ${JSON.stringify((await listed()).rows.map((r) => r.id))}, not ${JSON.stringify(ids)}`);
  }
  const shown = await listed();
  assert.equal(shown.count, works.length, label);
  assert.equal(shown.sum, money(sumOf(works)), label);
  return shown;
}

async function setField(selector, value) {
  await page.fill(selector, value);
  await page.press(selector, 'Tab');
}

test('the first screen reads one page of the newest records, with the count and sum of all', async () => {
  page = await openApp(browser, server, { hash: 'darbi' });
  await page.waitForSelector('#works-table tbody tr[data-id]');
  // Started again with the requests recorded: one page and the reference data, never every record.
  const requests = (await requestsDuring(page, () => page.reload())).map((r) => r.request);
  await page.waitForSelector('#works-table tbody tr[data-id]');
  assert.ok(requests.some((r) => /^GET \/api\/works\/page\?.*limit=50/.test(r)), requests.join('\n'));
  assert.equal(requests.some((r) => r === 'GET /api/works' || r.startsWith('GET /api/works?') || r === 'GET /api/bootstrap'), false, requests.join('\n'));

  const newest = [...all].sort(newestFirst);
  const shown = await expectList(newest, 'first screen');
  assert.equal(shown.info, `1–50 no ${all.length} · lapa 1 no 3`);
  assert.deepEqual(shown.rows[0], {
    id: newest[0].id, date: shownDate(newest[0].work_date), address: newest[0].address,
    workers: newest[0].workers.join(', '), total: money(newest[0].total),
  });
  assert.match(plain(await page.textContent('#works-order-note')), /pēc datuma, jaunākie augšā/);

  // Paging forward and to the last page.
  await page.click('#works-next');
  await page.waitForFunction(() => /^51–100 /.test(document.querySelector('#works-page-info').textContent));
  assert.deepEqual((await listed()).rows.map((r) => r.id), newest.slice(50, 100).map((w) => w.id));
  await page.click('[data-page="last"]');
  await page.waitForFunction(() => / lapa 3 no 3$/.test(document.querySelector('#works-page-info').textContent));
  assert.deepEqual((await listed()).rows.map((r) => r.id), newest.slice(100).map((w) => w.id));
  assert.equal(await page.locator('#works-next').isDisabled(), true);
  await page.click('[data-page="first"]');
  await expectList(newest, 'back to the first page');

  // The header row stays in view while the page scrolls.
  await page.evaluate(() => window.scrollTo(0, document.body.scrollHeight));
  const head = await page.locator('#works-table thead th').first().boundingBox();
  const topbar = await page.locator('.app-topbar').boundingBox();
  assert.ok(head.y >= topbar.y + topbar.height - 1 && head.y < topbar.y + topbar.height + 40, `header at ${head.y}`);
  await page.evaluate(() => window.scrollTo(0, 0));
});

test('a slow page shows the loading bar until its rows are there', async () => {
  let release;
  const held = new Promise((resolve) => { release = resolve; });
  await page.route('**/api/works/page?*', async (route) => { await held; await route.continue(); });
  try {
    // A page size not read yet: its page has to come from the service.
    await page.selectOption('#works-page-size', '100');
    await page.locator('#works-loading').waitFor({ state: 'visible' });
    assert.equal(await page.getAttribute('#works-table', 'aria-busy'), 'true');
  } finally {
    release();
  }
  await page.locator('#works-loading').waitFor({ state: 'hidden' });
  await page.unroute('**/api/works/page?*');
  assert.equal((await listed()).rows.length, 100);
  await page.selectOption('#works-page-size', '50');
  await page.waitForFunction(() => /^1–50 /.test(document.querySelector('#works-page-info').textContent));
});

test('each column sorts both ways', async () => {
  const byKey = {
    document_id: (a, b) => (a.document_id < b.document_id ? -1 : a.document_id > b.document_id ? 1 : 0),
    total: (a, b) => cents(a.total) - cents(b.total),
  };
  const ascending = (rows, compare) => rows.every((row, i) => i === 0 || compare(rows[i - 1], row) <= 0);
  const cases = [
    { sort: 'document_id', first: 'desc', key: (r) => all.find((w) => w.id === r.id), compare: byKey.document_id },
    { sort: 'total', first: 'desc', key: (r) => all.find((w) => w.id === r.id), compare: byKey.total },
    // Addresses in the register's order: ASCII letters without case, other characters by code point.
    { sort: 'address', first: 'asc', key: (r) => r, compare: (a, b) => {
      const fold = (t) => [...t.address].map((c) => (/[A-Z]/.test(c) ? c.toLowerCase() : c));
      const x = fold(a); const y = fold(b);
      for (let i = 0; i < Math.min(x.length, y.length); i += 1) if (x[i] !== y[i]) return x[i].codePointAt(0) - y[i].codePointAt(0);
      return x.length - y.length;
    } },
  ];
  for (const { sort, first, key, compare } of cases) {
    for (const order of [first, first === 'asc' ? 'desc' : 'asc']) {
      await page.click(`.sort-button[data-sort="${sort}"]`);
      const wanted = order === 'asc' ? 'ascending' : 'descending';
      await page.waitForFunction(([s, w]) => document.querySelector(`.sort-button[data-sort="${s}"]`).closest('th').getAttribute('aria-sort') === w
        && document.querySelector('#works-table').getAttribute('aria-busy') !== 'true', [sort, wanted]);
      // The sort marks its column and the table busy in one step, and the
      // rows are filled in the step that ends the busy mark: they are in.
      const rows = (await listed()).rows.map(key);
      assert.equal(rows.length, 50, `${sort} ${order}`);
      assert.ok(ascending(order === 'asc' ? rows : [...rows].reverse(), compare), `${sort} ${order}: ${rows.map((r) => r.address || r.document_id)}`);
    }
  }
  await page.click('.sort-button[data-sort="date"]');
  await expectList([...all].sort(newestFirst), 'back to the date order');
});

test('filters and the search narrow the list, with the count and sum of what matches', async () => {
  const newest = [...all].sort(newestFirst);
  const march = newest.filter((w) => w.work_date >= '2025-03-01' && w.work_date <= '2025-03-31');
  await setField('#filter-from', '01.03.2025');
  await setField('#filter-to', '31.03.2025');
  await expectList(march, 'period');
  assert.equal(plain(await page.textContent('.filters-summary')), 'Filtri (2)');

  await setField('#filter-worker', 'Anna Ozola');
  await expectList(march.filter((w) => w.workers.includes('Anna Ozola')), 'period and worker');
  await page.click('#filters-clear');
  await expectList(newest, 'filters cleared');

  await setField('#filter-object', 'Cēsis, Pils iela 1');
  await expectList(newest.filter((w) => w.address === 'Cēsis, Pils iela 1'), 'object');
  await page.click('#filters-clear');

  // A named period: this year.
  await page.selectOption('#filter-period', 'this-year');
  await expectList(newest.filter((w) => w.work_date.startsWith(`${year}-`)), 'this year');
  assert.equal(await page.inputValue('#filter-from'), `01.01.${year}`);
  await page.click('#filters-clear');

  const searches = [
    ['briv', (w) => w.address.includes('Brīvības')],
    [shownDate(march[0].work_date), (w) => w.work_date === march[0].work_date],
    ['zz.7', (w) => w.items.some((item) => item.code === 'ZZ.7')],
  ];
  for (const [term, matches] of searches) {
    await page.fill('#works-search', term);
    const found = newest.filter(matches);
    assert.ok(found.length > 0 && found.length < newest.length, term);
    await expectList(found, `search ${term}`);
  }
  // A date typed wrongly is refused at its field, and the list stays as it is.
  await setField('#filter-from', '32.13.2025');
  assert.match(plain(await page.locator('.filter-date .field-error').textContent()), /DD\.MM\.GGGG/);
  await page.fill('#filter-from', '');
  await page.press('#filter-from', 'Tab');
  await page.fill('#works-search', '');
  await expectList(newest, 'search cleared');
  await shot(page, 'works-list-filtered');
  assert.deepEqual(page.problems, []);
});

test('the list keeps its filters, page and place while a record is open', async () => {
  await page.selectOption('#works-page-size', '25');
  await setField('#filter-from', '01.01.2025');
  await setField('#filter-to', '31.12.2025');
  await page.waitForFunction(() => /^1–25 no /.test(document.querySelector('#works-page-info').textContent));
  await page.click('#works-next');
  await page.waitForFunction(() => /^26–50 no /.test(document.querySelector('#works-page-info').textContent));
  const before = await listed();
  await page.evaluate(() => window.scrollTo(0, document.body.scrollHeight));
  const scrolled = await page.evaluate(() => window.scrollY);
  assert.ok(scrolled > 200, `scrolled ${scrolled}`);
  const opened = before.rows[20];
  await page.locator(`#works-table tr[data-id="${opened.id}"] .cell-id a`).click();
  await page.waitForSelector('#doc-sheet');
  await page.getByRole('button', { name: 'Uz sarakstu' }).click();
  await page.waitForSelector(`#works-table tr[data-id="${opened.id}"].is-last-opened`);
  const after = await listed();
  assert.equal(after.info, before.info);
  assert.deepEqual(after.rows.map((r) => r.id), before.rows.map((r) => r.id));
  assert.equal(await page.inputValue('#filter-from'), '01.01.2025');
  assert.equal(await page.inputValue('#works-page-size'), '25');
  const back = await page.evaluate(() => window.scrollY);
  assert.ok(Math.abs(back - scrolled) < 5, `scroll ${back}, was ${scrolled}`);
  await page.click('#filters-clear');
  await page.selectOption('#works-page-size', '50');
});

test('the dashboard shows this month, this year, all records, the months, the busiest and the last', async () => {
  await page.evaluate(() => { location.hash = 'parskats'; });
  await page.waitForSelector('#stat-month');
  const ofYear = all.filter((w) => w.work_date.startsWith(`${year}-`));
  const ofMonth = ofYear.filter((w) => w.work_date.startsWith(thisMonth));
  const card = async (id) => ({
    total: plain(await page.textContent(`#${id} .stat-total`)), count: plain(await page.textContent(`#${id} .stat-count`)),
  });
  assert.deepEqual(await card('stat-month'), { total: money(sumOf(ofMonth)), count: `${ofMonth.length} ieraksti` });
  assert.deepEqual(await card('stat-year'), { total: money(sumOf(ofYear)), count: `${ofYear.length} ieraksti` });
  assert.deepEqual(await card('stat-all'), { total: money(sumOf(all)), count: `${all.length} ieraksti` });

  // The chart is drawn, and its figures stand in the table beside it.
  await page.waitForFunction(() => {
    const canvas = document.querySelector('#month-chart');
    return canvas && canvas.width > 0 && globalThis.Chart && globalThis.Chart.getChart(canvas);
  });
  const bars = await page.evaluate(() => globalThis.Chart.getChart(document.querySelector('#month-chart')).data.datasets[0].data);
  assert.equal(bars.length, 12);
  const months = await page.locator('#month-table tbody tr').evaluateAll((rows) => rows.map((tr) => [tr.dataset.month, tr.cells[1].textContent, tr.cells[2].textContent.replace(/\u00a0/g, ' ')]));
  for (let m = 1; m <= 12; m += 1) {
    const key = `${year}-${pad(m)}`;
    const of = ofYear.filter((w) => w.work_date.startsWith(key));
    assert.deepEqual(months[m - 1], [key, String(of.length), money(sumOf(of))], key);
    assert.equal(cents(bars[m - 1]), cents(sumOf(of)), key);
  }
  const services = await page.locator('#top-services tbody tr').evaluateAll((rows) => rows.map((tr) => tr.cells[0].textContent));
  assert.deepEqual(services.sort(), ['EL.1', 'ZZ.7']);
  assert.equal(plain(await page.locator('#top-workers tbody tr').first().locator('td').first().textContent()), 'Zane Liepa');
  const recent = await page.locator('#recent-works tbody tr').evaluateAll((rows) => rows.map((tr) => Number(tr.dataset.id)));
  const latest = [...all].sort((a, b) => b.id - a.id).map((w) => w.id);
  assert.ok(recent.length >= 3 && (recent.join() === latest.slice(0, recent.length).join() || recent.join() === [...all].sort(newestFirst).slice(0, recent.length).map((w) => w.id).join()), String(recent));
  await shot(page, 'dashboard', { fullPage: true });

  // A card leads to the list filtered to what it counts.
  await page.locator('#stat-month .stat-link').click();
  await page.waitForSelector('#works-table tbody tr[data-id]');
  await expectList([...ofMonth].sort(newestFirst), 'the month from the dashboard');
  await page.click('#filters-clear');
  assert.deepEqual(page.problems, []);
});
