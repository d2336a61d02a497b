// The page's side of the refusals that name a field: matching a refusal
// against the service's table (refusals.js), loading the table once and
// living without it, and the problem the form shows for a match
// (work-checks.js problemOfRefusal).

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { compileRefusals, matchRefusal, refusalField } from '/static/refusals.js';
import { problemOfRefusal } from '/static/screens/work-checks.js';

// A few entries in the route's shape, with the characters a pattern would misread.
const TABLE = {
  refusals: [
    { text: 'Adrese nedrīkst pārsniegt 80 rakstzīmes.', field: 'address' },
    { text: 'Nederīga skaitliska daudzums {n}.', field: 'items', part: 'quantity' },
    { text: 'Nederīga skaitliska cena {n}.', field: 'items', part: 'unit_price' },
    { text: 'Darba ierakstam #{n} jābūt [code, quantity, unit_price, mechanism].', field: 'items', part: 'shape' },
    { text: 'Darba ieraksta #{n} nosaukums: {detail}', field: 'items', part: 'name' },
    { text: 'Citu izdevumu ieraksta #{n} summa: {detail}', field: 'expenses', part: 'amount' },
    { text: '"base_revision" jābūt veselam skaitlim.', field: 'base_revision' },
    { text: 'Darba koeficients: {detail}', field: 'work_coefficient' },
    { text: 'Bez lauka.' },
    { field: 'notes' },
  ],
};

test('a refusal is matched whole against the table, its number and detail taken out', () => {
  const table = compileRefusals(TABLE);
  const cases = [
    ['Adrese nedrīkst pārsniegt 80 rakstzīmes.', { field: 'address', part: null, n: null, detail: null }],
    ['Nederīga skaitliska cena 12.', { field: 'items', part: 'unit_price', n: 12, detail: null }],
    ['Darba ierakstam #3 jābūt [code, quantity, unit_price, mechanism].', { field: 'items', part: 'shape', n: 3, detail: null }],
    ['Citu izdevumu ieraksta #2 summa: jābūt skaitlim\nar punktu.', { field: 'expenses', part: 'amount', n: 2, detail: 'jābūt skaitlim\nar punktu.' }],
    ['"base_revision" jābūt veselam skaitlim.', { field: 'base_revision', part: null, n: null, detail: null }],
    // Not the whole text, a number that is no digits, a text the pattern's own characters would match.
    ['Adrese nedrīkst pārsniegt 80 rakstzīmes. Vēl kas.', null],
    ['Nederīga skaitliska cena x.', null],
    ['Nederīga skaitliska cena 1x', null],
    ['Darba ierakstam #3 jābūt c.', null],
    ['Bez lauka.', null],
    ['', null],
  ];
  for (const [text, expected] of cases) assert.deepEqual(matchRefusal(table, text), expected, text);
  assert.deepEqual(compileRefusals({}), []);
  assert.deepEqual(compileRefusals(null), []);
});

test('the form words a refusal at its field, counting the lines the service was sent', () => {
  const table = compileRefusals(TABLE);
  // The form's lines 0 and 2 were sent (line 1 was blank), and its expense 1.
  const sent = { sentLines: [0, 2], sentExpenses: [1] };
  const problemOf = (text) => problemOfRefusal(matchRefusal(table, text), text, sent);
  const cases = [
    ['Adrese nedrīkst pārsniegt 80 rakstzīmes.', { field: 'address', message: 'Adrese nedrīkst pārsniegt 80 rakstzīmes.' }],
    ['Nederīga skaitliska cena 2.', { field: 'items', line: 2, part: 'unit_price', message: 'Cena nav skaitlis.', summary: 'Pakalpojumu 2. rinda: cena nav skaitlis.' }],
    ['Nederīga skaitliska daudzums 1.', { field: 'items', line: 0, part: 'quantity', message: 'Daudzums nav skaitlis.', summary: 'Pakalpojumu 1. rinda: daudzums nav skaitlis.' }],
    ['Darba ieraksta #2 nosaukums: jābūt tekstam vai skaitlim.', { field: 'items', line: 2, part: 'name', message: 'Darba ieraksta #2 nosaukums: jābūt tekstam vai skaitlim.' }],
    ['Citu izdevumu ieraksta #1 summa: jābūt skaitlim.', { field: 'expenses', line: 1, part: 'amount', message: 'Summa nav skaitlis.', summary: 'Citu izdevumu 1. rinda: summa nav skaitlis.' }],
    ['Darba koeficients: jābūt skaitlim.', { field: 'work_coefficient', message: 'Darba koeficients nav skaitlis.' }],
  ];
  for (const [text, expected] of cases) {
    const found = problemOf(text);
    const shown = Object.fromEntries(Object.keys(expected).map((key) => [key, found?.[key]]));
    assert.deepEqual(shown, expected, text);
  }
  // A conflict of revisions, a refusal the table does not name.
  assert.equal(problemOf('"base_revision" jābūt veselam skaitlim.'), null);
  assert.equal(problemOf('Jānorāda adrese, datums, vismaz viens darbinieks un viens darbs.'), null);
});

test('the table is loaded once; without it a refusal names no field, and the next refusal tries again', async () => {
  const asked = [];
  let answer = () => Promise.reject(new TypeError('Failed to fetch'));
  globalThis.fetch = (path) => {
    asked.push(path);
    return answer();
  };
  const text = 'Nederīga skaitliska cena 1.';
  assert.equal(await refusalField(text), null);
  answer = () => Promise.resolve(new Response(JSON.stringify(TABLE), { status: 200 }));
  assert.deepEqual(await refusalField(text), { field: 'items', part: 'unit_price', n: 1, detail: null });
  assert.deepEqual(await refusalField('Adrese nedrīkst pārsniegt 80 rakstzīmes.'), { field: 'address', part: null, n: null, detail: null });
  assert.deepEqual(asked, ['/api/refusals', '/api/refusals']);
});
