// Data safety through the interface: a backup made and restored (with the
// safety backup the confirmation announces) beside the day's automatic one,
// which restores too, a backup deleted, the export downloaded and imported
// back, the export through the desktop bridge, and failures of the disk, the
// zip reader and the database engine told in Latvian.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync } from 'node:fs';
import { crc32 } from 'node:zlib';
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
  for (let i = 0; i < 100 && !(await server.api('GET', '/api/automatic-backups')).length; i += 1) {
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

  // The day's automatic archive may carry the same name, in its own folder.
  await page.locator(`#backups-body tr[data-kind="manual"][data-name="${made}"] [data-action="restore"]`).click();
  const confirm = page.locator('dialog.confirm-dialog');
  await confirm.waitFor();
  assert.match(plain(await confirm.textContent()), /drošības rezerves kopiju/);
  await shot(page, 'data-restore-confirm');
  await confirm.locator('[data-role="confirm"]').click();
  const done = page.locator('.backup-messages .notice-ok', { hasText: `Dati atjaunoti no ${made}.` });
  await done.waitFor();
  assert.deepEqual(await addresses(), ['Liepāja, Ostas iela 4']);
  // The user's archive and the safety backup; the automatic one lies in its own folder.
  const list = await server.api('GET', '/api/backups');
  assert.equal(list.length, 2);
  const safety = list.find((b) => b.kind === 'safety');
  assert.match(plain(await done.textContent()), new RegExp(`Drošības rezerves kopija: ${safety.name.replace(/\./g, '\\.')}`));
  await page.waitForFunction(() => document.querySelectorAll('#backups-body tr[data-name]').length === 3);
  await shot(page, 'data');
});

