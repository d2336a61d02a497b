// Work records through the interface: a record made from catalog lines whose
// totals are the server's stored calculation, its change to revision 2, the
// refusals shown beside the form, the unsaved-changes question, search, the
// document view with its QR code and PDF button, and delete.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startServer, launchBrowser, openApp, shot, plain, money, seedCatalog } from './support/harness.js';

const AMOUNT_KEYS = ['service_base', 'expense_total', 'mechanism_amount', 'work_coefficient_amount',
  'transport_amount', 'subtotal', 'vat_amount', 'total'];

let server;
let browser;
let page;
let workId;

before(async () => {
  server = await startServer();
  await seedCatalog(server);
  await server.api('POST', '/api/profile', { name: 'Ilze Kalniņa' });
  await server.api('POST', '/api/workers', { name: 'Jānis Bērziņš' });
  await server.api('POST', '/api/workers', { name: 'Anna Ozola' });
  await server.api('POST', '/api/objects', { name: 'Rīga, Brīvības iela 10' });
  browser = await launchBrowser();
  page = await openApp(browser, server, { hash: 'jauns' });
});

after(async () => {
  if (browser) await browser.close();
  if (server) await server.stop();
});

async function pickFromCatalog(row, typed) {
  const code = row.locator('.item-code');
  await code.fill(typed);
  await page.locator('.suggest-list li').first().waitFor();
  await code.press('Enter');
}

async function shownAmounts() {
  const out = {};
  for (const key of AMOUNT_KEYS) out[key] = plain(await page.locator(`#totals [data-amount="${key}"]`).textContent());
  return out;
}

test('a record made from catalog lines shows and stores the server calculation', async () => {
  await page.waitForSelector('#work-address');
  await page.fill('#work-address', 'Rīga, Brīvības iela 10, dz. 5');
  assert.equal(plain(await page.locator('.field-address .field-counter').textContent()), '29 / 80');
  await page.locator('.quick-worker', { hasText: 'Jānis Bērziņš' }).click();
  await page.fill('#worker-input', 'Pēteris Jauniņš');
  await page.press('#worker-input', 'Enter');
  assert.deepEqual(await page.locator('#work-workers .chip > span').allTextContents(), ['Jānis Bērziņš', 'Pēteris Jauniņš']);

  const first = page.locator('.item-row').nth(0);
  await pickFromCatalog(first, 'EL.1');
  assert.equal(await first.locator('.item-name').inputValue(), 'Kabeļa ievilkšana');
  assert.equal(await first.locator('.item-unit').inputValue(), 'm');
  assert.equal(await first.locator('.item-price').inputValue(), '12,34');
  await first.locator('.item-qty').fill('2,5');
  await first.locator('.item-mech').check();
  // Enter in a line adds the next line.
  await first.locator('.item-qty').press('Enter');
  assert.equal(await page.locator('.item-row').count(), 2);
  const second = page.locator('.item-row').nth(1);
  await pickFromCatalog(second, 'santehniķa');
  assert.equal(await second.locator('.item-code').inputValue(), 'SA.2');
  await second.locator('.item-qty').fill('3');

  await page.click('#add-expense');
  const expense = page.locator('.expense-row').nth(0);
  await expense.locator('.expense-description').fill('  Materiāli ');
  await expense.locator('.expense-amount').fill('10,005');
  await page.fill('#work-coefficient', '1,2');
  assert.equal(await page.inputValue('#transport-coefficient'), '1');
  assert.equal(await page.inputValue('#transport-price'), '15');
  await page.fill('#work-notes', 'Darbs pabeigts <b>laikā</b>.');

  await page.waitForFunction(() => document.querySelector('#totals [data-amount="total"]').textContent.replace(/\u00a0/g, ' ') === '110,44 €');
  const preview = await shownAmounts();
  assert.deepEqual(preview, {
    service_base: '53,35 €', expense_total: '10,01 €', mechanism_amount: '1,86 €', work_coefficient_amount: '11,05 €',
    transport_amount: '15,00 €', subtotal: '91,27 €', vat_amount: '19,17 €', total: '110,44 €',
  });
  assert.equal(plain(await first.locator('.item-total').textContent()), '30,85 €');
  await shot(page, 'work-form');

  await page.keyboard.press('Control+s');
  const notice = page.locator('.form-messages .notice-ok');
  await notice.waitFor();
  const works = await server.api('GET', '/api/works');
  assert.equal(works.length, 1);
  const stored = works[0];
  workId = stored.id;
  assert.match(stored.document_id, /^KV-[0-9A-Z]{6}-\d{4}-00001$/);
  assert.equal(plain(await notice.textContent()).includes(`${stored.document_id}, versija 1`), true);
  assert.equal(stored.revision, 1);
  assert.equal(stored.total, 110.44);
  assert.deepEqual(stored.workers, ['Jānis Bērziņš', 'Pēteris Jauniņš']);
  assert.equal(stored.items[0].catalog_id !== null, true);
  assert.equal(stored.items[0].quantity, 2.5);
  assert.equal(stored.expenses[0].amount, 10.005);
  assert.equal(stored.notes, 'Darbs pabeigts <b>laikā</b>.');
  const after = await shownAmounts();
  for (const key of AMOUNT_KEYS) assert.equal(after[key], money(stored[key]), key);
  assert.equal(plain(await page.textContent('#doc-id')), stored.document_id);
  assert.equal(new URL(page.url()).hash, `#labot/${workId}`);
  const catalog = await server.api('GET', '/api/catalog');
  assert.equal(catalog.find((e) => e.code === 'EL.1').use_count, 1);
});

