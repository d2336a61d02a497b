// Test harness of the browser tests: a real korvo-server on a free loopback
// port with its own temporary data directory, Debian's chromium driven by
// playwright-core, a small API client for setting up data, and screenshots
// into tests/browser/output/.

import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, rmSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import net from 'node:net';
import { chromium } from 'playwright-core';
import { countWorkUnderWay } from './settled.js';

const here = dirname(fileURLToPath(import.meta.url));
export const OUTPUT_DIR = join(here, '..', 'output');

const CHROMIUM_ARGS = ['--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync'];

function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.unref();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

function serverBinary() {
  const bin = process.env.KORVO_SERVER_BIN;
  if (!bin) throw new Error('KORVO_SERVER_BIN must name the korvo-server program');
  if (!existsSync(bin)) throw new Error(`KORVO_SERVER_BIN does not exist: ${bin}`);
  return bin;
}

function chromiumPath() {
  if (process.env.CHROMIUM_BIN) return process.env.CHROMIUM_BIN;
  for (const name of ['chromium', 'chromium-browser']) {
    try {
      return execFileSync('which', [name], { encoding: 'utf8' }).trim();
    } catch { /* try the next name */ }
  }
  throw new Error('chromium was not found on PATH');
}

/**
 * Starts korvo-server on a free port with a fresh data directory. Resolves
 * with { url, port, dataDir, api, stop } once GET / answers 200.
 */
export async function startServer() {
  const port = await freePort();
  const dataDir = mkdtempSync(join(tmpdir(), 'korvo-browser-'));
  const child = spawn(serverBinary(), [], {
    env: { ...process.env, IZARO_DESKTOP: '1', LOCALAPPDATA: dataDir, KORVO_PORT: String(port) },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let output = '';
  child.stdout.on('data', (d) => { output += d; });
  child.stderr.on('data', (d) => { output += d; });
  const url = `http://127.0.0.1:${port}`;
  const deadline = Date.now() + 20000;
  for (;;) {
    if (child.exitCode !== null) throw new Error(`korvo-server ended early: ${output}`);
    try {
      const res = await fetch(url + '/');
      if (res.status === 200) break;
    } catch { /* not listening yet */ }
    if (Date.now() > deadline) {
      child.kill('SIGKILL');
      throw new Error(`korvo-server did not answer: ${output}`);
    }
    await new Promise((r) => setTimeout(r, 100));
  }

  async function api(method, path, body) {
    const init = { method, headers: {} };
    if (body !== undefined) {
      init.body = typeof body === 'string' ? body : JSON.stringify(body);
      init.headers['Content-Type'] = 'application/json';
    }
    const res = await fetch(url + path, init);
    const text = await res.text();
    let json = null;
    try { json = JSON.parse(text); } catch { json = null; }
    if (!res.ok) throw new Error(`${method} ${path} -> ${res.status} ${text}`);
    return json;
  }

  async function stop() {
    if (child.exitCode === null) {
      child.kill('SIGTERM');
      await new Promise((resolve) => {
        const timer = setTimeout(() => { child.kill('SIGKILL'); resolve(); }, 3000);
        child.once('exit', () => { clearTimeout(timer); resolve(); });
      });
    }
    rmSync(dataDir, { recursive: true, force: true });
  }

  return { url, port, dataDir, api, stop, output: () => output };
}

/** Launches headless chromium from PATH; never downloads a browser. */
export function launchBrowser() {
  return chromium.launch({ executablePath: chromiumPath(), headless: true, args: CHROMIUM_ARGS });
}

/**
 * Opens the interface in a new page of its own context and waits until the
 * start-up state is loaded. Page errors and console errors are collected in
 * page.problems for the test to check.
 */
export async function openApp(browser, server, { hash = '', viewport = { width: 1200, height: 700 }, initScript = null } = {}) {
  const context = await browser.newContext({ viewport, acceptDownloads: true, locale: 'lv-LV' });
  await context.addInitScript(countWorkUnderWay);
  if (initScript) await context.addInitScript(initScript);
  const page = await context.newPage();
  page.problems = [];
  page.on('pageerror', (err) => page.problems.push(`pageerror: ${err.message}`));
  page.on('console', (msg) => {
    // Refusals the page shows on purpose arrive as failed requests; only
    // script errors count as problems.
    if (msg.type() === 'error' && !/Failed to load resource/.test(msg.text())) page.problems.push(`console: ${msg.text()}`);
  });
  await page.goto(server.url + '/' + (hash ? '#' + hash : ''));
  await page.waitForSelector('body.is-ready');
  return page;
}

/** Saves a screenshot of the page as output/<name>.png. */
export async function shot(page, name, { fullPage = false } = {}) {
  mkdirSync(OUTPUT_DIR, { recursive: true });
  await page.screenshot({ path: join(OUTPUT_DIR, `${name}.png`), fullPage });
}

/** The text of a shown amount with its no-break spaces made ordinary. */
export function plain(text) {
  return String(text ?? '').replace(/\u00a0/g, ' ').trim();
}

/** An amount as the page shows it: 110.44 -> "110,44 €". */
export function money(value) {
  const [whole, frac] = Math.abs(value).toFixed(2).split('.');
  const grouped = whole.replace(/\B(?=(\d{3})+(?!\d))/g, ' ');
  return `${value < 0 ? '-' : ''}${grouped},${frac} €`;
}

/** Sets up the catalog of the calculation's first worked example: EL.1 at 12.34 and SA.2 at 7.5. */
export async function seedCatalog(server) {
  const el = await server.api('POST', '/api/catalog_groups', { name: 'Elektrība', prefix: 'EL' });
  const sa = await server.api('POST', '/api/catalog_groups', { name: 'Santehnika', prefix: 'SA' });
  const el1 = await server.api('POST', '/api/catalog', { group_id: el.id, name: 'Kabeļa ievilkšana', unit: 'm', price: '12.34' });
  const sa1 = await server.api('POST', '/api/catalog', { group_id: sa.id, name: 'Caurules nomaiņa', unit: 'gab.', price: '20' });
  const sa2 = await server.api('POST', '/api/catalog', { group_id: sa.id, name: 'Santehniķa darbs', unit: 'h', price: '7,5' });
  return { el, sa, el1, sa1, sa2 };
}
