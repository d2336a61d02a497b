// The customer's document through the interface: the firm's details checked
// at their fields and shown with the logo in the document's head, the
// customer register's search and object links, a record that names the
// customer its object suggests, a signature drawn with the pointer and found
// in the printed PDF (rendered by pdftoppm), the stale-signature note after
// a change, an older export's import telling of the links it drops, and
// axe's check of the new screens and dialogs.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import AxeBuilder from '@axe-core/playwright';
import { startServer, launchBrowser, openApp, shot, plain } from './support/harness.js';

// A 1x1 PNG image as image editors write it.
const PNG = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==', 'base64');

// A4 with the print style's margins, in CSS pixels (96 per inch).
const MM = 96 / 25.4;
const PAGE = { left: 13 * MM, top: 14 * MM, width: (210 - 26) * MM, height: (297 - 30) * MM };

let server;
let browser;
let page;
let scratch;
const ids = {};

before(async () => {
  server = await startServer();
  scratch = mkdtempSync(join(tmpdir(), 'korvo-customer-doc-'));
  await server.api('POST', '/api/profile', { name: 'Ilze Kalniņa' });
  ids.object = (await server.api('POST', '/api/objects', { name: 'Cēsis, Pils iela 1' })).id;
  ids.other = (await server.api('POST', '/api/customers', { name: 'SIA Koks', reg_number: '40003123456' })).id;
  browser = await launchBrowser();
  page = await openApp(browser, server, { hash: 'iestatijumi' });
});

after(async () => {
  if (browser) await browser.close();
  if (server) await server.stop();
  if (scratch) rmSync(scratch, { recursive: true, force: true });
});