test('a change of the record saves revision 2 and keeps the document ID', async () => {
  const before = (await server.api('GET', '/api/works'))[0];
  await page.locator('.item-row').nth(1).locator('.item-qty').fill('4');
  await page.waitForFunction(() => document.querySelector('#totals [data-amount="service_base"]').textContent.replace(/\u00a0/g, ' ') === '60,85 €');
  await page.click('#save-work');
  await page.locator('.form-messages .notice-ok', { hasText: 'versija 2' }).waitFor();
  const stored = (await server.api('GET', '/api/works'))[0];
  assert.equal(stored.revision, 2);
  assert.equal(stored.document_id, before.document_id);
  assert.equal(plain(await page.textContent('#doc-revision')), 'versija 2');
  const shown = await shownAmounts();
  for (const key of AMOUNT_KEYS) assert.equal(shown[key], money(stored[key]), key);
});

/** The refusal shown at the control `selector` names with aria-describedby, or "" when it has none. */
function refusalAt(selector) {
  return page.evaluate((sel) => {
    const control = document.querySelector(sel);
    if (!control || control.getAttribute('aria-invalid') !== 'true') return '';
    const ids = (control.getAttribute('aria-describedby') || '').split(/\s+/).filter(Boolean);
    return ids.map((id) => document.getElementById(id)?.textContent || '').join(' ').trim();
  }, selector);
}

test('refusals are shown at their fields, go when the field is fixed, and nothing typed is lost', async () => {
  await page.click('.nav-row[data-screen="jauns"]');
  await page.waitForSelector('#work-address');
  const long = 'A'.repeat(81);
  await page.fill('#work-address', long);
  assert.equal(await page.locator('.field-address .field-counter.is-over').count(), 1);
  await page.keyboard.press('Control+s');
  const error = page.locator('.form-messages .notice-error');
  await error.waitFor();
  assert.match(plain(await error.textContent()), /^Saglabāt vēl nevar: jālabo 3 atzīmētie lauki\./);
  assert.equal(await refusalAt('#work-address'), 'Adrese nedrīkst pārsniegt 80 rakstzīmes.');
  assert.equal(await refusalAt('#worker-input'), 'Pievieno vismaz vienu darbinieku.');
  assert.match(await refusalAt('.item-row .item-code'), /^Pievieno vismaz vienu pakalpojumu/);
  assert.equal(await page.inputValue('#work-address'), long);
  // The first field in error takes the focus.
  assert.equal(await page.evaluate(() => document.activeElement.id), 'work-address');

  // Each refusal goes once its field is right; the others stay.
  await page.fill('#work-address', 'Jūrmala, Jomas iela 1');
  await page.waitForFunction(() => !document.querySelector('#work-address[aria-invalid]'));
  assert.equal(await refusalAt('#worker-input'), 'Pievieno vismaz vienu darbinieku.');
  await page.locator('.quick-worker', { hasText: 'Anna Ozola' }).click();
  await page.waitForFunction(() => !document.querySelector('#worker-input[aria-invalid]'));

  // Numbers that are no numbers are told by the field they are in.
  const line = page.locator('.item-row').nth(0);
  await line.locator('.item-code').fill('X.9');
  await line.locator('.item-qty').fill('abc');
  await line.locator('.item-price').fill('5');
  await page.fill('#transport-price', '15 eiro');
  await page.locator('#calc-status', { hasText: 'Pakalpojumu 1. rinda: daudzums „abc” nav skaitlis.' }).waitFor();
  assert.equal(await refusalAt('.item-row .item-qty'), 'Daudzums nav skaitlis; raksti, piemēram, 2 vai 2,5.');
  assert.equal(await refusalAt('#transport-price'), 'Transporta cena nav skaitlis; raksti, piemēram, 15 vai 15,50.');
  assert.equal(await page.locator('.item-row.is-invalid').count(), 1);
  assert.equal(await line.locator('.item-qty').inputValue(), 'abc');

  await page.fill('#work-date', '31.02.2025');
  await line.locator('.item-qty').fill('1');
  await page.fill('#transport-price', '15');
  await page.click('#save-work');
  assert.equal(await refusalAt('#work-date'), 'Šāda datuma kalendārā nav: 31.02.2025.');
  assert.equal(plain(await error.textContent()), 'Šāda datuma kalendārā nav: 31.02.2025.');
  assert.equal(await page.locator('.item-row.is-invalid').count(), 0);
  assert.equal(await refusalAt('#transport-price'), '');
  await page.waitForFunction(() => document.querySelector('#calc-status').textContent === '');
  await shot(page, 'work-form-refusal');
  assert.equal((await server.api('GET', '/api/works')).length, 1);
});

