#!/usr/bin/env node
// The interface on a register of 50,000 work records, timed in the real
// browser (Debian's chromium through playwright-core, as the browser tests
// drive it). The records are written straight into the SQLite file with
// SQL (sqlite3's shell), then korvo-server starts on it, and the page is
// timed from inside (performance.now, a MutationObserver waiting for what
// the user would see):
//
//   1. the first screen of the list after the start: navigation to the
//      first rows shown, on a fresh page each time (goal: at most 300 ms);
//   2. opening a record from the list, as a document and in the form, to
//      the record shown (goal: at most 100 ms);
//   3. paging: the next page (read ahead), a page far down, the last page,
//      a sort by the total, a search and a filter over all records, each to
//      its rows shown, and the longest task the page ran meanwhile (goal: a
//      page turn in at most 100 ms, no task over 200 ms, the eye's stall);
//   4. scrolling a page of 200 rows: the longest gap between frames.
//
//   KORVO_SERVER_BIN=build-ui/korvo/server/korvo-server node bench/browser_bench.mjs [records]
//
// Needs tests/browser's node modules (bash tests/browser/run.sh installs them).

import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const { launchBrowser } = await import(join(here, '..', 'tests', 'browser', 'support', 'harness.js'));
const { startServer } = await import(join(here, 'bench_server.mjs'));

const RECORDS = Number(process.argv[2] || 50000);
const RUNS = 7;

// The records in SQL (seed_records.sql).
function seedSql(records) {
  return readFileSync(join(here, 'seed_records.sql'), 'utf8').replaceAll('__RECORDS__', String(records));
}

// Watches the page from its start: when rows first stand in the list, and every long task.
function pageProbe() {
  window.__longTasks = [];
  new PerformanceObserver((list) => { for (const e of list.getEntries()) window.__longTasks.push(e.duration); }).observe({ type: 'longtask', buffered: true });
  new MutationObserver((_, observer) => {
    if (window.__firstRows === undefined && document.querySelector('#works-table tbody tr[data-id]')) window.__firstRows = performance.now();
    if (document.body?.classList.contains('is-ready')) {
      window.__ready = performance.now();
      observer.disconnect();
    }
  }).observe(document, { childList: true, subtree: true, attributes: true });
}

