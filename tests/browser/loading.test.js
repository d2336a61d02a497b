// What the interface loads: a record opens from its own route, each change
// reloads only the list it changed (never the whole start-up state), the
// work form still offers what the other screens changed, a restore brings
// the page's copy back whole, and h() refuses a property it does not know.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startServer, launchBrowser, openApp, plain, seedCatalog } from './support/harness.js';
import { requestsDuring, routeOf } from './support/requests.js';
import { seedWorks } from './support/seed.js';

let server;
let browser;
let page;
let works;

before(async () => {
  server = await startServer();
  await seedCatalog(server);
  await server.api('POST', '/api/profile', { name: 'Ilze Kalniņa' });
  await server.api('POST', '/api/workers', { name: 'Jānis Bērziņš' });
  await server.api('POST', '/api/objects', { name: 'Cēsis, Pils iela 1' });
  works = await seedWorks(server, 3, { parallel: 1 });
  browser = await launchBrowser();
  page = await openApp(browser, server, { hash: 'darbi' });
  await page.waitForSelector('#works-table tbody tr[data-id]');
});

after(async () => {
  if (browser) await browser.close();
  if (server) await server.stop();
});

async function go(hash, ready) {
  await page.evaluate((target) => { location.hash = target; }, hash);
  await page.waitForSelector(ready);
}

/** The routes `action` requested, each once, sorted. */
async function routesDuring(action) {
  const requests = await requestsDuring(page, action);
  return [...new Set(requests.map((r) => routeOf(r.request)))].sort();
}

test('a record opens in the form and as a document from its own route alone', async () => {
  const work = works[1];
  const cases = [
    { hash: `labot/${work.id}`, ready: '#doc-id', shown: async () => page.inputValue('#work-address') },
    { hash: `darbs/${work.id}`, ready: '#doc-sheet', shown: async () => plain(await page.textContent('#doc-address')) },
  ];
  for (const { hash, ready, shown } of cases) {
    const requests = (await requestsDuring(page, () => go(hash, ready))).map((r) => r.request);
    assert.ok(requests.includes(`GET /api/works/${work.id}`), `${hash}: ${requests}`);
    assert.equal(requests.some((r) => r === 'GET /api/bootstrap' || r.startsWith('GET /api/works?') || r === 'GET /api/works'), false, `${hash}: ${requests}`);
    assert.equal(await shown(), (await server.api('GET', `/api/works/${work.id}`)).address, hash);
  }
  for (const hash of ['labot/999999', 'darbs/999999']) {
    await go('darbi', '#works-table tbody tr[data-id]');
    await go(hash, '#screen > .notice-error');
    assert.equal(plain(await page.textContent('#screen > .notice-error')), 'Darbs nav atrasts.', hash);
  }
});

