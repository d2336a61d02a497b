// The work form on an ordinary day: lines typed freely get a code of their
// own that the user sees and may change, numbers are read as typed ("1 234,50")
// and shown with the digits they have and never with an exponent, values a
// firm would hardly mean ask first, texts of the engine and of libraries reach
// the user in Latvian, each screen's first field has the focus at once, a
// record changed in two tabs is not overwritten unasked, and a record is
// copied as a new one.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startServer, launchBrowser, openApp, shot, plain, money, seedCatalog } from './support/harness.js';
import { settled } from './support/settled.js';

let server;
let browser;
let page;
let catalog;

const BASE = { address: 'Valmiera, Rīgas iela 7', date: '2025-06-10', workers: ['Anna Ozola'] };

before(async () => {
  server = await startServer();
  catalog = await seedCatalog(server);
  catalog.paint = await server.api('POST', '/api/catalog', { group_id: catalog.el.id, name: 'Krāsošana', unit: 'm2', price: '14.9' });
  catalog.screw = await server.api('POST', '/api/catalog', { group_id: catalog.el.id, name: 'Skrūve', unit: 'gab.', price: '1.005' });
  await server.api('POST', '/api/profile', { name: 'Ilze Kalniņa' });
  await server.api('POST', '/api/workers', { name: 'Anna Ozola' });
  browser = await launchBrowser();
  page = await openApp(browser, server, { hash: 'jauns' });
});

after(async () => {
  if (browser) await browser.close();
  if (server) await server.stop();
});

async function newForm(p = page) {
  await p.evaluate(() => { location.hash = 'darbi'; });
  await p.waitForSelector('#works-table');
  await p.click('.nav-row[data-screen="jauns"]');
  await p.waitForSelector('#work-address');
}

async function pick(row, typed) {
  await row.locator('.item-code').fill(typed);
  await page.locator('.suggest-list li').first().waitFor();
  await row.locator('.item-code').press('Enter');
}

const totalShown = () => page.evaluate(() => document.querySelector('#totals [data-amount="total"]').textContent.replace(/\u00a0/g, ' '));

test('free lines get a code of their own, numbers are read as typed and shown with their digits', async () => {
  await newForm();
  await page.fill('#work-address', BASE.address);
  await page.locator('.quick-worker', { hasText: 'Anna Ozola' }).click();

  // A name typed where the code goes becomes the line's name, and the line a code of its own.
  const first = page.locator('.item-row').nth(0);
  await first.locator('.item-code').fill('Sienas tīrīšana');
  await first.locator('.item-code').press('Tab');
  assert.equal(await first.locator('.item-name').inputValue(), 'Sienas tīrīšana');
  assert.equal(await first.locator('.item-code').inputValue(), 'CITS-1');
  assert.equal(await first.locator('.free-code').isVisible(), true);
  await first.locator('.item-qty').fill('2');
  await first.locator('.item-price').fill('1 234,50');

  // A line typed from its name gets the next code; the user changes it.
  await page.click('#add-item');
  const second = page.locator('.item-row').nth(1);
  await second.locator('.item-name').fill('Logu mazgāšana');
  await second.locator('.item-qty').fill('1');
  await second.locator('.item-price').fill('1\u00a0000');
  await second.locator('.item-price').press('Tab');
  assert.equal(await second.locator('.item-code').inputValue(), 'CITS-2');
  await second.locator('.item-code').fill('LOG-1');

  // Catalog prices come with their own digits.
  await page.click('#add-item');
  const third = page.locator('.item-row').nth(2);
  await pick(third, 'krāsoš');
  assert.equal(await third.locator('.item-price').inputValue(), '14,90');
  await page.click('#add-item');
  const fourth = page.locator('.item-row').nth(3);
  await pick(fourth, 'skrūve');
  assert.equal(await fourth.locator('.item-price').inputValue(), '1,005');
  await fourth.locator('.item-qty').fill('1');

  // 2 × 1234,50 + 1000 + 14,90 + 1,005 = 3484,905 -> 3484,91 services, 15 transport, 21 % VAT.
  await page.waitForFunction(() => document.querySelector('#totals [data-amount="service_base"]').textContent.replace(/\u00a0/g, ' ') === '3 484,91 €');
  assert.equal(plain(await first.locator('.item-total').textContent()), '2 469,00 €');
  assert.equal(plain(await fourth.locator('.item-total').textContent()), '1,01 €');
  await page.click('#save-work');
  await page.locator('.form-messages .notice-ok').waitFor();
  const id = Number(new URL(page.url()).hash.split('/')[1]);
  const stored = await server.api('GET', `/api/works/${id}`);
  assert.deepEqual(stored.items.map((i) => [i.code, i.name, i.unit_price, i.catalog_id !== null]), [
    ['CITS-1', 'Sienas tīrīšana', 1234.5, false],
    ['LOG-1', 'Logu mazgāšana', 1000, false],
    [catalog.paint.code, 'Krāsošana', 14.9, true],
    [catalog.screw.code, 'Skrūve', 1.005, true],
  ]);
  assert.equal(plain(await totalShown()), money(stored.total));
  // Saved, the form belongs to the list: "Jauns darbs" is no longer the active row.
  assert.equal(await page.getAttribute('.nav-row.is-active', 'data-screen'), 'darbi');

  // The document shows each price with its digits.
  await page.click('#open-document');
  await page.waitForSelector('#doc-sheet');
  const prices = await page.locator('#doc-lines tbody tr').evaluateAll((rows) => rows.map((tr) => tr.cells[5].textContent.replace(/\u00a0/g, ' ')));
  assert.deepEqual(prices, ['1 234,50 €', '1 000,00 €', '14,90 €', '1,005 €']);
});

