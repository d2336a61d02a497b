// Data safety through the interface: a backup made and restored (with the
// safety backup the confirmation announces), a backup deleted, the export
// downloaded and imported back, and the export through the desktop bridge.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { startServer, launchBrowser, openApp, shot, plain, seedCatalog, OUTPUT_DIR } from './support/harness.js';

let server;
let browser;
let page;

const RECORD = (address) => ({
  address, date: '2025-05-02', workers: ['Anna Ozola'],
  items: [{ code: 'EL.1', name: 'Kabeļa ievilkšana', unit: 'm', quantity: 2, unit_price: 12.34 }],
});

before(async () => {
  server = await startServer();
  await seedCatalog(server);
  await server.api('POST', '/api/profile', { name: 'Ilze Kalniņa' });
  await server.api('POST', '/api/works', RECORD('Liepāja, Ostas iela 4'));
  // The first start of the day makes its automatic backup in the background;
  // the screen is opened once it is listed.
  for (let i = 0; i < 100 && !(await server.api('GET', '/api/backups')).some((b) => b.kind === 'automatic'); i += 1) {
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  browser = await launchBrowser();
  page = await openApp(browser, server, { hash: 'dati' });
});

after(async () => {
  if (browser) await browser.close();
  if (server) await server.stop();
});

const addresses = async () => (await server.api('GET', '/api/works')).map((w) => w.address);
const backupRows = () => page.locator('#backups-body tr[data-name]');

test('a backup is made, and restoring it brings the data back after a safety backup', async () => {
  await page.waitForSelector('#backups-table');
  await page.locator('#backups-body tr[data-kind="automatic"] .backup-kind', { hasText: 'automātiska' }).waitFor();
  assert.equal(await backupRows().count(), 1);
  await page.click('#backup-create');
  await page.locator('.backup-messages .notice-ok', { hasText: 'Rezerves kopija izveidota: korvo-backup-' }).waitFor();
  await page.waitForFunction(() => document.querySelectorAll('#backups-body tr[data-name]').length === 2);
  const made = await page.locator('#backups-body tr[data-kind="manual"]').getAttribute('data-name');
  assert.match(made, /^korvo-backup-\d{8}-\d{6}(-\d+)?\.zip$/);

  await server.api('POST', '/api/works', RECORD('Ventspils, Jūras iela 9'));
  assert.deepEqual(await addresses(), ['Ventspils, Jūras iela 9', 'Liepāja, Ostas iela 4']);

  await page.locator(`#backups-body tr[data-name="${made}"] [data-action="restore"]`).click();
  const confirm = page.locator('dialog.confirm-dialog');
  await confirm.waitFor();
  assert.match(plain(await confirm.textContent()), /drošības rezerves kopiju/);
  await shot(page, 'data-restore-confirm');
  await confirm.locator('[data-role="confirm"]').click();
  const done = page.locator('.backup-messages .notice-ok', { hasText: `Dati atjaunoti no ${made}.` });
  await done.waitFor();
  assert.deepEqual(await addresses(), ['Liepāja, Ostas iela 4']);
  const list = await server.api('GET', '/api/backups');
  assert.equal(list.length, 3);
  const safety = list.find((b) => b.kind === 'safety');
  assert.match(plain(await done.textContent()), new RegExp(`Drošības rezerves kopija: ${safety.name.replace(/\./g, '\\.')}`));
  await page.waitForFunction(() => document.querySelectorAll('#backups-body tr[data-name]').length === 3);
  await shot(page, 'data');
});

test('a backup is deleted after a confirmation', async () => {
  const name = await page.locator('#backups-body tr[data-kind="manual"]').getAttribute('data-name');
  await page.locator(`#backups-body tr[data-name="${name}"] [data-action="delete"]`).click();
  await page.locator('dialog.confirm-dialog [data-role="confirm"]').click();
  await page.locator('.backup-messages .notice-ok', { hasText: `Rezerves kopija ${name} dzēsta.` }).waitFor();
  await page.waitForFunction(() => document.querySelectorAll('#backups-body tr[data-name]').length === 2);
  assert.equal((await server.api('GET', '/api/backups')).some((b) => b.name === name), false);
});

test('the export downloads all data and its import brings them back', async () => {
  const downloading = page.waitForEvent('download');
  await page.click('#export-download');
  const download = await downloading;
  assert.match(download.suggestedFilename(), /^korvo-export-\d{8}-\d{6}\.json$/);
  const file = join(OUTPUT_DIR, 'export-download.json');
  await download.saveAs(file);
  const exported = JSON.parse(readFileSync(file, 'utf8'));
  assert.equal(exported.app, 'KORVO');
  assert.equal(exported.tables.works.length, 1);

  // Change the data, then import the export again.
  const work = (await server.api('GET', '/api/works'))[0];
  await server.api('DELETE', `/api/works/${work.id}`);
  await server.api('POST', '/api/workers', { name: 'Pēc eksporta' });
  assert.deepEqual(await addresses(), []);

  await page.click('#import-run');
  await page.locator('.import-messages .notice-warn').waitFor();
  await page.setInputFiles('#import-file', file);
  await page.click('#import-run');
  const confirm = page.locator('dialog.confirm-dialog');
  await confirm.waitFor();
  assert.match(plain(await confirm.textContent()), /drošības rezerves kopiju/);
  await confirm.locator('[data-role="confirm"]').click();
  await page.locator('.import-messages .notice-ok', { hasText: 'Dati importēti no export-download.json.' }).waitFor();
  assert.deepEqual(await addresses(), ['Liepāja, Ostas iela 4']);
  const workers = await server.api('GET', '/api/workers?active=all');
  assert.equal(workers.some((w) => w.name === 'Pēc eksporta'), false);
  // The safety backup of the import is listed.
  await page.waitForFunction(() => document.querySelectorAll('#backups-body tr[data-name]').length === 3);
});

test('an import of a file that is no export is refused in the server words', async () => {
  await page.setInputFiles('#import-file', { name: 'cits.json', mimeType: 'application/json', buffer: Buffer.from('{"app": "CITS"}') });
  await page.click('#import-run');
  await page.locator('dialog.confirm-dialog [data-role="confirm"]').click();
  await page.locator('.import-messages .notice-error', { hasText: 'Izvēlētais fails nav KORVO eksports.' }).waitFor();
  // The notice of the earlier import has gone with the new attempt.
  assert.equal(await page.locator('.import-messages .notice-ok').count(), 0);
  // A file that is not JSON at all is refused in Latvian words too.
  await page.setInputFiles('#import-file', { name: 'teksts.json', mimeType: 'application/json', buffer: Buffer.from('nav JSON') });
  await page.click('#import-run');
  await page.locator('dialog.confirm-dialog [data-role="confirm"]').click();
  const refusal = page.locator('.import-messages .notice-error', { hasText: 'JSON' });
  await refusal.waitFor();
  assert.doesNotMatch(plain(await refusal.textContent()), /exception|parse_error/);
  assert.deepEqual(await addresses(), ['Liepāja, Ostas iela 4']);
  assert.deepEqual(page.problems, []);
});

test('in the desktop window the export goes through the bridge', async () => {
  const desktop = await openApp(browser, server, {
    hash: 'dati',
    initScript: () => {
      window.__exports = 0;
      const answers = [{ ok: true, name: 'korvo-dati.json' }, { cancelled: true }];
      window.addEventListener('DOMContentLoaded', () => {
        window.korvoDesktop = { api: {
          save_pdf: () => Promise.resolve({ cancelled: true }),
          export_data: () => { window.__exports += 1; return Promise.resolve(answers.shift() || { cancelled: true }); },
        } };
        window.dispatchEvent(new Event('korvo-desktop-ready'));
      });
    },
  });
  await desktop.waitForSelector('#export-desktop:not([hidden])');
  assert.equal(await desktop.locator('#export-download').isHidden(), true);
  await desktop.click('#export-desktop');
  await desktop.locator('.export-messages .notice-ok', { hasText: 'Dati eksportēti failā korvo-dati.json.' }).waitFor();
  await desktop.click('#export-desktop');
  await desktop.waitForFunction(() => window.__exports === 2);
  assert.equal(await desktop.locator('.export-messages .notice-ok').count(), 1);
  assert.deepEqual(desktop.problems, []);
  await desktop.context().close();
});