/** Fails on any serious or critical axe finding within `selector`. */
async function assertAccessible(selector) {
  const result = await new AxeBuilder({ page }).include(selector).analyze();
  const grave = result.violations.filter((v) => v.impact === 'serious' || v.impact === 'critical');
  assert.deepEqual(grave.map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`), [], selector);
}

async function go(hash, ready) {
  await page.evaluate((target) => { location.hash = target; }, hash);
  await page.waitForSelector(ready);
}

/** The dark pixels of the signature box of `role` on the document's printed first page. */
async function inkInPrintedSignatureBox(role, name) {
  // Where the box stands on paper: the page laid out at the printed width.
  const viewport = page.viewportSize();
  await page.setViewportSize({ width: Math.round(PAGE.width), height: viewport.height });
  await page.emulateMedia({ media: 'print' });
  const box = await page.evaluate((r) => {
    const rect = document.querySelector(`.sign-line[data-role="${r}"] .sign-box`).getBoundingClientRect();
    return { x: rect.x + scrollX, y: rect.y + scrollY, width: rect.width, height: rect.height };
  }, role);
  await page.emulateMedia({ media: null });
  await page.setViewportSize(viewport);
  assert.ok(box.y + box.height < PAGE.height, `the signatures are on the first page: ${JSON.stringify(box)}`);

  const pdf = join(scratch, `${name}.pdf`);
  writeFileSync(pdf, await page.pdf({ preferCSSPageSize: true, printBackground: true }));
  // The inside of the box, without its line, as 8-bit grey pixels (PGM).
  const inset = 4;
  execFileSync('pdftoppm', ['-f', '1', '-l', '1', '-r', '96', '-gray', '-singlefile',
    '-x', String(Math.round(PAGE.left + box.x + inset)), '-y', String(Math.round(PAGE.top + box.y + inset)),
    '-W', String(Math.round(box.width - 2 * inset)), '-H', String(Math.round(box.height - 2 * inset)),
    pdf, join(scratch, name)]);
  const image = readFileSync(join(scratch, `${name}.pgm`));
  const header = /^P5\s+(\d+)\s+(\d+)\s+255\s/.exec(image.subarray(0, 40).toString('latin1'));
  assert.ok(header, 'pdftoppm wrote a PGM image');
  const pixels = image.subarray(header[0].length);
  return pixels.filter((value) => value < 128).length;
}

test('the firm\'s details are checked at their fields and stored', async () => {
  await page.waitForSelector('#firm-name:not([disabled])');
  await page.fill('#firm-name', 'SIA Meistari');
  await page.fill('#firm-reg-number', '40103123456');
  await page.fill('#firm-vat-number', 'lv 40103123456');
  await page.fill('#firm-address', 'Rīga, Brīvības iela 1');
  await page.fill('#firm-email', 'birojs@meistari.lv');

  // One digit off: refused by its check digits as soon as the field is left.
  await page.fill('#firm-iban', 'LV80 BANK 0000 4351 9500 2');
  await page.press('#firm-iban', 'Tab');
  const ibanError = page.locator('#firm-iban ~ .field-error');
  assert.match(plain(await ibanError.textContent()), /IBAN kontrolcipari nav pareizi/);
  assert.equal(await page.getAttribute('#firm-iban', 'aria-invalid'), 'true');
  await page.click('#save-firm');
  assert.match(plain(await page.textContent('.firm-messages')), /IBAN kontrolcipari/);
  assert.equal((await server.api('GET', '/api/firm')).firm_name, '', 'nothing is stored while a field is refused');
  await page.fill('#firm-iban', 'LV80 BANK 0000 4351 9500 1');
  await page.press('#firm-iban', 'Tab');
  assert.equal(await ibanError.count(), 0);

  // A logo above the limit is refused at its field; a PNG is taken and shown.
  await page.setInputFiles('#firm-logo-file', { name: 'liels.png', mimeType: 'image/png', buffer: Buffer.alloc(256 * 1024 + 1) });
  assert.equal(plain(await page.textContent('.firm-logo-field .field-error')), 'Logotips nedrīkst pārsniegt 256 KiB.');
  await page.setInputFiles('#firm-logo-file', { name: 'logo.png', mimeType: 'image/png', buffer: PNG });
  await page.waitForSelector('#firm-logo-preview:not([hidden])');
  assert.equal(await page.locator('.firm-logo-field .field-error').count(), 0);
  await assertAccessible('#firm-settings');

  await page.click('#save-firm');
  await page.locator('.firm-messages .notice-ok').waitFor();
  const firm = await server.api('GET', '/api/firm');
  assert.equal(firm.firm_name, 'SIA Meistari');
  assert.equal(firm.firm_vat_number, 'LV40103123456');
  assert.equal(firm.firm_iban, 'LV80BANK0000435195001');
  assert.equal(firm.firm_logo, `data:image/png;base64,${PNG.toString('base64')}`);
  assert.equal(await page.inputValue('#firm-iban'), 'LV80BANK0000435195001', 'the stored form comes back');
});

test('the customer register finds customers by name or number and links their objects', async () => {
  await page.click('.nav-row[data-screen="klienti"]');
  await page.waitForSelector(`#customers-body tr[data-customer-id="${ids.other}"]`);
  await assertAccessible('#screen');

  // A new customer; a personal code of the wrong form is refused at its field in the dialog.
  await page.click('#add-customer');
  const dialog = page.locator('dialog.form-dialog');
  await dialog.locator('input[name="name"]').fill('Jānis Bērziņš');
  await dialog.locator('input[name="personal_code"]').fill('010190-1234');
  await dialog.locator('input[name="address"]').fill('Cēsis, Rīgas iela 2');
  await dialog.locator('[data-role="confirm"]').click();
  await dialog.locator('input[name="personal_code"][aria-invalid="true"]').waitFor();
  assert.equal(plain(await dialog.locator('.office-dialog-error').textContent()), 'Personas kodam jābūt 11 cipariem (XXXXXX-XXXXX).');
  await assertAccessible('dialog.form-dialog');
  await dialog.locator('input[name="personal_code"]').fill('01019012345');
  await dialog.locator('[data-role="confirm"]').click();
  await dialog.waitFor({ state: 'detached' });
  const row = page.locator('#customers-body tr', { hasText: 'Jānis Bērziņš' });
  await row.waitFor();
  ids.customer = Number(await row.getAttribute('data-customer-id'));

  const cases = [
    { q: 'berzins', names: ['Jānis Bērziņš'] },
    { q: '4010 3123', names: [] },
    { q: '40003', names: ['SIA Koks'] },
    // A masked personal code is found only by the whole of it.
    { q: '010190', names: [] },
    { q: '010190-12345', names: ['Jānis Bērziņš'] },
    { q: '', names: ['Jānis Bērziņš', 'SIA Koks'] },
  ];
  for (const { q, names } of cases) {
    await page.fill('#customers-search', q);
    const shown = () => page.locator('#customers-body .customer-name strong').allTextContents();
    await page.waitForFunction((expected) => JSON.stringify([...document.querySelectorAll('#customers-body .customer-name strong')]
      .map((n) => n.textContent)) === expected, JSON.stringify(names), { timeout: 5000 }).catch(() => {});
    assert.deepEqual(await shown(), names, q);
  }

  // The personal code is masked until asked for.
  assert.equal(plain(await row.locator('.customer-code').textContent()), '******-***45');
  await row.locator('[data-action="reveal"]').click();
  await page.waitForFunction(() => document.querySelector('.customer-code').textContent === '010190-12345');

  // A change that leaves the masked code as it is keeps the stored code.
  await row.locator('[data-action="edit"]').click();
  assert.equal(await dialog.locator('input[name="personal_code"]').inputValue(), '******-***45');
  await dialog.locator('input[name="phone"]').fill('+371 20000000');
  await dialog.locator('[data-role="confirm"]').click();
  await dialog.waitFor({ state: 'detached' });
  const stored = await server.api('GET', `/api/customers/${ids.customer}?reveal=1`);
  assert.deepEqual([stored.phone, stored.personal_code], ['+371 20000000', '010190-12345']);

  await row.locator('[data-action="objects"]').click();
  await dialog.getByLabel('Cēsis, Pils iela 1').check();
  await dialog.locator('[data-role="confirm"]').click();
  await dialog.waitFor({ state: 'detached' });
  await page.waitForFunction(() => document.querySelector('#customers-body .customer-objects-cell').textContent === 'Cēsis, Pils iela 1');
  assert.deepEqual((await server.api('GET', `/api/customers/${ids.customer}`)).object_ids, [ids.object]);
  await shot(page, 'customers');
});

