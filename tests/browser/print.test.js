// The document on paper, as the browser prints it to PDF. A long record:
// three A4 pages, each with its margins free of print, the lines' header
// row and "Lapa n no 3" with the document ID; the totals, the signatures and
// the footer together on one page; and the QR code readable by zbarimg from
// the pages rendered at 150 dpi (pdftoppm), the resolution of an ordinary
// office print. Records of one to five lines, with and without a customer
// and signatures: one page each, its text as typed (no ligatures), a price
// finer than a cent shown as given with the note on rounding.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync, copyFileSync, mkdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { inflateSync } from 'node:zlib';
import { startServer, launchBrowser, openApp, OUTPUT_DIR } from './support/harness.js';

let server;
let browser;
let work;
let dir;

const LINES = 64;
const DPI = 150;
const mmToPx = (mm) => Math.floor((mm / 25.4) * DPI);

before(async () => {
  server = await startServer();
  await server.api('POST', '/api/profile', { name: 'Ilze Kalniņa' });
  const items = Array.from({ length: LINES }, (_, i) => ({
    code: `L.${i + 1}`, name: `Darba pozīcija numur ${i + 1}`, unit: 'h', quantity: (i % 5) + 1, unit_price: 10 + i,
  }));
  work = await server.api('POST', '/api/works', {
    address: 'Rīga, Brīvības iela 100', date: '2025-04-14', workers: ['Jānis Bērziņš', 'Anna Ozola'],
    items, expenses: [{ description: 'Materiāli', amount: 25 }], notes: 'Garš dokuments drukai.',
  });
  work = { ...work, ...(await server.api('GET', `/api/works/${work.id}`)) };
  dir = mkdtempSync(join(tmpdir(), 'korvo-print-'));
  browser = await launchBrowser();
});

after(async () => {
  if (browser) await browser.close();
  if (server) await server.stop();
  if (dir) rmSync(dir, { recursive: true, force: true });
});

/** A binary PGM (P5) file as { width, height, at(x, y) -> 0..255 }. */
function readPgm(file) {
  const data = readFileSync(file);
  const header = [];
  let pos = 0;
  while (header.length < 4) {
    while (/\s/.test(String.fromCharCode(data[pos]))) pos += 1;
    if (data[pos] === 0x23) { while (data[pos] !== 0x0a) pos += 1; continue; }
    let token = '';
    while (!/\s/.test(String.fromCharCode(data[pos]))) token += String.fromCharCode(data[pos++]);
    header.push(token);
  }
  pos += 1;
  const [magic, width, height] = [header[0], Number(header[1]), Number(header[2])];
  assert.equal(magic, 'P5');
  return { width, height, at: (x, y) => data[pos + y * width + x] };
}

/** True when every pixel of the rectangle is white (or nearly). */
function blank(image, x0, y0, x1, y1) {
  for (let y = y0; y < y1; y += 1) for (let x = x0; x < x1; x += 1) if (image.at(x, y) < 245) return false;
  return true;
}

test('a long document prints on pages with margins, header rows, page numbers, totals and a readable QR code', async () => {
  const page = await openApp(browser, server, { hash: `darbs/${work.id}` });
  await page.waitForFunction(() => {
    const img = document.querySelector('#doc-qr');
    return img && img.complete && img.naturalWidth > 0;
  });
  const pdf = join(dir, 'document.pdf');
  writeFileSync(pdf, await page.pdf({ preferCSSPageSize: true, printBackground: true }));
  mkdirSync(OUTPUT_DIR, { recursive: true });
  copyFileSync(pdf, join(OUTPUT_DIR, 'print-long-document.pdf'));

  const pages = Number(/Pages:\s+(\d+)/.exec(execFileSync('pdfinfo', [pdf], { encoding: 'utf8' }))[1]);
  assert.ok(pages >= 3, `${pages} pages`);
  const texts = [];
  for (let n = 1; n <= pages; n += 1) {
    texts.push(execFileSync('pdftotext', ['-layout', '-f', String(n), '-l', String(n), pdf, '-'], { encoding: 'utf8' }));
  }
  texts.forEach((text, i) => {
    assert.match(text, new RegExp(`Lapa ${i + 1} no ${pages}`), `page ${i + 1}`);
    assert.ok(text.includes(work.document_id), `page ${i + 1}: the document ID`);
    // The lines' header row stands on every page that has lines.
    if (/Darba pozīcija numur/.test(text)) assert.match(text, /Nr\.\s+Kods\s+Pakalpojums/, `page ${i + 1}: header row`);
  });
  // No page holds the footer line alone.
  for (const [i, text] of texts.entries()) {
    const own = text.split('\n').filter((line) => line.trim() && !/Lapa \d+ no \d+/.test(line));
    assert.ok(own.length > 1, `page ${i + 1} holds only ${JSON.stringify(own)}`);
  }
  // The totals, the signatures and the footer stand on one page, on the last
  // lines' page or the next one: the signatures never without the amounts.
  const last = texts.findIndex((text) => text.includes(`Darba pozīcija numur ${LINES}`));
  const totals = texts.findIndex((text) => text.includes('Kopā ar PVN'));
  assert.ok(totals === last || totals === last + 1, `the totals on page ${totals + 1}, the last line on page ${last + 1}`);
  assert.equal(texts.findIndex((text) => /Paraksti/i.test(text)), totals, 'the signatures on the totals\' page');
  assert.equal(texts.findIndex((text) => text.includes('Izveidots')), totals, 'the footer on the totals\' page');
  assert.equal(totals, pages - 1, 'nothing after the closing block');
  // Whole-cent prices need no note on rounding.
  assert.ok(!texts.some((text) => text.includes('noapaļotas līdz centiem')), 'no note on rounding');

  // Every page keeps its margins free: 14 mm above, 13 mm at the sides (less a millimetre for antialiasing).
  execFileSync('pdftoppm', ['-r', String(DPI), '-gray', pdf, join(dir, 'page')]);
  const images = readdirSync(dir).filter((name) => /^page-\d+\.pgm$/.test(name)).sort();
  assert.equal(images.length, pages);
  for (const name of images) {
    const image = readPgm(join(dir, name));
    const top = mmToPx(13);
    const side = mmToPx(12);
    assert.ok(blank(image, 0, 0, image.width, top), `${name}: top margin`);
    assert.ok(blank(image, 0, 0, side, image.height), `${name}: left margin`);
    assert.ok(blank(image, image.width - side, 0, image.width, image.height), `${name}: right margin`);
    assert.equal(blank(image, side, top, image.width - side, image.height - mmToPx(20)), false, `${name}: has print`);
  }

  // The QR code reads back from the 150 dpi pages as the record's own payload.
  const decoded = images.flatMap((name) => {
    try {
      return execFileSync('zbarimg', ['--quiet', '--raw', '-Sdisable', '-Sqrcode.enable', join(dir, name)], { encoding: 'utf8' }).split('\n').filter(Boolean);
    } catch {
      return [];
    }
  });
  assert.equal(decoded.length, 1, `QR codes read: ${decoded.length}`);
  // "KV1:" and the record as JSON, deflated, in base64url.
  const [, packed] = /^KV1:([A-Za-z0-9_-]+)$/.exec(decoded[0]) || [];
  assert.ok(packed, decoded[0]);
  const payload = JSON.parse(inflateSync(Buffer.from(packed, 'base64url')).toString('utf8'));
  assert.deepEqual(payload.slice(0, 4), [work.document_id, work.revision, work.work_date, work.address]);
  assert.deepEqual(payload[5].map((line) => line[0]), work.items.map((item) => item.code));
  assert.deepEqual(page.problems, []);
  await page.context().close();
});