test('a backup is deleted after a confirmation', async () => {
  const name = await page.locator('#backups-body tr[data-kind="manual"]').getAttribute('data-name');
  await page.locator(`#backups-body tr[data-kind="manual"][data-name="${name}"] [data-action="delete"]`).click();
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

// A zip file of `members` ({name, data}) stored without compression, as
// any zip writer may write it.
function storedZip(members) {
  const locals = [];
  const centrals = [];
  let offset = 0;
  for (const { name, data } of members) {
    const nameBytes = Buffer.from(name);
    const body = Buffer.from(data);
    const fields = (signature, extra) => {
      const head = Buffer.alloc(extra);
      head.writeUInt32LE(signature, 0);
      return head;
    };
    const local = fields(0x04034b50, 30);
    local.writeUInt16LE(20, 4);
    local.writeUInt16LE(0x21, 12);
    local.writeUInt32LE(crc32(body), 14);
    local.writeUInt32LE(body.length, 18);
    local.writeUInt32LE(body.length, 22);
    local.writeUInt16LE(nameBytes.length, 26);
    const central = fields(0x02014b50, 46);
    central.writeUInt16LE(20, 4);
    central.writeUInt16LE(20, 6);
    central.writeUInt16LE(0x21, 14);
    central.writeUInt32LE(crc32(body), 16);
    central.writeUInt32LE(body.length, 20);
    central.writeUInt32LE(body.length, 24);
    central.writeUInt16LE(nameBytes.length, 28);
    central.writeUInt32LE(offset, 42);
    locals.push(local, nameBytes, body);
    centrals.push(central, nameBytes);
    offset += local.length + nameBytes.length + body.length;
  }
  const directory = Buffer.concat(centrals);
  const end = Buffer.alloc(22);
  end.writeUInt32LE(0x06054b50, 0);
  end.writeUInt16LE(members.length, 8);
  end.writeUInt16LE(members.length, 10);
  end.writeUInt32LE(directory.length, 12);
  end.writeUInt32LE(offset, 16);
  return Buffer.concat([...locals, directory, end]);
}

const backupsFolder = () => join(server.dataDir, 'IZARO Product Family', 'KORVO', 'backups');

async function restoreRow(name, kind = 'manual') {
  await page.locator(`#backups-body tr[data-kind="${kind}"][data-name="${name}"] [data-action="restore"]`).click();
  await page.locator('dialog.confirm-dialog [data-role="confirm"]').click();
}

test('the day\'s automatic archive is listed beside the user\'s own and restores', async () => {
  const [automatic] = await server.api('GET', '/api/automatic-backups');
  await server.api('POST', '/api/works', RECORD('Cēsis, Rīgas iela 2'));
  await page.reload();
  await page.waitForSelector(`#backups-body tr[data-kind="automatic"][data-name="${automatic.name}"]`);
  await restoreRow(automatic.name, 'automatic');
  await page.locator('.backup-messages .notice-ok', { hasText: `Dati atjaunoti no ${automatic.name}.` }).waitFor();
  assert.equal((await addresses()).includes('Cēsis, Rīgas iela 2'), false);
  assert.deepEqual((await server.api('GET', '/api/automatic-backups')).map((b) => b.name), [automatic.name]);
  // The archive was made before the user gave a name: the name is given again.
  await server.api('POST', '/api/profile', { name: 'Ilze Kalniņa' });
});

test('an archive that is no zip, and one whose database is no database, are refused in Latvian', async () => {
  const before = await addresses();
  writeFileSync(join(backupsFolder(), 'korvo-backup-20200101-000000.zip'), 'šis nav zip arhīvs');
  writeFileSync(join(backupsFolder(), 'korvo-backup-20200102-000000.zip'),
    storedZip([{ name: 'korvo.db', data: 'nav SQLite datubāze '.repeat(400) }]));
  const cases = [
    ['korvo-backup-20200101-000000.zip', 'Fails nav vesels zip arhīvs, tāpēc to nevar izmantot kā rezerves kopiju.'],
    ['korvo-backup-20200102-000000.zip', 'Rezerves kopijas datubāze ir bojāta vai nav SQLite datubāze. Izvēlies citu rezerves kopiju.'],
  ];
  for (const [name, words] of cases) {
    await page.reload();
    await page.waitForSelector(`#backups-body tr[data-name="${name}"]`);
    await restoreRow(name);
    const refusal = page.locator('.backup-messages .notice-error');
    await refusal.waitFor();
    assert.equal(plain(await refusal.textContent()), words);
  }
  assert.deepEqual(await addresses(), before);
});

test('a full disk and a damaged database reach the page in Latvian, also through the bridge', async () => {
  const DISK_FULL = 'Diskā vairs nav vietas, tāpēc darbību neizdevās pabeigt. Atbrīvo vietu diskā un mēģini vēlreiz.';
  const DAMAGED = 'Datu fails ir bojāts. Atjauno datus no rezerves kopijas (sadaļa “Dati”).';
  // Texts of SQLite, libzip and the system, as the service passes them on.
  const refuse = (text) => (route) => route.fulfill({ status: 400, contentType: 'application/json', body: JSON.stringify({ error: text }) });
  for (const text of ['Write error: No space left on device', 'database or disk is full']) {
    await page.route('**/api/backups', (route) => (route.request().method() === 'POST' ? refuse(text)(route) : route.continue()));
    await page.click('#backup-create');
    const refusal = page.locator('.backup-messages .notice-error');
    await refusal.waitFor();
    assert.equal(plain(await refusal.textContent()), DISK_FULL, text);
    await page.unroute('**/api/backups');
  }
  for (const text of ['database disk image is malformed', 'file is not a database']) {
    await page.route('**/api/import', refuse(text));
    await page.setInputFiles('#import-file', { name: 'dati.json', mimeType: 'application/json', buffer: Buffer.from('{}') });
    await page.click('#import-run');
    await page.locator('dialog.confirm-dialog [data-role="confirm"]').click();
    const refusal = page.locator('.import-messages .notice-error');
    await refusal.waitFor();
    assert.equal(plain(await refusal.textContent()), DAMAGED, text);
    await page.unroute('**/api/import');
  }

  const desktop = await openApp(browser, server, {
    hash: 'dati',
    initScript: () => {
      window.addEventListener('DOMContentLoaded', () => {
        window.korvoDesktop = { api: {
          save_pdf: () => Promise.resolve({ cancelled: true }),
          export_data: () => Promise.resolve({ error: "No space left on device: '/home/anna/korvo-dati.json'" }),
        } };
        window.dispatchEvent(new Event('korvo-desktop-ready'));
      });
    },
  });
  await desktop.waitForSelector('#export-desktop:not([hidden])');
  await desktop.click('#export-desktop');
  const refusal = desktop.locator('.export-messages .notice-error');
  await refusal.waitFor();
  assert.equal(plain(await refusal.textContent()), `Eksportu neizdevās saglabāt: ${DISK_FULL}`);
  assert.deepEqual(desktop.problems, []);
  await desktop.context().close();
});
