// Reference data through the interface: the first start that asks for the
// user's name, catalog groups and entries with the server's refusals, the
// worker register with its outcomes, objects and the calculation settings.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startServer, launchBrowser, openApp, shot, plain } from './support/harness.js';
import { settled } from './support/settled.js';

let server;
let browser;
let page;

before(async () => {
  server = await startServer();
  browser = await launchBrowser();
  page = await openApp(browser, server);
});

after(async () => {
  if (browser) await browser.close();
  if (server) await server.stop();
});

async function submitDialog(dialog) {
  await dialog.locator('[data-role="confirm"]').click();
}

test('the first start asks for the user name and shows the refusal of an empty one', async () => {
  const dialog = page.locator('dialog.form-dialog');
  await dialog.waitFor();
  assert.match(plain(await dialog.textContent()), /Laipni lūdzam KORVO/);
  await dialog.locator('input[name="name"]').fill('   ');
  await submitDialog(dialog);
  await dialog.locator('.office-dialog-error', { hasText: 'Vārds, uzvārds ir obligāts.' }).waitFor();
  await dialog.locator('input[name="name"]').fill('  Ilze Kalniņa ');
  await submitDialog(dialog);
  await dialog.waitFor({ state: 'detached' });
  const state = await server.api('GET', '/api/bootstrap');
  assert.equal(state.settings.profile_name, 'Ilze Kalniņa');
  // A second start does not ask again. The start asks in the step that marks
  // the page ready (openApp waits for that mark), once the start-up state is
  // read; the page has settled too, so no question can come later.
  const again = await openApp(browser, server);
  await again.waitForFunction(() => document.documentElement.dataset.loaded === 'true');
  await settled(again);
  assert.equal(await again.locator('dialog').count(), 0);
  await again.context().close();
});

test('catalog groups are created, renamed and refused in the server words', async () => {
  await page.click('.nav-row[data-screen="katalogs"]');
  await page.waitForSelector('#groups-table');
  const dialog = page.locator('dialog.form-dialog');

  await page.click('#new-group');
  await dialog.locator('input[name="name"]').fill('Elektrība');
  await dialog.locator('input[name="prefix"]').fill(' el ');
  await submitDialog(dialog);
  await dialog.waitFor({ state: 'detached' });
  await page.locator('#groups-body tr[data-prefix="EL"]').waitFor();

  // A second group with the same prefix is refused inside the dialog, which keeps what was typed.
  await page.click('#new-group');
  await dialog.locator('input[name="name"]').fill('Elektroinstalācija');
  await dialog.locator('input[name="prefix"]').fill('EL');
  await submitDialog(dialog);
  await dialog.locator('.office-dialog-error', { hasText: 'Šāds prefikss jau tiek izmantots. Izvēlies citu prefiksu.' }).waitFor();
  assert.equal(await dialog.locator('input[name="name"]').inputValue(), 'Elektroinstalācija');
  await dialog.locator('input[name="prefix"]').fill('Ē');
  await submitDialog(dialog);
  await dialog.locator('.office-dialog-error', { hasText: 'Grupas prefiksā drīkst izmantot A–Z, ciparus, _ un -. Maksimums 12 zīmes.' }).waitFor();
  await dialog.locator('input[name="prefix"]').fill('SA');
  await dialog.locator('input[name="name"]').fill('Santehnika');
  await submitDialog(dialog);
  await dialog.waitFor({ state: 'detached' });
  await page.locator('#groups-body tr[data-prefix="SA"]').waitFor();

  // Rename.
  await page.locator('#groups-body tr[data-prefix="SA"] [data-action="edit-group"]').click();
  await dialog.locator('input[name="name"]').fill('Santehnikas darbi');
  await submitDialog(dialog);
  await dialog.waitFor({ state: 'detached' });
  await page.locator('#groups-body tr[data-prefix="SA"] .group-name', { hasText: 'Santehnikas darbi' }).waitFor();
});

