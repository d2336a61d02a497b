// The rules the page and the service both check, run on the page's side
// from the one table of cases that tests/api/shared_rules_test.cpp runs on
// the service's side (tests/shared-rules/cases.json).

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { serviceNumber } from '/static/service-number.js';
import { checkWork } from '/static/screens/work-checks.js';
import { typedNumber } from '/static/screens/work-lines.js';
import { ibanForm, ibanVerdict } from '/static/iban.js';

const cases = JSON.parse(readFileSync(new URL('../shared-rules/cases.json', import.meta.url), 'utf8'));

const shown = (text) => JSON.stringify(text);

test('the page sends a typed number in the service\'s form, or refuses it', () => {
  for (const c of cases.numbers) {
    assert.equal(serviceNumber(c.typed), c.sends, `typed ${shown(c.typed)}`);
  }
});

test('the form\'s checks accept exactly the numbers the page sends, and the request carries them', () => {
  const draft = (price) => ({
    address: 'Rīga', date: '05.03.2025', workers: ['Anna'],
    lines: [{ blank: false, code: 'EL.1', qty: '1', price }], expenses: [],
  });
  for (const c of cases.numbers) {
    if (c.typed.trim() === '') continue;  // an empty price is a missing one, not a wrong one
    const refused = checkWork(draft(c.typed)).some((found) => found.part === 'unit_price');
    assert.equal(refused, c.sends === null, `typed ${shown(c.typed)}`);
    if (c.sends !== null) assert.equal(typedNumber(c.typed, ''), c.sends, `typed ${shown(c.typed)}`);
  }
});

test('the page measures an address as the service does', () => {
  for (const c of cases.addresses) {
    const { lead, repeat, times, tail } = c.address;
    const address = lead + repeat.repeat(times) + tail;
    const tooLong = checkWork({ address, date: '', workers: [], lines: [], expenses: [] })
      .some((found) => found.field === 'address' && found.kind === 'wrong');
    assert.equal(!tooLong, c.accepted, `address ${shown(address)} (${c.note || ''})`);
  }
});

test('the page judges an IBAN as the service does, and in the form the service stores', () => {
  for (const c of cases.ibans) {
    assert.equal(ibanVerdict(c.typed), c.verdict, `IBAN ${shown(c.typed)}`);
    if (c.verdict === 'ok') assert.equal(ibanForm(c.typed), c.stored, `IBAN ${shown(c.typed)}`);
  }
});
