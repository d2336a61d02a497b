// The work form's parts, each mounted alone in the page (the lines, the
// workers, the live totals, saving with a conflict), and the form's refusals of the service
// at the field the service's table of refusals names: counted over the
// lines that were sent, the table asked for once and only at the first
// refusal, a refusal without the table shown without a field. The form
// sends typed numbers in the service's form.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startServer, launchBrowser, openApp, plain, seedCatalog } from './support/harness.js';

let server;
let browser;
let page;
let catalog;

before(async () => {
  server = await startServer();
  catalog = await seedCatalog(server);
  await server.api('POST', '/api/profile', { name: 'Ilze Kalniņa' });
  await server.api('POST', '/api/workers', { name: 'Anna Ozola' });
  await server.api('POST', '/api/workers', { name: 'Kārlis Liepa' });
  browser = await launchBrowser();
  page = await openApp(browser, server);
});

after(async () => {
  if (browser) await browser.close();
  if (server) await server.stop();
});

/**
 * Runs `mount` (a function of the page) with an empty #part-host as the
 * screen's content, once the screen shown has finished (it would take the
 * focus from a part outside it).
 */
async function mountPart(p, mount, arg) {
  await p.waitForSelector('#stat-month');
  await p.evaluate(() => {
    const host = document.createElement('div');
    host.id = 'part-host';
    document.getElementById('screen').replaceChildren(host);
  });
  await p.evaluate(mount, arg);
}

// Shows the dashboard again in place of a mounted part.
async function unmountPart(p) {
  await p.evaluate(() => { location.hash = 'darbi'; });
  await p.waitForSelector('#works-table');
  await p.evaluate(() => { location.hash = 'parskats'; });
}

/** The refusal shown at the control `selector` names with aria-describedby, or "" when it has none. */
function refusalAt(p, selector) {
  return p.evaluate((sel) => {
    const control = document.querySelector(sel);
    if (!control || control.getAttribute('aria-invalid') !== 'true') return '';
    const ids = (control.getAttribute('aria-describedby') || '').split(/\s+/).filter(Boolean);
    return ids.map((id) => document.getElementById(id)?.textContent || '').join(' ').trim();
  }, selector);
}

test('the lines on their own: what they send, the control a problem points at, a removed line', async () => {
  await mountPart(page, async (itemCode) => {
    const { createLineTables } = await import('/static/screens/work-form-lines.js');
    window.partLog = { changes: 0, dropped: [] };
    window.part = createLineTables({
      items: [{ code: itemCode, name: 'Kabeļa ievilkšana', unit: 'm', quantity: 2, unit_price: 12.34, catalog_id: null }],
      onChange: () => { window.partLog.changes += 1; },
      onDrop: (controls) => window.partLog.dropped.push(controls.map((c) => c.className)),
    });
    document.getElementById('part-host').append(window.part.itemsSection, window.part.expensesSection);
  }, catalog.el1.code);
  const host = page.locator('#part-host');
  await host.locator('#add-item').click();
  await host.locator('#add-item').click();
  const third = host.locator('.item-row').nth(2);
  await third.locator('.item-name').fill('Sienas tīrīšana');
  await third.locator('.item-qty').fill('1 234,5');
  await third.locator('.item-price').fill('\u22123');
  await third.locator('.item-price').press('Tab');
  await host.locator('#add-expense').click();
  await host.locator('.expense-amount').fill('12,50 €');

  const sent = await page.evaluate(() => {
    const { items, expenses, sentLines, sentExpenses } = window.part.request();
    return { items: items.map((i) => [i.code, i.quantity, i.unit_price]), expenses, sentLines, sentExpenses };
  });
  assert.deepEqual(sent, {
    items: [[catalog.el1.code, '2', '12.34'], ['CITS-1', '1234.5', '-3']],
    expenses: [{ description: '', amount: '12.50' }],
    sentLines: [0, 2],
    sentExpenses: [0],
  });
  const pointsAt = await page.evaluate(() => {
    const controls = [...document.querySelectorAll('#part-host input')];
    const at = (found) => controls.indexOf(window.part.controlOf(found));
    const index = (selector, n) => controls.indexOf(document.querySelectorAll(`#part-host ${selector}`)[n]);
    return [
      [at({ field: 'items', line: 2, part: 'unit_price' }), index('.item-price', 2)],
      [at({ field: 'items', line: 2, part: 'shape' }), index('.item-code', 2)],
      [at({ field: 'items', part: 'quantity' }), index('.item-qty', 0)],
      [at({ field: 'expenses', line: 0, part: 'description' }), index('.expense-description', 0)],
      [at({ field: 'expenses', line: 5, part: 'amount' }), -1],
    ];
  });
  for (const [shown, expected] of pointsAt) assert.equal(shown, expected);

  // The blank line goes; its controls are let go first, the others are numbered anew.
  await host.locator('.item-row').nth(1).locator('.remove-item').click();
  assert.deepEqual(await host.locator('.item-pos').allTextContents(), ['1', '2']);
  const log = await page.evaluate(() => window.partLog);
  assert.deepEqual(log.dropped, [['item-code', 'item-qty num', 'item-price num']]);
  assert.ok(log.changes >= 2, 'the free code and the removal are changes');
  await unmountPart(page);
});