test('catalog entries get automatic codes, pause, resume and refuse deletes while used', async () => {
  const dialog = page.locator('dialog.form-dialog');
  const groups = await server.api('GET', '/api/catalog_groups');
  const el = groups.find((g) => g.prefix === 'EL');
  for (const [name, unit, price] of [['Kabeļa ievilkšana', 'm', '12,34'], ['Rozetes montāža', 'gab.', '8']]) {
    await page.click('#new-entry');
    await dialog.locator('select[name="group_id"]').selectOption(String(el.id));
    await dialog.locator('input[name="name"]').fill(name);
    await dialog.locator('input[name="unit"]').fill(unit);
    await dialog.locator('input[name="price"]').fill(price);
    await submitDialog(dialog);
    await dialog.waitFor({ state: 'detached' });
  }
  await page.locator('#entries-body tr[data-code="EL.2"]').waitFor();
  const el1 = page.locator('#entries-body tr[data-code="EL.1"]');
  assert.equal(plain(await el1.locator('td').nth(3).textContent()), '12,34 €');

  // A code outside the group's prefix is refused in the dialog.
  await page.click('#new-entry');
  await dialog.locator('select[name="group_id"]').selectOption(String(el.id));
  await dialog.locator('input[name="code"]').fill('SA.5');
  await dialog.locator('input[name="name"]').fill('Slēdzis');
  await dialog.locator('input[name="unit"]').fill('gab.');
  await submitDialog(dialog);
  await dialog.locator('.office-dialog-error', { hasText: 'Kataloga kodam jābūt izvēlētās grupas prefiksā EL.' }).waitFor();
  await dialog.getByRole('button', { name: 'Atcelt' }).click();

  // Change the price.
  await el1.locator('[data-action="edit-entry"]').click();
  await dialog.locator('input[name="price"]').fill('13,5');
  await submitDialog(dialog);
  await dialog.waitFor({ state: 'detached' });
  await page.locator('#entries-body tr[data-code="EL.1"] td', { hasText: '13,50 €' }).waitFor();

  // Pause and the active filter.
  await el1.locator('[data-action="pause-entry"]').click();
  await page.locator('#entries-body tr.is-paused[data-code="EL.1"]').waitFor();
  await page.click('[data-filter="active"]');
  await page.waitForFunction(() => !document.querySelector('#entries-body tr[data-code="EL.1"]'));
  await page.click('[data-filter="all"]');
  await el1.locator('[data-action="resume-entry"]').click();
  await page.locator('#entries-body tr:not(.is-paused)[data-code="EL.1"]').waitFor();

  // Search.
  await page.fill('#catalog-search', 'rozete');
  await page.waitForFunction(() => document.querySelectorAll('#entries-body tr[data-code]').length === 1);
  await page.fill('#catalog-search', '');
  await page.waitForFunction(() => document.querySelectorAll('#entries-body tr[data-code]').length === 2);

  // An entry used by a saved record cannot be deleted; the refusal is shown.
  const entry = (await server.api('GET', '/api/catalog')).find((e) => e.code === 'EL.1');
  await server.api('POST', '/api/works', {
    address: 'Cēsis, Rīgas iela 2', date: '2025-04-01', workers: ['Anna'],
    items: [{ catalog_id: entry.id, code: 'EL.1', name: entry.name, unit: 'm', quantity: 1, unit_price: 13.5 }],
  });
  await page.reload();
  await page.waitForSelector('#entries-body tr[data-code="EL.1"]');
  await page.locator('#entries-body tr[data-code="EL.1"] [data-action="delete-entry"]').click();
  await page.locator('dialog.confirm-dialog [data-role="confirm"]').click();
  await page.locator('.catalog-messages .notice-error', { hasText: 'Izmantotu kataloga ierakstu nevar dzēst. To var tikai pauzēt.' }).waitFor();
  assert.equal(plain(await page.locator('#entries-body tr[data-code="EL.1"] td').nth(4).textContent()), '1');

  // A group with entries cannot be deleted; an unused entry can.
  await page.locator('#groups-body tr[data-prefix="EL"] [data-action="delete-group"]').click();
  await page.locator('dialog.confirm-dialog [data-role="confirm"]').click();
  await page.locator('.catalog-messages .notice-error', { hasText: 'Grupu nevar dzēst, jo tajā ir kataloga ieraksti.' }).waitFor();
  await shot(page, 'catalog-refusal');
  await page.locator('#entries-body tr[data-code="EL.2"] [data-action="delete-entry"]').click();
  await page.locator('dialog.confirm-dialog [data-role="confirm"]').click();
  await page.waitForFunction(() => !document.querySelector('#entries-body tr[data-code="EL.2"]'));

  // Selecting a group filters the entries.
  await page.locator('#groups-body tr[data-prefix="SA"] .group-name').click();
  await page.locator('#entries-body .empty-row').waitFor();
  await page.locator('#groups-body tr.group-all').click();
  await page.locator('#entries-body tr[data-code="EL.1"]').waitFor();
  await shot(page, 'catalog');
});