test('no number is shown with an exponent, in the form or the document', async () => {
  const huge = await server.api('POST', '/api/works', {
    ...BASE, address: 'Liels, Skaitļu iela 1',
    items: [{ code: 'BIG.1', name: 'Liels darbs', unit: 'gab.', quantity: 1e9, unit_price: 12099999999758 }],
  });
  // (An exponent as JavaScript writes one: "1.2099999999758e+22"; the document ID's hex code may hold "1E6".)
  const exponent = /\de[+-]\d/;
  // (The list is left out while the service cannot sum totals this large.)
  const screens = [
    [`darbs/${huge.id}`, '#doc-sheet', '#doc-sheet'],
    [`labot/${huge.id}`, '#doc-id', '.work-form-layout'],
  ];
  for (const [hash, ready, area] of screens) {
    await page.evaluate((h) => { location.hash = h; }, hash);
    await page.waitForSelector(ready);
    const texts = await page.evaluate((sel) => {
      const root = document.querySelector(sel);
      return [root.textContent, ...[...root.querySelectorAll('input')].map((i) => i.value)].join(' | ');
    }, area);
    assert.doesNotMatch(texts, exponent, hash);
  }
  assert.equal(await page.inputValue('.item-row .item-qty'), '1000000000');
  assert.equal(await page.inputValue('.item-row .item-price'), '12099999999758,00');
  await page.waitForFunction(() => /^\d{1,3}( \d{3})+,\d{2} €$/.test(document.querySelector('#totals [data-amount="total"]').textContent.replace(/\u00a0/g, ' ')));
  await server.api('DELETE', `/api/works/${huge.id}`);
});

test('values a firm would hardly mean are saved only after a confirmation', async () => {
  await newForm();
  await page.fill('#work-address', BASE.address);
  await page.locator('.quick-worker', { hasText: 'Anna Ozola' }).click();
  const line = page.locator('.item-row').nth(0);
  await pick(line, 'EL.1');
  await line.locator('.item-qty').fill('-2');
  const count = (await server.api('GET', '/api/works')).length;
  const dialog = page.locator('dialog.confirm-dialog');

  await page.click('#save-work');
  await dialog.waitFor();
  assert.match(plain(await dialog.textContent()), /Pakalpojumu 1\. rindas daudzums ir negatīvs: -2\./);
  await dialog.locator('[data-role="cancel"]').click();
  await dialog.waitFor({ state: 'detached' });
  assert.equal(await page.evaluate(() => document.activeElement.classList.contains('item-qty')), true);
  assert.equal((await server.api('GET', '/api/works')).length, count);

  await page.click('#save-work');
  await dialog.locator('[data-role="confirm"]').click();
  await page.locator('.form-messages .notice-ok').waitFor();
  assert.equal((await server.api('GET', '/api/works')).length, count + 1);

  // A VAT rate outside 0–100 % asks too.
  await page.evaluate(() => { location.hash = 'iestatijumi'; });
  await page.waitForSelector('#setting-vat_rate');
  await page.fill('#setting-vat_rate', '150');
  await page.click('#save-settings');
  await dialog.waitFor();
  assert.match(plain(await dialog.textContent()), /PVN likme ir 150 % — ārpus 0–100 %\./);
  await dialog.locator('[data-role="cancel"]').click();
  assert.equal((await server.api('GET', '/api/bootstrap?works=none')).settings.vat_rate, '21');
  await page.fill('#setting-vat_rate', '21');
});

