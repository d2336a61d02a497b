// Every screen on a phone (390×844), a tablet (768×1024) and a desktop
// (1440×900): no sideways scrolling, the work form's totals never over its
// fields, the document within the screen, the sidebar down the whole page,
// and axe-core finding no serious or critical violation on any screen or
// dialog; on the phone every control is a touch target of 40 px at least.
// Full-page screenshots of each screen at each size go to output/ as
// layout-<width>x<height>-<screen>.png.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startServer, launchBrowser, openApp, shot, seedCatalog } from './support/harness.js';
import { seedWorks } from './support/seed.js';
import { settled } from './support/settled.js';
import { axeProblems } from './support/axe.js';

let server;
let browser;
let workId;

const VIEWPORTS = [
  { width: 390, height: 844 },
  { width: 768, height: 1024 },
  { width: 1440, height: 900 },
];

before(async () => {
  server = await startServer();
  await seedCatalog(server);
  await server.api('POST', '/api/workers', { name: 'Jānis Bērziņš' });
  await server.api('POST', '/api/objects', { name: 'Rīga, Brīvības iela 10' });
  const [first] = await seedWorks(server, 30);
  workId = first.id;
  await server.api('POST', '/api/backups');
  browser = await launchBrowser();
});

after(async () => {
  if (browser) await browser.close();
  if (server) await server.stop();
});

const SCREENS = [
  ['parskats', '#stat-month'],
  ['darbi', '#works-table tbody tr[data-id]'],
  ['jauns', '#work-address'],
  () => [`labot/${workId}`, '#doc-id'],
  () => [`darbs/${workId}`, '#doc-qr[src]'],
  ['katalogs', '#entries-body tr'],
  ['darbinieki', '#workers-body tr'],
  ['objekti', '#objects-body tr'],
  ['iestatijumi', '#setting-vat_rate'],
  ['dati', '#backups-body tr[data-name]'],
];

async function go(page, hash, ready) {
  await page.evaluate((h) => { location.hash = h; }, hash);
  await page.waitForSelector(ready);
  await settled(page);
}

/** Layout faults of the shown screen: sideways scrolling, content wider than the screen. */
function layoutFaults(page, where) {
  return page.evaluate((label) => {
    const faults = [];
    const width = document.documentElement.clientWidth;
    if (document.documentElement.scrollWidth > width + 1) faults.push(`${label}: the page scrolls sideways (${document.documentElement.scrollWidth} > ${width})`);
    const sheet = document.querySelector('#doc-sheet');
    if (sheet && sheet.getBoundingClientRect().right > width + 1) faults.push(`${label}: the document is wider than the screen`);
    return faults;
  }, where);
}

/** Controls of the screen smaller than a 40 px touch target (a checkbox counts by its label). */
function smallTargets(page, where) {
  return page.evaluate((label) => {
    const out = [];
    const controls = document.querySelectorAll('#screen button, #screen input, #screen select, #screen textarea, #screen summary, .app-topbar button, .app-sidebar a, .app-sidebar button');
    for (const control of controls) {
      const target = control.type === 'checkbox' || control.type === 'radio' ? control.closest('label') || control : control;
      const box = target.getBoundingClientRect();
      if (!box.width || !box.height || getComputedStyle(target).visibility === 'hidden') continue;
      // Parts folded away on phones (a stacked table's header row) are no target.
      if (target.closest('.sr-only, [hidden]') || (target.closest('thead') && target.closest('thead').getBoundingClientRect().width <= 1)) continue;
      if (box.height < 39.5 || box.width < 39.5) {
        out.push(`${label}: ${target.tagName.toLowerCase()}${target.id ? '#' + target.id : ''}.${[...target.classList].join('.')} ${Math.round(box.width)}×${Math.round(box.height)}`);
      }
    }
    return out;
  }, where);
}