test('workers are added, refused as duplicates, renamed, deactivated and deleted with their outcome', async () => {
  await page.click('.nav-row[data-screen="darbinieki"]');
  await page.waitForSelector('#workers-table');
  for (const name of ['Anna', 'Jānis Bērziņš']) {
    await page.fill('#new-worker-name', name);
    await page.press('#new-worker-name', 'Enter');
    await page.locator(`#workers-body tr[data-name="${name}"]`).waitFor();
  }
  await page.fill('#new-worker-name', 'anna');
  await page.click('#add-worker');
  // A duplicate is told as a duplicate, not as the database's integrity refusal.
  await page.locator('.workers-messages .notice-error', { hasText: 'Darbinieks ar šādu vārdu jau ir reģistrā (pārbaudi arī neaktīvos).' }).waitFor();
  assert.equal(await page.inputValue('#new-worker-name'), 'anna');
  await page.fill('#new-worker-name', '');

  // Anna is named in one stored record.
  const anna = page.locator('#workers-body tr[data-name="Anna"]');
  assert.equal(plain(await anna.locator('td').nth(2).textContent()), '1');

  // Rename Jānis.
  const dialog = page.locator('dialog.form-dialog');
  await page.locator('#workers-body tr[data-name="Jānis Bērziņš"] [data-action="rename"]').click();
  await dialog.locator('input[name="name"]').fill('Jānis Kalniņš');
  await submitDialog(dialog);
  await page.locator('#workers-body tr[data-name="Jānis Kalniņš"]').waitFor();

  // Deactivate and reactivate through the filter.
  await page.locator('#workers-body tr[data-name="Jānis Kalniņš"] [data-action="deactivate"]').click();
  await page.waitForFunction(() => !document.querySelector('#workers-body tr[data-name="Jānis Kalniņš"]'));
  await page.click('[data-filter="0"]');
  await page.locator('#workers-body tr[data-name="Jānis Kalniņš"] [data-action="activate"]').click();
  await page.waitForFunction(() => !document.querySelector('#workers-body tr[data-name="Jānis Kalniņš"]'));
  await page.click('[data-filter="all"]');
  await page.locator('#workers-body tr[data-name="Jānis Kalniņš"]').waitFor();
  await page.locator('#workers-body tr[data-name="Anna"]').waitFor();

  // Deleting Anna only deactivates her; deleting Jānis removes him.
  await page.locator('#workers-body tr[data-name="Anna"] [data-action="delete"]').click();
  await page.locator('dialog.confirm-dialog [data-role="confirm"]').click();
  await page.locator('.workers-messages .notice-warn', { hasText: '„Anna” ir minēts saglabātos darbos (1), tāpēc darbinieks netika dzēsts, bet deaktivizēts.' }).waitFor();
  await page.locator('#workers-body tr.is-paused[data-name="Anna"]').waitFor();
  await page.locator('#workers-body tr[data-name="Jānis Kalniņš"] [data-action="delete"]').click();
  await page.locator('dialog.confirm-dialog [data-role="confirm"]').click();
  await page.locator('.workers-messages .notice-ok', { hasText: 'Darbinieks „Jānis Kalniņš” dzēsts.' }).waitFor();
  await page.waitForFunction(() => !document.querySelector('#workers-body tr[data-name="Jānis Kalniņš"]'));
  await shot(page, 'workers');
  const all = await server.api('GET', '/api/workers?active=all');
  assert.deepEqual(all.map((w) => [w.name, w.active]), [['Anna', 0]]);
});