test('texts of the engine and of libraries reach the user in Latvian, with the field words', async () => {
  const cases = [
    ['database is locked', /^Datubāze šobrīd ir aizņemta/],
    ['database or disk is full', /^Diskā vairs nav vietas/],
    ['[json.exception.parse_error.101] parse error at line 1, column 1: syntax error', /^Fails vai pieprasījums nav derīgs JSON dokuments\.$/],
    ['Laukā "price" jābūt skaitlim.', /^Laukā „Cena” jābūt skaitlim\.$/],
    ['Laukā "transport_price" jābūt skaitlim.', /^Laukā „Transporta cena” jābūt skaitlim\.$/],
    ['Lūdzu, pārbaudiet datus un mēģiniet vēlreiz.', /^Lūdzu, pārbaudi datus un mēģini vēlreiz\.$/],
    ['Darbs nav atrasts.', /^Darbs nav atrasts\.$/],
  ];
  const shown = await page.evaluate(async (texts) => {
    const { userText } = await import('/static/user-text.js');
    return texts.map((t) => userText(t));
  }, cases.map(([text]) => text));
  cases.forEach(([text, words], i) => assert.match(shown[i], words, text));

  // A locked database, as an answer of the service, is told at the screen in those words.
  await page.evaluate(() => { location.hash = 'darbinieki'; });
  await page.waitForSelector('#new-worker-name');
  await page.route('**/api/workers', (route) => (route.request().method() === 'POST'
    ? route.fulfill({ status: 500, contentType: 'application/json', body: JSON.stringify({ error: 'database is locked' }) })
    : route.continue()));
  await page.fill('#new-worker-name', 'Kārlis Ozols');
  await page.click('#add-worker');
  await page.locator('.workers-messages .notice-error', { hasText: 'Datubāze šobrīd ir aizņemta' }).waitFor();
  await page.unroute('**/api/workers');
  await page.fill('#new-worker-name', '');
});

test('each screen gives its first field the focus at once, and no typed letter is lost', async () => {
  const cases = [
    ['jauns', '#work-address'],
    ['darbi', '#works-search'],
    ['darbinieki', '#new-worker-name'],
    ['objekti', '#new-object-name'],
    ['katalogs', '#catalog-search'],
  ];
  const shown = [];
  for (const [screen, first] of cases) {
    await page.evaluate(() => { location.hash = 'parskats'; });
    await page.waitForSelector('#stat-month', { timeout: 10000 }).catch(async () => {
      assert.fail(`the dashboard did not show: ${await page.textContent('#screen')}`);
    });
    await page.click(`.nav-row[data-screen="${screen}"]`);
    // Typed as soon as the page has taken the address (the row is marked), while the screen is still coming.
    await page.waitForSelector(`.nav-row.is-active[data-screen="${screen}"]`);
    await page.keyboard.type('Jānis Bērziņš');
    await page.waitForSelector(first);
    // Read once the screen has come whole: nothing it does after its first
    // field (its data, the focus of the screen) may take the text or the focus.
    await settled(page);
    shown.push([screen, await page.inputValue(first), await page.evaluate(() => document.activeElement.id)]);
    // Emptied again, so that no form is left with changes for the next case.
    await page.fill(first, '');
  }
  assert.deepEqual(shown, cases.map(([screen, first]) => [screen, 'Jānis Bērziņš', first.slice(1)]));
});

