// Measures what the interface loads for everyday actions on a register of
// 1,000 work records: the API requests of each action and the bytes of their
// answers. Not a test: it prints a table.
//
//   KORVO_SERVER_BIN=/path/to/korvo-server node measure-requests.js [records]

import { startServer, launchBrowser, openApp, seedCatalog } from './support/harness.js';
import { requestsDuring } from './support/requests.js';
import { seedWorks } from './support/seed.js';

const count = Number(process.argv[2] || 1000);

async function go(page, hash, selector) {
  await page.evaluate((h) => { location.hash = h; }, hash);
  await page.waitForSelector(selector);
}

// The measured actions, in order; each starts where the one before ended.
const ACTIONS = [
  { name: 'open a record in the form', step: (page, id) => go(page, `labot/${id}`, '#doc-id') },
  { name: 'open a record document', step: (page, id) => go(page, `darbs/${id}`, '#doc-sheet') },
  { name: 'open the empty form', step: (page) => go(page, 'jauns', '#work-address') },
  { name: 'open the workers screen', step: (page) => go(page, 'darbinieki', '#workers-body tr') },
  {
    name: 'save a worker',
    step: async (page) => {
      await page.fill('#new-worker-name', `Mērījums ${Date.now()}`);
      await page.press('#new-worker-name', 'Enter');
      await page.locator('.toast', { hasText: 'pievienots' }).waitFor();
    },
  },
  { name: 'open the objects screen', step: (page) => go(page, 'objekti', '#objects-body tr') },
  {
    name: 'add an object',
    step: async (page) => {
      await page.fill('#new-object-name', `Mērījuma iela ${Date.now()}`);
      await page.press('#new-object-name', 'Enter');
      await page.locator('.toast', { hasText: 'pievienots' }).waitFor();
    },
  },
  { name: 'open the settings screen', step: (page) => go(page, 'iestatijumi', '#save-settings') },
  {
    name: 'save the rates',
    step: async (page) => {
      await page.click('#save-settings');
      await page.locator('.settings-messages .notice-ok').waitFor();
    },
  },
];

const server = await startServer();
const browser = await launchBrowser();
try {
  await seedCatalog(server);
  await server.api('POST', '/api/profile', { name: 'Ilze Kalniņa' });
  const works = await seedWorks(server, count);
  const id = works[Math.floor(count / 2)].id;
  const page = await openApp(browser, server, { hash: 'darbi' });
  await page.waitForSelector('#works-table tbody tr[data-id]');
  console.log(`${count} records; record ${id}`);
  for (const { name, step } of ACTIONS) {
    const requests = await requestsDuring(page, () => step(page, id));
    const bytes = requests.reduce((sum, r) => sum + r.bytes, 0);
    console.log(`\n${name}: ${requests.length} requests, ${bytes} bytes`);
    for (const r of requests) console.log(`  ${r.request.padEnd(40)} ${String(r.bytes).padStart(9)}`);
  }
} finally {
  await browser.close();
  await server.stop();
}