test('objects are added, refused, renamed and deleted', async () => {
  await page.click('.nav-row[data-screen="objekti"]');
  await page.waitForSelector('#objects-table');
  await page.fill('#new-object-name', 'Rīga, Brīvības iela 10');
  await page.press('#new-object-name', 'Enter');
  await page.locator('#objects-body .object-name', { hasText: 'Rīga, Brīvības iela 10' }).waitFor();
  await page.click('#add-object');
  await page.locator('.objects-messages .notice-error', { hasText: 'Objekta nosaukums ir obligāts.' }).waitFor();
  await page.fill('#new-object-name', 'rīga, Brīvības iela 10 ');
  await page.click('#add-object');
  await page.locator('.objects-messages .notice-error', { hasText: 'Objekts ar šādu nosaukumu jau ir sarakstā.' }).waitFor();
  await page.fill('#new-object-name', '');
  const dialog = page.locator('dialog.form-dialog');
  await page.locator('#objects-body tr [data-action="rename"]').click();
  await dialog.locator('input[name="name"]').fill('Rīga, Brīvības iela 12');
  await submitDialog(dialog);
  await page.locator('#objects-body .object-name', { hasText: 'Rīga, Brīvības iela 12' }).waitFor();
  await page.fill('#new-object-name', 'Ogre, Skolas iela 3');
  await page.press('#new-object-name', 'Enter');
  await page.locator('#objects-body .object-name', { hasText: 'Ogre' }).waitFor();
  await shot(page, 'objects');
  await page.locator('#objects-body tr', { hasText: 'Ogre' }).locator('[data-action="delete"]').click();
  await page.locator('dialog.confirm-dialog [data-role="confirm"]').click();
  await page.waitForFunction(() => document.querySelectorAll('#objects-body tr[data-object-id]').length === 1);

  // The object is offered as the address of a new record.
  await page.click('.nav-row[data-screen="jauns"]');
  await page.fill('#work-address', 'brīv');
  await page.locator('.suggest-list li', { hasText: 'Rīga, Brīvības iela 12' }).click();
  assert.equal(await page.inputValue('#work-address'), 'Rīga, Brīvības iela 12');
  await page.fill('#work-address', '');
});

test('settings change the rates the form and the document use', async () => {
  await page.click('.nav-row[data-screen="iestatijumi"]');
  await page.waitForSelector('#setting-vat_rate');
  assert.equal(await page.inputValue('#setting-vat_rate'), '21');
  assert.equal(await page.inputValue('#setting-profile-name'), 'Ilze Kalniņa');
  await page.fill('#setting-vat_rate', '22,5');
  await page.fill('#setting-transport_base', '20');
  await page.fill('#setting-mechanism_rate', 'abc');
  await page.click('#save-settings');
  await page.locator('.settings-messages .notice-error').waitFor();
  await page.fill('#setting-mechanism_rate', '7');
  await page.click('#save-settings');
  await page.locator('.settings-messages .notice-ok').waitFor();
  const state = await server.api('GET', '/api/bootstrap');
  assert.equal(state.settings.vat_rate, '22.5');
  assert.equal(state.settings.mechanism_rate, '7');
  assert.equal(state.settings.transport_base, '20');
  await page.fill('#setting-profile-name', '');
  await page.click('#save-profile');
  await page.locator('.profile-messages .notice-error', { hasText: 'Vārds, uzvārds ir obligāts.' }).waitFor();
  await page.fill('#setting-profile-name', 'Ilze Kalniņa');
  await shot(page, 'settings');

  await page.click('.nav-row[data-screen="jauns"]');
  await page.waitForSelector('#transport-price');
  assert.equal(await page.inputValue('#transport-price'), '20');
  assert.equal(plain(await page.textContent('#totals [data-label="vat_amount"]')), 'PVN (22,5 %)');
  assert.equal(plain(await page.textContent('#totals [data-label="mechanism_amount"]')), 'Tehnikas piemaksa (7 %)');
  assert.deepEqual(page.problems, []);
});

test('a rate is saved as the number typed, the minus sign and grouped thousands too', async () => {
  await page.click('.nav-row[data-screen="iestatijumi"]');
  await page.waitForSelector('#setting-transport_base');
  // The field shows the stored value once the save is answered.
  const saveAs = async (typed, storedText, shownText) => {
    await page.fill('#setting-transport_base', typed);
    await page.click('#save-settings');
    if (typed.startsWith('\u2212')) await page.locator('dialog.confirm-dialog [data-role="confirm"]').click();
    await page.waitForFunction((text) => document.querySelector('#setting-transport_base').value === text, shownText);
    assert.equal((await server.api('GET', '/api/bootstrap?works=none')).settings.transport_base, storedText);
  };
  await saveAs('\u22125', '-5', '-5');
  await saveAs('1 234,50', '1234.50', '1234,50');
  await saveAs('20 €', '20', '20');
  assert.deepEqual(page.problems, []);
});