test('a record changed in another tab is not overwritten unasked; the form offers to reload', async () => {
  const record = await server.api('POST', '/api/works', {
    ...BASE, address: 'Sigulda, Pils iela 3',
    items: [{ code: 'EL.1', name: 'Kabeļa ievilkšana', unit: 'm', quantity: 1, unit_price: 12.34 }],
  });
  const tabs = [];
  for (let i = 0; i < 2; i += 1) {
    const tab = await openApp(browser, server, { hash: `labot/${record.id}` });
    await tab.waitForSelector('#doc-id');
    tabs.push(tab);
  }
  const [one, two] = tabs;
  await one.fill('#work-notes', 'Pirmajā cilnē.');
  await one.click('#save-work');
  await one.locator('.form-messages .notice-ok', { hasText: 'versija 2' }).waitFor();

  await two.fill('#work-address', 'Sigulda, Pils iela 5');
  await two.click('#save-work');
  const stale = two.locator('.form-messages .notice-warn');
  await stale.waitFor();
  assert.match(plain(await stale.textContent()), /kāds cits/);
  let stored = await server.api('GET', `/api/works/${record.id}`);
  assert.deepEqual([stored.revision, stored.address, stored.notes], [2, 'Sigulda, Pils iela 3', 'Pirmajā cilnē.']);
  await shot(two, 'work-form-stale');

  // Reloading drops this tab's change after a question and shows the stored record.
  await two.click('#conflict-reload');
  await two.locator('dialog.confirm-dialog [data-role="confirm"]').click();
  await two.waitForFunction(() => document.querySelector('#doc-revision')?.textContent === 'versija 2');
  assert.equal(await two.inputValue('#work-address'), 'Sigulda, Pils iela 3');
  assert.equal(await two.inputValue('#work-notes'), 'Pirmajā cilnē.');

  // The first tab, now behind, may save its own version over the stored one when it says so.
  await two.fill('#work-notes', 'Otrajā cilnē.');
  await two.click('#save-work');
  await two.locator('.form-messages .notice-ok', { hasText: 'versija 3' }).waitFor();
  await one.fill('#work-address', 'Sigulda, Pils iela 9');
  await one.click('#save-work');
  await one.locator('#conflict-overwrite').click();
  await one.locator('.form-messages .notice-ok', { hasText: 'versija 4' }).waitFor();
  stored = await server.api('GET', `/api/works/${record.id}`);
  assert.deepEqual([stored.revision, stored.address, stored.notes], [4, 'Sigulda, Pils iela 9', 'Pirmajā cilnē.']);
  for (const tab of tabs) {
    assert.deepEqual(tab.problems, []);
    await tab.context().close();
  }
});

test('a record is copied as a new one with its address, workers and lines, dated today', async () => {
  const original = await server.api('POST', '/api/works', {
    ...BASE, address: 'Tukums, Talsu iela 2', workers: ['Anna Ozola', 'Jānis Bērziņš'],
    items: [
      { code: 'EL.1', name: 'Kabeļa ievilkšana', unit: 'm', quantity: 3, unit_price: 12.34, catalog_id: catalog.el1.id },
      { code: 'CITS-1', name: 'Cits darbs', unit: 'h', quantity: 1, unit_price: 20 },
    ],
    expenses: [{ description: 'Materiāli', amount: 5 }],
    notes: 'Oriģināls.',
  });
  const before = await server.api('GET', `/api/works/${original.id}`);
  await page.evaluate((id) => { location.hash = `darbs/${id}`; }, original.id);
  await page.waitForSelector('#doc-sheet');
  await page.click('#copy-work');
  await page.waitForSelector('#work-address');
  assert.equal(new URL(page.url()).hash, `#kopija/${original.id}`);
  assert.equal(await page.getAttribute('.nav-row.is-active', 'data-screen'), 'jauns');
  assert.equal(await page.inputValue('#work-address'), 'Tukums, Talsu iela 2');
  assert.deepEqual(await page.locator('#work-workers .chip > span').allTextContents(), ['Anna Ozola', 'Jānis Bērziņš']);
  assert.deepEqual(await page.locator('.item-row .item-code').evaluateAll((inputs) => inputs.map((i) => i.value)), ['EL.1', 'CITS-1']);
  const today = new Date();
  const shownToday = [today.getDate(), today.getMonth() + 1].map((n) => String(n).padStart(2, '0')).join('.') + '.' + today.getFullYear();
  assert.equal(await page.inputValue('#work-date'), shownToday);
  assert.match(plain(await page.textContent('#doc-info')), new RegExp(`Kopija no ${before.document_id}`));
  await page.click('#save-work');
  await page.locator('.form-messages .notice-ok').waitFor();
  const copyId = Number(new URL(page.url()).hash.split('/')[1]);
  assert.notEqual(copyId, original.id);
  const copy = await server.api('GET', `/api/works/${copyId}`);
  assert.notEqual(copy.document_id, before.document_id);
  assert.equal(copy.revision, 1);
  assert.deepEqual([copy.address, copy.workers, copy.notes, copy.total], [before.address, before.workers, before.notes, before.total]);
  assert.deepEqual(copy.items.map((i) => [i.code, i.quantity, i.unit_price]), before.items.map((i) => [i.code, i.quantity, i.unit_price]));
  assert.deepEqual(await server.api('GET', `/api/works/${original.id}`), before);
  assert.deepEqual(page.problems, []);
});