test('a record names the customer its object suggests, and the document shows both parties', async () => {
  await page.click('.nav-row[data-screen="jauns"]');
  await page.waitForSelector('#work-address');
  await page.fill('#work-address', 'Pils iela');
  await page.locator('.field-address .suggest-list li').first().waitFor();
  await page.press('#work-address', 'Enter');
  await page.click('#work-customer-take');
  assert.equal(await page.inputValue('#work-customer'), 'Jānis Bērziņš');
  await page.fill('#worker-input', 'Anna Ozola');
  await page.press('#worker-input', 'Enter');
  const line = page.locator('.item-row').first();
  await line.locator('.item-name').fill('Apkopes darbs');
  await line.locator('.item-qty').fill('2');
  await line.locator('.item-price').fill('10');
  await page.click('#save-work');
  await page.locator('#open-document').waitFor({ timeout: 5000 }).catch(async (err) => {
    await shot(page, 'customer-document-form');
    throw new Error(`${err.message}: ${plain(await page.textContent('.form-messages'))}`);
  });
  ids.work = Number(/labot\/(\d+)/.exec(page.url())[1]);
  assert.equal((await server.api('GET', `/api/works/${ids.work}/customer`)).customer.id, ids.customer);

  await page.click('#open-document');
  await page.waitForSelector('#doc-firm-name');
  await page.waitForSelector('.sign-line[data-role="customer"]');
  assert.equal(plain(await page.textContent('#doc-firm-name')), 'SIA Meistari');
  const head = plain(await page.textContent('#doc-firm'));
  for (const part of ['Reģ. Nr. 40103123456', 'PVN maks. Nr. LV40103123456', 'IBAN LV80BANK0000435195001', 'birojs@meistari.lv']) {
    assert.ok(head.includes(part), `${part} in ${head}`);
  }
  assert.ok(await page.evaluate(() => document.querySelector('#doc-logo').naturalWidth === 1), 'the logo is shown');
  const customer = plain(await page.textContent('#doc-customer'));
  assert.ok(customer.includes('Jānis Bērziņš') && customer.includes('Cēsis, Rīgas iela 2'), customer);
  assert.equal(plain(await page.textContent('#doc-personal-code')), '******-***45');
  await page.click('#doc-reveal-code');
  await page.waitForFunction(() => document.querySelector('#doc-personal-code').textContent === '010190-12345');
  assert.deepEqual(await page.locator('.sign-line .sign-role strong').allTextContents(), ['Izpildītājs', 'Pasūtītājs', 'Darbinieks']);
  assert.equal(await page.locator('.sign-line[data-role="worker"].no-print').count(), 1, 'printed only once signed');
});