/** Fields of the work form that something else covers at the middle of their box, at several scroll positions. */
function coveredFields(page, where) {
  return page.evaluate(async (label) => {
    const out = [];
    const topbar = document.querySelector('.app-topbar')?.getBoundingClientRect().bottom || 0;
    const height = document.documentElement.scrollHeight;
    for (const y of [0, height / 3, (2 * height) / 3, height]) {
      window.scrollTo(0, y);
      await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
      for (const input of document.querySelectorAll('.work-form input, .work-form textarea')) {
        const box = input.getBoundingClientRect();
        const cx = box.left + box.width / 2;
        const cy = box.top + box.height / 2;
        if (!box.width || cy < topbar + 2 || cy > innerHeight - 2) continue;
        const hit = document.elementFromPoint(cx, cy);
        if (hit && hit !== input && !input.contains(hit) && !hit.contains(input) && hit.closest('.work-side')) {
          out.push(`${label}: ${input.id || input.className} under the totals panel at scroll ${Math.round(y)}`);
        }
      }
    }
    window.scrollTo(0, 0);
    return out;
  }, where);
}

test('every screen fits each size without sideways scrolling, with no serious axe violation', async () => {
  const faults = [];
  for (const viewport of VIEWPORTS) {
    const size = `${viewport.width}x${viewport.height}`;
    const page = await openApp(browser, server, { hash: 'parskats', viewport });
    if (viewport === VIEWPORTS[0]) {
      // The first start asks for the user's name.
      const welcome = page.locator('dialog.form-dialog');
      await welcome.waitFor();
      faults.push(...await axeProblems(page, `${size} name dialog`));
      await welcome.locator('input[name="name"]').fill('Ilze Kalniņa');
      await welcome.locator('button[type="submit"], [data-role="confirm"]').first().click();
      await welcome.waitFor({ state: 'detached' });
    }
    for (const entry of SCREENS) {
      const [hash, ready] = typeof entry === 'function' ? entry() : entry;
      const name = hash.replace(/\/\d+$/, '');
      const where = `${size} ${name}`;
      await go(page, hash, ready);
      faults.push(...await layoutFaults(page, where));
      if (viewport.width < 700) faults.push(...await smallTargets(page, where));
      if (name === 'jauns' || name === 'labot') faults.push(...await coveredFields(page, where));
      faults.push(...await axeProblems(page, where));
      await shot(page, `layout-${size}-${name}`, { fullPage: true });
    }
    if (viewport.width < 700) {
      // The menu of small screens.
      await page.click('#menu-toggle');
      await page.waitForFunction(() => document.body.classList.contains('menu-open'));
      faults.push(...await axeProblems(page, `${size} menu`));
      await shot(page, `layout-${size}-menu`);
      await page.keyboard.press('Escape');
    }
    assert.deepEqual(page.problems, [], size);
    await page.context().close();
  }
  assert.deepEqual(faults, []);
});

test('dialogs and popups have no serious axe violation', async () => {
  const page = await openApp(browser, server, { hash: 'darbi', viewport: { width: 1440, height: 900 } });
  await page.waitForSelector('#works-table tbody tr[data-id]');
  const faults = [];
  const cases = [
    { name: 'delete confirmation', open: () => page.locator('#works-table tbody tr[data-id] [data-action="delete"]').first().click(), dialog: 'dialog.confirm-dialog' },
    { name: 'worker rename', screen: ['darbinieki', '#workers-body tr[data-name]'], open: () => page.locator('#workers-body [data-action="rename"]').first().click(), dialog: 'dialog.form-dialog' },
    { name: 'catalog group', screen: ['katalogs', '#entries-body tr'], open: () => page.locator('#screen button', { hasText: 'grup' }).first().click(), dialog: 'dialog.form-dialog' },
    { name: 'catalog entry', screen: ['katalogs', '#entries-body tr'], open: () => page.locator('#entries-body [data-action="edit-entry"]').first().click(), dialog: 'dialog.form-dialog' },
    { name: 'restore confirmation', screen: ['dati', '#backups-body tr[data-name]'], open: () => page.locator('#backups-body [data-action="restore"]').first().click(), dialog: 'dialog.confirm-dialog' },
  ];
  for (const { name, screen, open, dialog } of cases) {
    if (screen) await go(page, ...screen);
    await open();
    await page.locator(dialog).waitFor();
    faults.push(...await axeProblems(page, name));
    await shot(page, `dialog-${name.replace(/ /g, '-')}`);
    await page.keyboard.press('Escape');
    await page.locator(dialog).waitFor({ state: 'detached' });
  }

  // The form's popups: the date picker and a suggestion list, and the unsaved-changes question.
  await go(page, 'jauns', '#work-address');
  await page.click('.date-button');
  await page.locator('.date-popup').waitFor();
  faults.push(...await axeProblems(page, 'date picker'));
  await page.keyboard.press('Escape');
  await page.locator('.item-row .item-code').first().fill('EL');
  await page.locator('.suggest-list li').first().waitFor();
  faults.push(...await axeProblems(page, 'catalog suggestions'));
  await page.locator('.item-row .item-code').first().press('Escape');
  await page.click('.nav-row[data-screen="darbi"]');
  await page.locator('dialog.confirm-dialog').waitFor();
  faults.push(...await axeProblems(page, 'unsaved changes'));
  await page.locator('dialog.confirm-dialog [data-role="confirm"]').click();
  await page.waitForSelector('#works-table tbody tr[data-id]');
  assert.deepEqual(faults, []);
  assert.deepEqual(page.problems, []);
  await page.context().close();
});