test('the workers on their own: a name once, a suggestion picked by Enter, the typed name taken at a save', async () => {
  await mountPart(page, async () => {
    const { createWorkerPicker } = await import('/static/screens/work-form-workers.js');
    window.partLog = { changes: 0 };
    window.part = createWorkerPicker({ initial: ['Anna Ozola'], onChange: () => { window.partLog.changes += 1; } });
    document.getElementById('part-host').append(window.part.section);
    window.part.attach();
  });
  const host = page.locator('#part-host');
  const names = () => page.evaluate(() => window.part.names());
  // Active workers not chosen are offered.
  assert.deepEqual(await host.locator('.quick-worker').allTextContents(), ['+ Kārlis Liepa']);

  await host.locator('#worker-input').fill('  Jānis   Bērziņš ');
  await host.getByRole('button', { name: 'Pievienot' }).click();
  assert.deepEqual(await names(), ['Anna Ozola', 'Jānis Bērziņš']);
  assert.equal(await host.locator('#worker-input').inputValue(), '');

  // A name chosen already, in other letters, is not taken twice.
  await host.locator('#worker-input').fill('ANNA OZOLA');
  await host.locator('#worker-input').press('Enter');
  assert.deepEqual(await names(), ['Anna Ozola', 'Jānis Bērziņš']);
  assert.equal(await host.locator('#worker-input').inputValue(), 'ANNA OZOLA');

  // Enter on a shown suggestion takes the suggested worker, not the letters typed.
  await host.locator('#worker-input').fill('kār');
  await host.locator('.suggest-list li').first().waitFor();
  await host.locator('#worker-input').press('Enter');
  assert.deepEqual(await names(), ['Anna Ozola', 'Jānis Bērziņš', 'Kārlis Liepa']);
  assert.equal(await host.locator('.quick-worker').count(), 0);

  await host.locator('#worker-input').fill('Pēteris Jauniņš');
  await page.evaluate(() => window.part.takeTyped());
  await host.getByRole('button', { name: 'Noņemt Anna Ozola' }).click();
  assert.deepEqual(await names(), ['Jānis Bērziņš', 'Kārlis Liepa', 'Pēteris Jauniņš']);
  assert.deepEqual(await host.locator('#work-workers .chip > span').allTextContents(), await names());
  assert.equal((await page.evaluate(() => window.partLog)).changes, 4);
  await unmountPart(page);
});

test('the live totals on their own: a late answer of an older calculation is dropped, a refusal tints its line', async () => {
  await mountPart(page, async () => {
    const { createLiveTotals } = await import('/static/screens/work-form-totals.js');
    window.partLog = { tints: [], lineTotals: [] };
    window.partState = { quantity: '1', blockers: [] };
    const lines = {
      clearTotals: () => window.partLog.lineTotals.push('—'),
      showTotals: (rows, items) => window.partLog.lineTotals.push(items.map((item) => item.line_total)),
      tint: (found) => window.partLog.tints.push([...found]),
    };
    window.part = createLiveTotals({
      lines,
      blockers: () => window.partState.blockers,
      preview: () => ({
        request: { items: [{ code: 'A.1', quantity: window.partState.quantity, unit_price: '10' }] },
        sentRows: [{}], sentLines: [0], sentExpenses: [],
      }),
      isMarked: () => false,
    });
    document.getElementById('part-host').append(window.part.list, window.part.status);
  });
  const serviceBase = () => page.evaluate(() => document.querySelector('#totals [data-amount="service_base"]').textContent.replace(/\u00a0/g, ' '));
  let release;
  const held = new Promise((resolve) => { release = resolve; });
  let first = true;
  await page.route('**/api/calculate', async (route) => {
    if (first) {
      first = false;
      await held;
    }
    await route.continue();
  });
  await page.evaluate(() => { window.older = window.part.recalculate(); });
  await page.evaluate(() => { window.partState.quantity = '2'; return window.part.recalculate(); });
  assert.equal(await serviceBase(), '20,00 €');
  release();
  await page.evaluate(() => window.older);
  assert.equal(await serviceBase(), '20,00 €');
  assert.deepEqual(await page.evaluate(() => window.partLog.lineTotals), [[20]]);
  await page.unroute('**/api/calculate');

  // The service's refusal is shown and its line tinted; the page's own problems ask nothing of the service.
  await page.evaluate(() => { window.partState.quantity = 'x'; return window.part.recalculate(); });
  assert.equal(plain(await page.textContent('#calc-status')), 'Nederīga skaitliska daudzums 1.');
  assert.equal(await serviceBase(), '—');
  assert.deepEqual(await page.evaluate(() => window.partLog.tints.at(-1)), [0]);
  await page.evaluate(() => {
    window.partState.blockers = [{ field: 'items', line: 0, part: 'quantity', kind: 'wrong', summary: 'Pakalpojumu 1. rinda: daudzums „x” nav skaitlis.' }];
    return window.part.recalculate();
  });
  assert.equal(plain(await page.textContent('#calc-status')), 'Summas vēl nevar aprēķināt. Pakalpojumu 1. rinda: daudzums „x” nav skaitlis.');
  await unmountPart(page);
});

