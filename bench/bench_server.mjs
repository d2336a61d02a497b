// What the browser benchmarks share: korvo-server (KORVO_SERVER_BIN, or the
// build tree's) on a free loopback port over a data folder of its own.
import { spawn } from 'node:child_process';
import { existsSync } from 'node:fs';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import net from 'node:net';

const here = dirname(fileURLToPath(import.meta.url));
const SERVER = process.env.KORVO_SERVER_BIN || join(here, '..', 'build', 'korvo', 'server', 'korvo-server');
if (!existsSync(SERVER)) throw new Error(`no korvo-server at ${SERVER}; set KORVO_SERVER_BIN`);

function freePort() {
  return new Promise((resolve) => {
    const probe = net.createServer();
    probe.listen(0, '127.0.0.1', () => { const { port } = probe.address(); probe.close(() => resolve(port)); });
  });
}

// Starts the server on `dataDir` and waits until "/" answers: its url, the
// time that took (ms) and a stop() that ends it.
export async function startServer(dataDir) {
  const port = await freePort();
  const started = performance.now();
  const child = spawn(SERVER, [], { env: { ...process.env, IZARO_DESKTOP: '1', LOCALAPPDATA: dataDir, KORVO_PORT: String(port) }, stdio: 'ignore' });
  const url = `http://127.0.0.1:${port}`;
  for (;;) {
    try { if ((await fetch(url + '/')).ok) break; } catch { /* not yet */ }
    if (child.exitCode !== null) throw new Error('korvo-server ended early');
    await new Promise((r) => setTimeout(r, 20));
  }
  const ready = performance.now() - started;
  const stop = () => new Promise((resolve) => { child.once('exit', resolve); child.kill('SIGTERM'); });
  return { url, ready, stop };
}