test('fields have borders of 3:1 contrast, the focus is always visible, the sidebar runs down a long page', async () => {
  const page = await openApp(browser, server, { hash: 'jauns', viewport: { width: 1440, height: 900 } });
  await page.waitForSelector('#work-address');
  const contrast = await page.evaluate(() => {
    const rgb = (text) => text.match(/[\d.]+/g).slice(0, 3).map(Number);
    const lum = ([r, g, b]) => {
      const c = [r, g, b].map((v) => { v /= 255; return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4; });
      return 0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2];
    };
    const input = document.querySelector('#work-address');
    const style = getComputedStyle(input);
    let back = input.parentElement;
    while (back && /rgba\(0, 0, 0, 0\)|transparent/.test(getComputedStyle(back).backgroundColor)) back = back.parentElement;
    const [a, b] = [lum(rgb(style.borderTopColor)), lum(rgb(getComputedStyle(back || document.body).backgroundColor))];
    return (Math.max(a, b) + 0.05) / (Math.min(a, b) + 0.05);
  });
  assert.ok(contrast >= 3, `input border contrast ${contrast.toFixed(2)}:1`);

  // Tabbing through the form: every focused control shows a ring.
  const unseen = [];
  for (let i = 0; i < 25; i += 1) {
    await page.keyboard.press('Tab');
    const seen = await page.evaluate(() => {
      const el = document.activeElement;
      const s = getComputedStyle(el);
      const ring = (s.outlineStyle !== 'none' && parseFloat(s.outlineWidth) > 0) || s.boxShadow !== 'none';
      return { ring, what: `${el.tagName.toLowerCase()}${el.id ? '#' + el.id : ''}.${[...el.classList].join('.')}` };
    });
    // (Past the last control the focus leaves the page for the browser's own.)
    if (!seen.ring && seen.what !== 'body.is-ready') unseen.push(seen.what);
  }
  assert.deepEqual(unseen, []);

  // On the long document the dark sidebar still stands beside the page's end.
  await page.evaluate((id) => { location.hash = `darbs/${id}`; }, workId);
  await page.waitForSelector('#doc-sheet');
  await page.evaluate(() => window.scrollTo(0, document.documentElement.scrollHeight));
  const bottom = await page.evaluate(() => {
    const hit = document.elementFromPoint(20, innerHeight - 5);
    return Boolean(hit && hit.closest('.app-sidebar'));
  });
  assert.equal(bottom, true);

  // On a phone the notice after saving shows its buttons whole.
  await page.setViewportSize({ width: 390, height: 844 });
  await page.evaluate((id) => { location.hash = `labot/${id}`; }, workId);
  await page.waitForSelector('#doc-id');
  await page.click('#save-work');
  const notice = page.locator('.form-messages .notice-ok');
  await notice.waitFor();
  const cut = await notice.evaluate((node) => {
    const box = node.getBoundingClientRect();
    return [...node.querySelectorAll('button')].filter((b) => {
      const r = b.getBoundingClientRect();
      return r.right > box.right + 0.5 || r.left < box.left - 0.5 || b.scrollWidth > b.clientWidth + 1;
    }).map((b) => b.textContent);
  });
  assert.deepEqual(cut, []);
  await shot(page, 'layout-390x844-saved-notice');
  assert.deepEqual(page.problems, []);
  await page.context().close();
});