test('leaving a form with unsaved changes asks first', async () => {
  await page.click('.nav-row[data-screen="darbi"]');
  const dialog = page.locator('dialog.confirm-dialog');
  await dialog.waitFor();
  assert.match(plain(await dialog.textContent()), /nav saglabātas/);
  await dialog.getByRole('button', { name: 'Palikt formā' }).click();
  assert.equal(new URL(page.url()).hash, '#jauns');
  assert.equal(await page.inputValue('#work-address'), 'Jūrmala, Jomas iela 1');

  // A typed date in DD.MM.YYYY is saved as that day.
  await page.fill('#work-date', '5.3.2025');
  await page.locator('#work-notes').click();
  assert.equal(await page.inputValue('#work-date'), '05.03.2025');
  await page.keyboard.press('Control+s');
  await page.locator('.form-messages .notice-ok').waitFor();
  const works = await server.api('GET', '/api/works');
  assert.equal(works.length, 2);
  assert.equal(works[0].work_date, '2025-03-05');
  assert.match(works[0].document_id, /-2025-00001$/);

  await page.click('.nav-row[data-screen="darbi"]');
  await page.waitForSelector('#works-table tbody tr[data-id]');
  assert.equal(await page.locator('dialog').count(), 0);
});

test('the list shows the records newest first and searches them', async () => {
  const rows = page.locator('#works-table tbody tr[data-id]');
  assert.equal(await rows.count(), 2);
  // Newest first by work date: the record of today above the one of 05.03.2025.
  assert.equal(await rows.nth(0).getAttribute('data-id'), String(workId));
  const secondCells = await rows.nth(1).locator('td').allTextContents();
  assert.equal(plain(secondCells[1]), '05.03.2025');
  assert.equal(plain(secondCells[2]), 'Jūrmala, Jomas iela 1');
  assert.equal(plain(secondCells[3]), 'Anna Ozola');
  assert.match(plain(await page.textContent('#works-order-note')), /jaunākie augšā/);
  await shot(page, 'works-list');
  await page.fill('#works-search', 'brīvības');
  await page.waitForFunction(() => document.querySelectorAll('#works-table tbody tr[data-id]').length === 1);
  assert.equal(await rows.nth(0).getAttribute('data-id'), String(workId));
  await page.fill('#works-search', 'nekā tāda nav');
  await page.locator('#works-table .empty-row', { hasText: 'Nekas netika atrasts.' }).waitFor();
  await page.fill('#works-search', '');
  await page.waitForFunction(() => document.querySelectorAll('#works-table tbody tr[data-id]').length === 2);
});

test('the document view shows the record with its QR code and prints without a bridge', async () => {
  await page.locator(`#works-table tr[data-id="${workId}"] [data-action="open"]`).click();
  await page.waitForSelector('#doc-sheet');
  const stored = (await server.api('GET', '/api/works')).find((w) => w.id === workId);
  assert.equal(plain(await page.textContent('#doc-document-id')), stored.document_id);
  assert.equal(plain(await page.textContent('#doc-revision-number')), '2');
  assert.equal(plain(await page.textContent('#doc-profile')), 'Ilze Kalniņa');
  assert.equal(plain(await page.textContent('#doc-workers')), 'Jānis Bērziņš, Pēteris Jauniņš');
  assert.equal(plain(await page.textContent('#doc-notes')), 'Darbs pabeigts <b>laikā</b>.');
  assert.equal(await page.locator('#doc-notes b').count(), 0);
  for (const key of AMOUNT_KEYS) {
    assert.equal(plain(await page.locator(`#doc-totals [data-amount="${key}"] td`).textContent()), money(stored[key]), key);
  }
  await page.waitForFunction(() => {
    const img = document.querySelector('#doc-qr');
    return img && img.complete && img.naturalWidth > 0;
  });
  const qr = await page.evaluate(async (id) => {
    const res = await fetch(`/api/works/${id}/qr`);
    return { type: res.headers.get('content-type'), text: await res.text() };
  }, workId);
  assert.match(qr.type, /^image\/svg\+xml/);
  assert.match(qr.text, /^<svg [^>]*aria-label="Dokumenta QR kods"/);
  await shot(page, 'work-document', { fullPage: true });

  await page.evaluate(() => { window.__printed = 0; window.print = () => { window.__printed += 1; }; });
  await page.click('#save-pdf');
  assert.equal(await page.evaluate(() => window.__printed), 1);
});