/** The records of the short-document cases: with or without a customer and signatures, 1 to 5 lines. */
async function shortRecords() {
  await server.api('PUT', '/api/firm', {
    firm_name: 'SIA Labie Darbi', firm_reg_number: '40003123456', firm_vat_number: 'LV40003123456',
    firm_address: 'Rīga, Skolas iela 3', firm_phone: '+371 20000000', firm_email: 'birojs@labie.lv',
  });
  const customer = await server.api('POST', '/api/customers', {
    name: 'SIA Koks', reg_number: '40003999999', address: 'Cēsis, Pils iela 1', email: 'koks@example.lv', phone: '+37129999999',
  });
  const stroke = { width: 400, height: 150, strokes: [[[10, 10], [100, 100], [200, 50]]] };
  const records = [];
  for (const withCustomer of [false, true]) {
    for (const signed of [false, true]) {
      for (let lines = 1; lines <= 5; lines += 1) {
        const items = Array.from({ length: lines }, (_, i) => ({
          code: `EL.${i + 1}`, name: `Kabeļa izbūve ${i + 1}`, unit: 'm', quantity: 1, unit_price: i === 0 ? 10.005 : 12.5,
        }));
        const work = await server.api('POST', '/api/works', {
          address: 'Rīga, Brīvības iela 1', date: '2025-03-05', workers: ['Anna Ozoliņa'], items,
          expenses: [{ description: 'Materiāli', amount: 5 }], notes: 'Darbs pabeigts.', work_coefficient: 1.2,
        });
        if (withCustomer) await server.api('PUT', `/api/works/${work.id}/customer`, { customer_id: customer.id });
        if (signed) {
          await server.api('POST', `/api/works/${work.id}/signatures`, { role: 'customer', signer_name: 'Jānis Koks', ...stroke });
          await server.api('POST', `/api/works/${work.id}/signatures`, { role: 'firm', signer_name: 'Ilze Kalniņa', ...stroke });
        }
        records.push({ id: work.id, label: `customer ${withCustomer}, signed ${signed}, ${lines} lines` });
      }
    }
  }
  return records;
}

test('a record of one to five lines prints on one page, with or without its customer and signatures', async () => {
  const records = await shortRecords();
  const page = await openApp(browser, server, { hash: `darbs/${records[0].id}` });
  for (const record of records) {
    await page.evaluate((id) => { location.hash = `#darbs/${id}`; }, record.id);
    await page.waitForFunction((id) => {
      const img = document.querySelector('#doc-qr');
      return location.hash === `#darbs/${id}` && document.querySelector('.sign-lines') && img && img.complete && img.naturalWidth > 0;
    }, record.id);
    const pdf = join(dir, `short-${record.id}.pdf`);
    writeFileSync(pdf, await page.pdf({ preferCSSPageSize: true, printBackground: true }));
    const pages = Number(/Pages:\s+(\d+)/.exec(execFileSync('pdfinfo', [pdf], { encoding: 'utf8' }))[1]);
    assert.equal(pages, 1, record.label);
    const text = execFileSync('pdftotext', [pdf, '-'], { encoding: 'utf8' });
    assert.match(text, /Lapa 1 no 1/, record.label);
    assert.match(text, /Darba koeficienta piemaksa/, `${record.label}: the text as typed, without ligatures`);
    assert.match(text, /10,005\s€/, `${record.label}: the price as given`);
    assert.match(text, /rindu summas un kopsummas noapaļotas līdz centiem/, `${record.label}: the note on rounding`);
  }
  assert.deepEqual(page.problems, []);
  await page.context().close();
});