test('each change reloads only the list it changed', async () => {
  const [, second, third] = works;
  const cases = [
    {
      name: 'adding a worker', screen: ['darbinieki', '#workers-body tr[data-name]'],
      act: async () => {
        await page.fill('#new-worker-name', 'Ilga Liepa');
        await page.press('#new-worker-name', 'Enter');
        await page.locator('#workers-body tr[data-name="Ilga Liepa"]').waitFor();
      },
      routes: ['GET /api/workers', 'POST /api/workers'],
    },
    {
      name: 'deactivating a worker', screen: ['darbinieki', '#workers-body tr[data-name]'],
      act: async () => {
        await page.locator('#workers-body tr[data-name="Jānis Bērziņš"] [data-action="deactivate"]').click();
        await page.waitForFunction(() => !document.querySelector('#workers-body tr[data-name="Jānis Bērziņš"]'));
      },
      routes: ['GET /api/workers', 'PUT /api/workers/<id>'],
    },
    {
      name: 'adding an object', screen: ['objekti', '#objects-body tr[data-object-id]'],
      act: async () => {
        await page.fill('#new-object-name', ' Valmiera, Rīgas iela 7 ');
        await page.press('#new-object-name', 'Enter');
        await page.locator('#objects-body .object-name', { hasText: 'Valmiera, Rīgas iela 7' }).waitFor();
      },
      routes: ['POST /api/objects'],
    },
    {
      name: 'renaming an object', screen: ['objekti', '#objects-body tr[data-object-id]'],
      act: async () => {
        await page.locator('#objects-body tr', { hasText: 'Cēsis' }).locator('[data-action="rename"]').click();
        await page.locator('dialog.form-dialog input[name="name"]').fill('  Cēsis, Pils iela 3');
        await page.locator('dialog.form-dialog [data-role="confirm"]').click();
        await page.locator('#objects-body .object-name', { hasText: 'Cēsis, Pils iela 3' }).waitFor();
      },
      routes: ['PUT /api/objects/<id>'],
    },
    {
      name: 'saving the rates', screen: ['iestatijumi', '#setting-transport_base'],
      act: async () => {
        await page.fill('#setting-transport_base', '25');
        await page.click('#save-settings');
        await page.locator('.settings-messages .notice-ok').waitFor();
      },
      routes: ['POST /api/settings'],
    },
    {
      name: 'saving the user name', screen: ['iestatijumi', '#setting-profile-name'],
      act: async () => {
        await page.fill('#setting-profile-name', 'Ilze Ozoliņa');
        await page.click('#save-profile');
        await page.locator('.profile-messages .notice-ok').waitFor();
      },
      routes: ['POST /api/profile'],
    },
    {
      name: 'pausing a catalog entry', screen: ['katalogs', '#entries-body tr[data-code="SA.1"]'],
      act: async () => {
        await page.locator('#entries-body tr[data-code="SA.1"] [data-action="pause-entry"]').click();
        await page.locator('#entries-body tr.is-paused[data-code="SA.1"]').waitFor();
      },
      routes: ['GET /api/catalog', 'GET /api/catalog_groups', 'PUT /api/catalog/<id>'],
    },
    {
      name: 'saving a record', screen: [`labot/${second.id}`, '#doc-id'],
      act: async () => {
        await page.fill('#work-notes', 'Pārbaudīts.');
        await page.click('#save-work');
        await page.locator('.form-messages .notice-ok', { hasText: 'versija 2' }).waitFor();
      },
      routes: ['POST /api/calculate', 'PUT /api/works/<id>'],
    },
    {
      name: 'deleting a record', screen: ['darbi', '#works-table tbody tr[data-id]'],
      act: async () => {
        await page.locator(`#works-table tr[data-id="${third.id}"] [data-action="delete"]`).click();
        await page.locator('dialog.confirm-dialog [data-role="confirm"]').click();
        await page.waitForFunction((id) => !document.querySelector(`#works-table tr[data-id="${id}"]`), third.id);
      },
      routes: ['DELETE /api/works/<id>', 'GET /api/works/page'],
    },
  ];
  for (const { name, screen, act, routes } of cases) {
    await go(...screen);
    assert.deepEqual(await routesDuring(act), [...routes].sort(), name);
  }
  assert.deepEqual(page.problems, []);
});

test('the work form offers what the other screens changed, loading only its suggestions', async () => {
  const routes = await routesDuring(() => go('jauns', '#work-address'));
  assert.deepEqual(routes, ['GET /api/catalog', 'GET /api/workers', 'POST /api/calculate']);

  const quick = (await page.locator('.quick-worker').allTextContents()).map(plain);
  assert.deepEqual(quick, ['+ Ilga Liepa']);
  assert.equal(await page.inputValue('#transport-price'), '25');

  const suggestions = async (typed) => {
    await page.fill('#work-address', typed);
    await page.locator('.suggest-list li').first().waitFor();
    return page.locator('.suggest-list li').allTextContents();
  };
  assert.deepEqual(await suggestions('iela'), ['Cēsis, Pils iela 3', 'Valmiera, Rīgas iela 7']);
  await page.fill('#work-address', '');

  const code = page.locator('.item-row').nth(0).locator('.item-code');
  await code.fill('caurul');
  const entry = page.locator('.suggest-list li').first();
  await entry.waitFor();
  assert.match(plain(await entry.textContent()), /Caurules nomaiņa.*pauzēts/);
  await code.fill('');
  await code.press('Escape');
});

test('the start reads the reference data and stops where the work records begin', async () => {
  // Whatever the service sends, the page reads the start-up state only up to
  // its work records (written last): here they are cut off mid-way, as a
  // download stopped early would be.
  const state = await server.api('GET', '/api/bootstrap?works=none');
  const head = JSON.stringify({ ...state, works: undefined }).slice(0, -1);
  const context = await browser.newContext({ viewport: { width: 1200, height: 700 } });
  await context.route('**/api/bootstrap?*', (route) => route.fulfill({
    status: 200, contentType: 'application/json', body: `${head}, "works": [{"id": 1, "address": "${'x'.repeat(300000)}`,
  }));
  const probe = await context.newPage();
  const problems = [];
  probe.on('pageerror', (err) => problems.push(err.message));
  await probe.goto(`${server.url}/#objekti`);
  await probe.waitForSelector('body.is-ready');
  assert.ok(state.objects.length > 0);
  await probe.locator('#objects-body .object-name', { hasText: state.objects[0].name }).waitFor();
  assert.equal(await probe.locator('.toast-error').count(), 0);
  await probe.click('.nav-row[data-screen="jauns"]');
  await probe.waitForSelector('#transport-price');
  assert.equal(await probe.inputValue('#transport-price'), String(state.settings.transport_base).replace('.', ','));
  assert.deepEqual(problems, []);
  await context.close();
});