test('saving on its own: a conflict that does not tell the stored revision is saved over the record\'s own', async () => {
  const created = await server.api('POST', '/api/works', {
    address: 'Ogre, Meža iela 4', date: '2025-06-10', workers: ['Anna Ozola'],
    items: [{ code: 'EL.1', name: 'Kabeļa ievilkšana', unit: 'm', quantity: 1, unit_price: 12.34 }],
  });
  const record = await server.api('GET', `/api/works/${created.id}`);
  // Changed elsewhere after the form was opened: the stored revision is 2.
  await server.api('PUT', `/api/works/${record.id}`, { address: record.address, date: record.work_date, workers: record.workers, items: record.items, notes: 'Cits.' });
  const tab = await openApp(browser, server);
  await tab.route('**/api/refusals', (route) => route.fulfill({
    contentType: 'application/json', body: JSON.stringify({ refusals: [{ text: 'Ierakstu mainījis kāds cits.', field: 'base_revision' }] }),
  }));
  let refuse = true;
  const sentRevisions = [];
  await tab.route(`**/api/works/${record.id}`, (route) => {
    if (route.request().method() !== 'PUT') return route.continue();
    sentRevisions.push(route.request().postDataJSON().base_revision);
    return refuse
      ? route.fulfill({ status: 409, contentType: 'application/json', body: JSON.stringify({ error: 'Ierakstu mainījis kāds cits.' }) })
      : route.continue();
  });
  await mountPart(tab, async (stored) => {
    const { createSaving } = await import('/static/screens/work-form-saving.js');
    const { messageArea } = await import('/static/ui.js');
    const messages = messageArea('form-messages');
    window.partLog = { saved: [] };
    const saving = createSaving({
      ctx: { navigate: () => {}, setAddress: () => {} },
      messages,
      editing: stored,
      prepare: async () => true,
      request: () => ({ request: { address: stored.address, date: stored.work_date, workers: stored.workers, items: stored.items }, sentLines: [0], sentExpenses: [] }),
      storeCustomer: async () => '',
      isClean: () => true,
      markClean: () => {},
      onSaved: (answer) => window.partLog.saved.push(answer.revision),
      showRefusal: () => false,
      messageReplaced: () => {},
      afterAttempt: () => {},
    });
    document.getElementById('part-host').append(saving.docInfo, messages, saving.actions);
  }, record);
  const host = tab.locator('#part-host');
  assert.equal(plain(await host.locator('#doc-revision').textContent()), 'versija 1');
  await host.locator('#save-work').click();
  await host.locator('.notice-warn', { hasText: 'Ierakstu mainījis kāds cits.' }).waitFor();
  refuse = false;
  await host.locator('#conflict-overwrite').click();
  await host.locator('.notice-ok', { hasText: 'versija 3' }).waitFor();
  assert.deepEqual(sentRevisions, [1, 2]);
  assert.deepEqual(await tab.evaluate(() => window.partLog.saved), [3]);
  assert.equal(plain(await host.locator('#doc-revision').textContent()), 'versija 3');
  assert.deepEqual(tab.problems, []);
  await tab.context().close();
});