/** Runs `act` in the page and resolves with the ms until `ready()` holds (checked on every change of the page). */
function timeInPage(page, act, ready) {
  return page.evaluate(async ({ act, ready }) => {
    const done = new Function(`return (${ready})();`);
    window.__longTasks = [];
    const started = performance.now();
    const shown = new Promise((resolve) => {
      const observer = new MutationObserver(() => { if (done()) { observer.disconnect(); resolve(performance.now()); } });
      observer.observe(document.body, { childList: true, subtree: true, characterData: true, attributes: true });
    });
    new Function(act)();
    const at = await shown;
    await new Promise((r) => setTimeout(r, 30));
    return { ms: at - started, longest: Math.max(0, ...window.__longTasks) };
  }, { act, ready: String(ready) });
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const fmt = (ms) => `${ms.toFixed(1)} ms`;
const rows = [];
function report(name, values, goal) {
  const m = median(values);
  const worst = Math.max(...values);
  rows.push({ name, median: m, worst, goal, ok: goal === undefined || m <= goal });
  console.log(`${name.padEnd(58)} median ${fmt(m).padStart(10)}  worst ${fmt(worst).padStart(10)}${goal === undefined ? '' : `  goal ≤ ${goal} ms: ${m <= goal ? 'met' : 'MISSED'}`}`);
}

const dataDir = mkdtempSync(join(tmpdir(), 'korvo-browser-bench-'));
try {
  // A first start prepares the database; the records go in with the server stopped.
  let server = await startServer(dataDir);
  await server.stop();
  const db = join(dataDir, 'IZARO Product Family', 'KORVO', 'data', 'korvo.db');
  const seeding = performance.now();
  execFileSync('sqlite3', [db], { input: seedSql(RECORDS) });
  console.log(`seeded ${RECORDS.toLocaleString('en-US')} records through SQL in ${fmt(performance.now() - seeding)}`);

  server = await startServer(dataDir);
  console.log(`korvo-server answering ${fmt(server.ready)} after its start`);
  const check = await (await fetch(`${server.url}/api/works/page?limit=1`)).json();
  if (check.total_count !== RECORDS) throw new Error(`the server counts ${check.total_count} records`);

  const browser = await launchBrowser();
  const context = await browser.newContext({ viewport: { width: 1440, height: 900 }, locale: 'lv-LV' });
  await context.addInitScript(pageProbe);

  // 1. The first screen of the list, on a fresh page each time (the first run warms the server's caches).
  const first = [];
  const longAtStart = [];
  const pageAsked = [];
  const pageAnswer = [];
  const readyAt = [];
  for (let i = 0; i <= RUNS; i += 1) {
    const page = await context.newPage();
    await page.goto(`${server.url}/#darbi`);
    await page.waitForFunction(() => window.__firstRows !== undefined && window.__ready !== undefined);
    await page.waitForTimeout(100);
    const [at, longest, asked, answered, ready] = await page.evaluate(() => {
      const request = performance.getEntriesByType('resource').find((e) => e.name.includes('/api/works/page'));
      return [window.__firstRows, Math.max(0, ...window.__longTasks), request ? request.startTime : NaN, request ? request.responseEnd - request.startTime : NaN, window.__ready];
    });
    if (i > 0) { first.push(at); longAtStart.push(longest); pageAsked.push(asked); pageAnswer.push(answered); readyAt.push(ready); }
    else console.log(`first screen of the list, first page after the start${' '.repeat(9)} ${fmt(at)}`);
    await page.close();
  }
  report('1. first screen of the list (navigation to the first rows)', first, 300);
  report('   of which: the page loaded until it asks for the list', pageAsked);
  report('   of which: GET /api/works/page answered', pageAnswer);
  report('   the reference data loaded behind it (the page ready)', readyAt);
  report('   longest task while the list starts', longAtStart);

  const page = await context.newPage();
  await page.goto(`${server.url}/#darbi`);
  await page.waitForFunction(() => window.__firstRows !== undefined);
  const ids = await page.locator('#works-table tbody tr[data-id]').evaluateAll((trs) => trs.map((tr) => Number(tr.dataset.id)));

  // 2. Opening a record from the list, as a document and in the form.
  const openDoc = [];
  const openForm = [];
  for (let i = 0; i < RUNS; i += 1) {
    const id = ids[(i * 7) % ids.length];
    openDoc.push((await timeInPage(page, `document.querySelector('#works-table tr[data-id="${id}"] .cell-id a').click()`,
      () => Boolean(document.querySelector('#doc-sheet #doc-totals')))).ms);
    await page.evaluate(() => { location.hash = 'darbi'; });
    await page.waitForSelector('#works-table tbody tr[data-id]');
    openForm.push((await timeInPage(page, `document.querySelector('#works-table tr[data-id="${id}"] [data-action="edit"]').click()`,
      () => Boolean(document.querySelector('#doc-id')))).ms);
    await page.evaluate(() => { location.hash = 'darbi'; });
    await page.waitForSelector('#works-table tbody tr[data-id]');
  }
  report('2. opening a record as its document', openDoc, 100);
  report('   opening a record in the form', openForm, 100);

  // 3. Paging, sorting, searching and filtering over every record.
  const infoIs = (pattern) => `() => /${pattern}/.test(document.querySelector('#works-page-info')?.textContent || '') && document.querySelector('#works-table').getAttribute('aria-busy') !== 'true'`;
  const turns = [];
  const turnTasks = [];
  for (let i = 0; i < RUNS; i += 1) {
    const from = (i + 1) * 50 + 1;
    const t = await timeInPage(page, `document.querySelector('#works-next').click()`, (infoIs(`^${from.toLocaleString('lv-LV').replace(/\s/g, '\\s')}–`)));
    turns.push(t.ms);
    turnTasks.push(t.longest);
  }
  report('3. the next page (read ahead)', turns, 100);
  const cases = [
    ['   the last page', `document.querySelector('[data-page="last"]').click()`, infoIs(' lapa [\\d\\s]+ no [\\d\\s]+$')],
    ['   back to the first page', `document.querySelector('[data-page="first"]').click()`, infoIs('^1–50 ')],
    ['   sorted by the total', `document.querySelector('.sort-button[data-sort="total"]').click()`,
      `() => document.querySelector('.sort-button[data-sort="total"]').closest('th').getAttribute('aria-sort') === 'descending' && document.querySelector('#works-table').getAttribute('aria-busy') !== 'true'`],
  ];
  for (const [name, act, ready] of cases) {
    const times = [];
    const tasks = [];
    for (let i = 0; i < 3; i += 1) {
      const t = await timeInPage(page, act, ready);
      times.push(t.ms);
      tasks.push(t.longest);
      // Undo, so that the next run is timed from the same place (and not from the page's cache).
      if (name.includes('last')) await timeInPage(page, `document.querySelector('[data-page="first"]').click()`, (infoIs('^1–50 ')));
      if (name.includes('first')) await timeInPage(page, `document.querySelector('[data-page="last"]').click()`, (infoIs(' lapa [\\d\\s]+ no [\\d\\s]+$')));
      if (name.includes('total')) {
        await timeInPage(page, `document.querySelector('.sort-button[data-sort="date"]').click()`,
          `() => document.querySelector('.sort-button[data-sort="date"]').closest('th').getAttribute('aria-sort') === 'descending' && document.querySelector('#works-table').getAttribute('aria-busy') !== 'true'`);
      }
      await page.evaluate(() => new Promise((r) => setTimeout(r, 50)));
    }
    report(name, times, 100);
    turnTasks.push(...tasks);
  }
  await page.evaluate(() => { document.querySelector('[data-page="first"]').click(); });
  const searches = [];
  for (const term of ['briv', '14.03.2024', 'EL.17']) {
    await page.fill('#works-search', '');
    await page.waitForFunction(() => document.querySelector('#works-table').getAttribute('aria-busy') !== 'true');
    await page.waitForTimeout(400);
    const t = await timeInPage(page, `const s = document.querySelector('#works-search'); s.value = ${JSON.stringify(term)}; s.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));`,
      () => !document.querySelector('#works-table').hasAttribute('aria-busy') && /atbilst/.test(document.querySelector('#works-count').textContent));
    searches.push(t.ms);
    turnTasks.push(t.longest);
    console.log(`   search "${term}"`.padEnd(58) + ` ${fmt(t.ms).padStart(17)}  (${(await page.textContent('#works-count')).replace(/\s+/g, ' ').trim()})`);
  }
  report('   a search over every record', searches, 60);
  await page.fill('#works-search', '');
  await page.waitForTimeout(400);
  report('   longest task while paging, sorting and searching', turnTasks, 200);

  // 4. Scrolling 200 rows: the longest gap between frames.
  await page.selectOption('#works-page-size', '200');
  await page.waitForFunction(() => document.querySelectorAll('#works-table tbody tr[data-id]').length === 200);
  const gaps = await page.evaluate(async () => {
    const out = [];
    for (let run = 0; run < 3; run += 1) {
      window.scrollTo(0, 0);
      let last = performance.now();
      let worst = 0;
      await new Promise((resolve) => {
        const step = () => {
          const now = performance.now();
          worst = Math.max(worst, now - last);
          last = now;
          window.scrollBy(0, 120);
          if (window.scrollY + innerHeight >= document.documentElement.scrollHeight - 2) resolve();
          else requestAnimationFrame(step);
        };
        requestAnimationFrame(step);
      });
      out.push(worst);
    }
    return out;
  });
  report('4. scrolling 200 rows: longest gap between frames', gaps, 50);

  await browser.close();
  await server.stop();
  const missed = rows.filter((r) => !r.ok);
  console.log(missed.length ? `goals missed: ${missed.map((r) => r.name.trim()).join('; ')}` : 'every goal met');
} finally {
  rmSync(dataDir, { recursive: true, force: true });
}