test('a new object shows the time the service stored for it', async () => {
  await go('objekti', '#objects-body tr[data-object-id]');
  const shown = plain(await page.locator('#objects-body tr', { hasText: 'Valmiera' }).locator('td').nth(1).textContent());
  const stored = (await server.api('GET', '/api/bootstrap')).objects.find((o) => o.name === 'Valmiera, Rīgas iela 7');
  const minutes = (text) => {
    const [, d, m, y, hh, mm] = /^(\d{2})\.(\d{2})\.(\d{4}) (\d{2}):(\d{2})$/.exec(text);
    return Date.UTC(+y, +m - 1, +d, +hh, +mm) / 60000;
  };
  const [, y, m, d, hh, mm] = /^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2})/.exec(stored.created_at);
  // The page's clock and the service's may sit on either side of a minute's turn.
  assert.ok(Math.abs(minutes(shown) - minutes(`${d}.${m}.${y} ${hh}:${mm}`)) <= 1, `${shown} / ${stored.created_at}`);
});

test('a restore replaces the page copy of objects and settings', async () => {
  const { backup } = await server.api('POST', '/api/backups');
  await go('objekti', '#objects-body tr[data-object-id]');
  await page.locator('#objects-body tr', { hasText: 'Valmiera' }).locator('[data-action="delete"]').click();
  await page.locator('dialog.confirm-dialog [data-role="confirm"]').click();
  await page.waitForFunction(() => document.querySelectorAll('#objects-body tr[data-object-id]').length === 1);
  await go('iestatijumi', '#setting-transport_base');
  await page.fill('#setting-transport_base', '30');
  await page.click('#save-settings');
  await page.locator('.settings-messages .notice-ok').waitFor();

  await go('dati', `#backups-body tr[data-name="${backup.name}"]`);
  const routes = await routesDuring(async () => {
    await page.locator(`#backups-body tr[data-name="${backup.name}"] [data-action="restore"]`).click();
    await page.locator('dialog.confirm-dialog [data-role="confirm"]').click();
    await page.locator('.backup-messages .notice-ok', { hasText: `Dati atjaunoti no ${backup.name}.` }).waitFor();
  });
  assert.ok(routes.includes('GET /api/bootstrap'), String(routes));

  await go('jauns', '#work-address');
  assert.equal(await page.inputValue('#transport-price'), '25');
  await page.fill('#work-address', 'valm');
  await page.locator('.suggest-list li', { hasText: 'Valmiera, Rīgas iela 7' }).waitFor();
  await page.fill('#work-address', '');
  assert.deepEqual(page.problems, []);
});

test('h() refuses a property it does not know and names it', async () => {
  const unknown = [
    ['clas', 'x'],          // misspelt class
    ['txt', 'x'],           // misspelt text
    ['colspan', 2],         // the attribute's name, not the property's
    ['dataSet', { a: '1' }],
    ['onclick', 'x'],       // handlers go under "on"
    ['titel', null],        // refused whatever its value
  ];
  for (const [key, value] of unknown) {
    const outcome = await page.evaluate(async ([k, v]) => {
      const { h } = await import('/shared/office-text.js');
      try {
        h('td', { [k]: v });
        return null;
      } catch (err) {
        return { name: err.name, message: err.message };
      }
    }, [key, value]);
    assert.ok(outcome, `${key} was accepted`);
    assert.equal(outcome.name, 'TypeError', key);
    assert.ok(outcome.message.includes(`"${key}"`), outcome.message);
  }

  const built = await page.evaluate(async () => {
    const { h } = await import('/shared/office-text.js');
    let clicks = 0;
    const cell = h('td', {
      class: 'num', text: '<b>1</b>', colSpan: 2, tabIndex: 0, hidden: false, id: undefined,
      attrs: { title: 'Kopā', 'aria-hidden': false, 'data-x': true }, dataset: { amount: 'total' },
      on: { click: () => { clicks += 1; } },
    });
    cell.click();
    const label = h('label', { htmlFor: 'field-1', text: 'Adrese' });
    return { cell: cell.outerHTML, label: label.outerHTML, clicks };
  });
  assert.deepEqual(built, {
    cell: '<td class="num" colspan="2" tabindex="0" title="Kopā" data-x="" data-amount="total">&lt;b&gt;1&lt;/b&gt;</td>',
    label: '<label for="field-1">Adrese</label>',
    clicks: 1,
  });
});
