#!/usr/bin/env node
// The interface's files on a first load and on a reload, in the real
// browser (Debian's chromium through playwright-core, as the browser tests
// drive it), on an empty register. Counted from the browser's own network
// events: the page's files ("/", "/static/...", "/shared/..."), the bodies
// the server sent for them, the bytes that came over the wire, and the
// connections they took. Goals:
//
//   a reload sends no body of a file that did not change (0 bodies);
//   the first load's files over fewer connections than files (keep-alive),
//   and fewer bytes than the files' own size (gzip).
//
//   KORVO_SERVER_BIN=build-release/korvo/server/korvo-server node bench/reload_bench.mjs
//
// Needs tests/browser's node modules (bash tests/browser/run.sh installs them).

import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const { launchBrowser } = await import(join(here, '..', 'tests', 'browser', 'support', 'harness.js'));
const { startServer } = await import(join(here, 'bench_server.mjs'));

const isPageFile = (url) => { const path = new URL(url).pathname; return path === '/' || path.startsWith('/static/') || path.startsWith('/shared/'); };

// The page files of one navigation, from the DevTools protocol's events.
async function measure(page, session, navigate) {
  const files = new Map();
  const onResponse = (event) => {
    if (!isPageFile(event.response.url)) return;
    files.set(event.requestId, { url: event.response.url, connection: event.response.connectionId, wire: 0, size: 0 });
  };
  // The status as it came over the wire (a revalidated file shows 200 in
  // the response event, 304 here); none for a file from the memory cache.
  const wireStatus = new Map();
  const onExtra = (event) => wireStatus.set(event.requestId, event.statusCode);
  const onData = (event) => { const file = files.get(event.requestId); if (file) file.size += event.dataLength; };
  const onFinished = (event) => { const file = files.get(event.requestId); if (file) file.wire = event.encodedDataLength; };
  session.on('Network.responseReceived', onResponse);
  session.on('Network.responseReceivedExtraInfo', onExtra);
  session.on('Network.dataReceived', onData);
  session.on('Network.loadingFinished', onFinished);
  await navigate();
  await page.waitForSelector('body.is-ready');
  await page.waitForLoadState('networkidle');
  session.off('Network.responseReceived', onResponse);
  session.off('Network.responseReceivedExtraInfo', onExtra);
  session.off('Network.dataReceived', onData);
  session.off('Network.loadingFinished', onFinished);
  for (const [id, file] of files) file.status = wireStatus.get(id) ?? 0;
  const all = [...files.values()];
  return {
    files: all.length,
    bodies: all.filter((f) => f.status === 200).length,
    wire: all.reduce((sum, f) => sum + f.wire, 0),
    size: all.reduce((sum, f) => sum + f.size, 0),
    connections: new Set(all.filter((f) => f.status !== 0).map((f) => f.connection)).size,
  };
}

const verdict = (ratio, goal, atMost = true) => `${ratio.toFixed(2)}x (goal: ${atMost ? 'at most' : 'at least'} ${goal.toFixed(1)}x) ${(atMost ? ratio <= goal : ratio >= goal) ? 'met' : 'NOT MET'}`;

const dataDir = mkdtempSync(join(tmpdir(), 'korvo-reload-'));
const server = await startServer(dataDir);
const browser = await launchBrowser();
try {
  const context = await browser.newContext({ viewport: { width: 1200, height: 700 }, locale: 'lv-LV' });
  const page = await context.newPage();
  const session = await context.newCDPSession(page);
  await session.send('Network.enable');
  const first = await measure(page, session, () => page.goto(server.url + '/'));
  const reload = await measure(page, session, () => page.reload());
  console.log(`first load: ${first.files} files, ${first.bodies} bodies, ${first.connections} connections, ${first.wire} bytes on the wire for ${first.size} bytes of files`);
  console.log(`  connections against files: ${verdict(first.connections / first.files, 1.0)}`);
  console.log(`  bytes on the wire against the files' size: ${verdict(first.wire / first.size, 1.0)}`);
  console.log(`reload: ${reload.files} files, ${reload.bodies} bodies sent, ${reload.wire} bytes on the wire`);
  console.log(`  bodies sent again against the first load's: ${verdict(reload.bodies / first.bodies, 0.0)}`);
} finally {
  await browser.close();
  await server.stop();
  rmSync(dataDir, { recursive: true, force: true });
}