test('in the desktop window "Saglabāt PDF" uses the bridge', async () => {
  const desktopPage = await openApp(browser, server, {
    hash: `darbs/${workId}`,
    initScript: () => {
      window.__pdfCalls = [];
      setTimeout(() => {
        window.korvoDesktop = { api: {
          save_pdf: (id) => { window.__pdfCalls.push(id); return Promise.resolve({ ok: true, name: `${id}.pdf` }); },
          export_data: () => Promise.resolve({ cancelled: true }),
        } };
        window.dispatchEvent(new Event('korvo-desktop-ready'));
      }, 300);
    },
  });
  await desktopPage.waitForSelector('#doc-sheet');
  await desktopPage.waitForFunction(() => window.korvoDesktop !== undefined);
  await desktopPage.click('#save-pdf');
  const stored = (await server.api('GET', '/api/works')).find((w) => w.id === workId);
  await desktopPage.locator('.view-messages .notice-ok', { hasText: `PDF saglabāts: ${stored.document_id}.pdf` }).waitFor();
  assert.deepEqual(await desktopPage.evaluate(() => window.__pdfCalls), [stored.document_id]);
  assert.deepEqual(desktopPage.problems, []);
  await desktopPage.context().close();
});

test('the date is picked in the calendar and paused catalog entries are marked', async () => {
  const entry = (await server.api('GET', '/api/catalog')).find((e) => e.code === 'SA.1');
  await server.api('PUT', `/api/catalog/${entry.id}`, { active: 0 });
  await page.click('.nav-row[data-screen="jauns"]');
  await page.waitForSelector('#work-address');

  const row = page.locator('.item-row').nth(0);
  await row.locator('.item-code').fill('caurul');
  const suggestion = page.locator('.suggest-list li').first();
  await suggestion.waitFor();
  assert.match(plain(await suggestion.textContent()), /Caurules nomaiņa.*pauzēts/);
  assert.equal(await suggestion.getAttribute('class'), 'faint');
  await row.locator('.item-code').press('Enter');
  assert.equal(await row.locator('.item-code').inputValue(), 'SA.1');
  assert.equal(await row.locator('.badge-paused').isVisible(), true);

  const tomorrow = new Date();
  tomorrow.setDate(tomorrow.getDate() + 1);
  const expected = [tomorrow.getDate(), tomorrow.getMonth() + 1].map((n) => String(n).padStart(2, '0')).join('.') + '.' + tomorrow.getFullYear();
  await page.click('.date-button');
  await page.locator('.date-popup').waitFor();
  await page.keyboard.press('ArrowRight');
  await page.keyboard.press('Enter');
  await page.locator('.date-popup').waitFor({ state: 'detached' });
  assert.equal(await page.inputValue('#work-date'), expected);
  await page.waitForFunction(() => document.querySelector('.item-row .item-total').textContent.replace(/\u00a0/g, ' ') === '20,00 €');
  await shot(page, 'work-form-full', { fullPage: true });

  // Leaving now asks, and confirming drops the unsaved form.
  await page.click('.nav-row[data-screen="darbi"]');
  await page.locator('dialog.confirm-dialog [data-role="confirm"]').click();
  await page.waitForSelector('#works-table tbody tr[data-id]');
  assert.equal(new URL(page.url()).hash, '#darbi');
});

test('a record is deleted from the list after a confirmation', async () => {
  await page.click('.nav-row[data-screen="darbi"]');
  await page.waitForSelector('#works-table tbody tr[data-id]');
  const row = page.locator('#works-table tbody tr[data-id]').nth(0);
  const id = await row.getAttribute('data-id');
  await row.locator('[data-action="delete"]').click();
  const dialog = page.locator('dialog.confirm-dialog');
  await dialog.getByRole('button', { name: 'Atcelt' }).click();
  assert.equal((await server.api('GET', '/api/works')).length, 2);
  await row.locator('[data-action="delete"]').click();
  await dialog.getByRole('button', { name: 'Dzēst' }).click();
  await page.waitForFunction(() => document.querySelectorAll('#works-table tbody tr[data-id]').length === 1);
  const works = await server.api('GET', '/api/works');
  assert.deepEqual(works.map((w) => String(w.id)).includes(id), false);
  assert.deepEqual(page.problems, []);
});