test('a signature drawn with the pointer is printed in the PDF and goes stale after a change', async () => {
  assert.equal(await inkInPrintedSignatureBox('customer', 'unsigned'), 0, 'an empty place to sign');

  await page.click('.sign-line[data-role="customer"] [data-action="sign"]');
  const dialog = page.locator('dialog.signing-dialog');
  await dialog.waitFor();
  assert.equal(await dialog.locator('input[name="signer_name"]').inputValue(), 'Jānis Bērziņš');
  await assertAccessible('dialog.signing-dialog');
  await page.click('#signing-save');
  assert.match(plain(await dialog.locator('[role="alert"]').textContent()), /Paraksts ir tukšs/);
  const pad = await page.locator('#signing-pad').boundingBox();
  await page.mouse.move(pad.x + 40, pad.y + pad.height * 0.6);
  await page.mouse.down();
  for (let i = 1; i <= 24; i += 1) {
    await page.mouse.move(pad.x + 40 + i * 14, pad.y + pad.height * (0.6 - 0.25 * Math.sin(i / 2)));
  }
  await page.mouse.up();
  await page.click('#signing-save');
  await dialog.waitFor({ state: 'detached' });
  const image = page.locator('.sign-line[data-role="customer"] img.sign-image');
  await image.waitFor();
  await page.waitForFunction(() => document.querySelector('.sign-line[data-role="customer"] img.sign-image').naturalWidth > 0);

  const listing = await server.api('GET', `/api/works/${ids.work}/signatures`);
  assert.equal(listing.signatures.length, 1);
  const [signature] = listing.signatures;
  assert.deepEqual([signature.role, signature.signer_name, signature.revision, signature.stale], ['customer', 'Jānis Bērziņš', 1, false]);
  assert.ok(signature.strokes.length === 1 && signature.strokes[0].length > 10, 'one stroke of the drawn points');
  assert.equal(plain(await page.textContent('.sign-line[data-role="customer"] .sign-name')), 'Jānis Bērziņš');
  assert.match(plain(await page.textContent('.sign-line[data-role="customer"] .sign-caption')),
    /^paraksts · dots ekrānā \d\d\.\d\d\.\d{4} \d\d:\d\d, dokumenta versijai 1$/);
  assert.ok(await inkInPrintedSignatureBox('customer', 'signed') > 40, 'the signature is printed');
  await shot(page, 'customer-document', { fullPage: true });

  // A change of the record: the signature was given for revision 1.
  const work = await server.api('GET', `/api/works/${ids.work}`);
  await server.api('PUT', `/api/works/${ids.work}`, {
    address: work.address, date: work.work_date, workers: work.workers, items: work.items, expenses: work.expenses,
    notes: 'Papildināts', base_revision: work.revision,
  });
  await go('darbi', '#screen');
  await go(`darbs/${ids.work}`, '.sign-line[data-role="customer"] .sign-stale');
  assert.equal(plain(await page.textContent('.sign-line[data-role="customer"] .sign-stale')),
    'Paraksts dots dokumenta versijai 1, pašreizējā versija ir 2.');
  const again = page.locator('.sign-line[data-role="customer"] [data-action="sign"]');
  assert.equal(plain(await again.textContent()), 'Parakstīt vēlreiz');
  assert.equal(page.problems.length, 0, page.problems.join('\n'));
});

test('an older export without the customer tables keeps the register and tells of the links it drops', async () => {
  const exported = await server.api('GET', '/api/export');
  for (const table of ['customers', 'customer_objects', 'work_customers', 'signatures']) delete exported.tables[table];
  await go('dati', '#import-run');
  await page.setInputFiles('#import-file', { name: 'vecs.json', mimeType: 'application/json', buffer: Buffer.from(JSON.stringify(exported)) });
  await page.click('#import-run');
  const confirm = page.locator('dialog.confirm-dialog');
  await confirm.waitFor();
  assert.match(plain(await confirm.textContent()),
    /klientu reģistrs paliks, bet šie aizstāto ierakstu dati netiks saglabāti: objektu piesaistes klientiem, darbu klienti, paraksti\./);
  await confirm.locator('[data-role="confirm"]').click();
  const done = page.locator('.import-messages .notice-ok');
  await done.waitFor();
  assert.match(plain(await done.textContent()), /klientu reģistrs saglabāts, bet šie aizstāto ierakstu dati dzēsti: objektu piesaistes klientiem, darbu klienti, paraksti\./);

  assert.equal((await server.api('GET', '/api/customers')).total, 2);
  assert.deepEqual((await server.api('GET', `/api/customers/${ids.customer}`)).object_ids, []);
  assert.equal((await server.api('GET', `/api/works/${ids.work}/customer`)).customer, null);
  assert.deepEqual((await server.api('GET', `/api/works/${ids.work}/signatures`)).signatures, []);
  assert.equal(page.problems.length, 0, page.problems.join('\n'));
});