/** Opens a new form with an address, a worker and the lines [code, qty, price] (null: a blank line). */
async function fillForm(p, lines) {
  await p.evaluate(() => { location.hash = 'jauns'; });
  await p.waitForSelector('#work-address');
  await p.fill('#work-address', 'Cēsis, Rīgas iela 2');
  await p.locator('.quick-worker', { hasText: 'Anna Ozola' }).click();
  for (let i = 0; i < lines.length; i += 1) {
    if (i > 0) await p.click('#add-item');
    if (!lines[i]) continue;
    const row = p.locator('.item-row').nth(i);
    const [code, qty, price] = lines[i];
    await row.locator('.item-code').fill(code);
    await row.locator('.item-qty').fill(qty);
    await row.locator('.item-price').fill(price);
  }
}

test('a refusal of the service is shown at the field its table names, the table asked for at the first refusal', async () => {
  const tab = await openApp(browser, server);
  const asked = [];
  tab.on('request', (request) => { if (new URL(request.url()).pathname === '/api/refusals') asked.push(request.url()); });
  const refusals = ['Nederīga skaitliska cena 2.', 'Darba ierakstam #1 trūkst koda.'];
  let body = null;
  await tab.route('**/api/works', (route) => {
    if (route.request().method() !== 'POST') return route.continue();
    body = route.request().postDataJSON();
    return route.fulfill({ status: 400, contentType: 'application/json', body: JSON.stringify({ error: refusals.shift() }) });
  });
  await fillForm(tab, [['X.1', '1', '5'], null, ['X.2', '2', '1 234,50']]);
  await tab.waitForFunction(() => document.querySelector('#totals [data-amount="service_base"]').textContent !== '—');
  assert.deepEqual(asked, []);

  // The second line sent is the form's third; the table is asked for now.
  await tab.click('#save-work');
  await tab.locator('.form-messages .notice-error', { hasText: 'Nederīga skaitliska cena 2.' }).waitFor();
  assert.equal(await refusalAt(tab, '.item-row:nth-child(3) .item-price'), 'Cena nav skaitlis.');
  assert.equal(await refusalAt(tab, '.item-row:nth-child(1) .item-price'), '');
  assert.deepEqual(body.items.map((i) => [i.code, i.quantity, i.unit_price]), [['X.1', '1', '5'], ['X.2', '2', '1234.50']]);
  assert.equal(asked.length, 1);

  await tab.click('#save-work');
  await tab.locator('.form-messages .notice-error', { hasText: 'Darba ierakstam #1 trūkst koda.' }).waitFor();
  assert.equal(await refusalAt(tab, '.item-row:nth-child(1) .item-code'), 'Ievadi kodu vai izvēlies pakalpojumu no kataloga.');
  assert.equal(asked.length, 1);
  assert.deepEqual(tab.problems, []);
  await tab.context().close();
});

test('without the table of refusals a refusal is shown without a field, and saving still works', async () => {
  const tab = await openApp(browser, server);
  await tab.route('**/api/refusals', (route) => route.fulfill({ status: 500, contentType: 'application/json', body: '{"error":"database is locked"}' }));
  let refuse = true;
  await tab.route('**/api/works', (route) => (route.request().method() === 'POST' && refuse
    ? route.fulfill({ status: 400, contentType: 'application/json', body: JSON.stringify({ error: 'Nederīga skaitliska cena 1.' }) })
    : route.continue()));
  await fillForm(tab, [['X.3', '1', '5']]);
  await tab.click('#save-work');
  await tab.locator('.form-messages .notice-error', { hasText: 'Nederīga skaitliska cena 1.' }).waitFor();
  assert.equal(await tab.locator('[aria-invalid="true"]').count(), 0);
  refuse = false;
  await tab.click('#save-work');
  await tab.locator('.form-messages .notice-ok').waitFor();
  assert.deepEqual(tab.problems, []);
  await tab.context().close();
});

test('a transport coefficient of 0 leaves the transport out, in the totals and the stored record', async () => {
  await fillForm(page, [[catalog.el1.code, '1', '12,34']]);
  await page.fill('#transport-coefficient', '0');
  await page.waitForFunction(() => document.querySelector('#totals [data-amount="transport_amount"]').textContent.replace(/\u00a0/g, ' ') === '0,00 €');
  await page.click('#save-work');
  await page.locator('.form-messages .notice-ok').waitFor();
  const id = Number(new URL(page.url()).hash.split('/')[1]);
  const stored = await server.api('GET', `/api/works/${id}`);
  assert.deepEqual([stored.transport_coefficient, stored.transport_amount], [0, 0]);
  assert.deepEqual(page.problems, []);
});
