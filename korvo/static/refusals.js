// The field a refusal of the service is about. The service publishes its
// own table of the refusal texts that name a field of a work record (GET
// /api/refusals), made from the texts it words its refusals with; the page
// matches a refusal against that table and never keeps copies of the texts.
//
// An entry is { text, field, part? }: `text` is a whole refusal in which
// "{n}" stands for a number (digits) and "{detail}" for any text to the end;
// `part` names the part of an entry of a list (items, expenses).

import { api } from './api.js';

/**
 * The entries of `answer` ({ refusals: [...] }) made ready for matching, in
 * their order; entries without a text or a field are left out.
 */
export function compileRefusals(answer) {
  const entries = Array.isArray(answer?.refusals) ? answer.refusals : [];
  return entries
    .filter((entry) => typeof entry?.text === 'string' && typeof entry.field === 'string')
    .map((entry) => {
      const slots = [];
      const source = entry.text.split(/(\{n\}|\{detail\})/).map((piece) => {
        if (piece === '{n}') { slots.push('n'); return '(\\d+)'; }
        if (piece === '{detail}') { slots.push('detail'); return '([\\s\\S]*)'; }
        return piece.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
      }).join('');
      return { pattern: new RegExp(`^${source}$`), slots, field: entry.field, part: typeof entry.part === 'string' ? entry.part : null };
    });
}

/**
 * The first entry of `table` (from compileRefusals) that `text` is, as
 * { field, part, n, detail }: `n` the number of "{n}" (null without one),
 * `detail` the text of "{detail}" (null without one). Null when none is.
 */
export function matchRefusal(table, text) {
  const message = String(text ?? '');
  for (const entry of table) {
    const found = entry.pattern.exec(message);
    if (!found) continue;
    const values = { n: null, detail: null };
    entry.slots.forEach((slot, i) => { values[slot] = slot === 'n' ? Number(found[i + 1]) : found[i + 1]; });
    return { field: entry.field, part: entry.part, ...values };
  }
  return null;
}

let loaded = null;   // the promise of the table, once a load has succeeded or is in flight

/**
 * The table of the service, loaded at the first call. A failed load gives
 * an empty table (the refusal is then shown without its field) and is tried
 * again at the next call.
 */
export function refusalTable() {
  if (!loaded) {
    const mine = api.get('/api/refusals').then(compileRefusals);
    loaded = mine;
    mine.catch(() => { if (loaded === mine) loaded = null; });
  }
  return loaded.catch(() => []);
}

/** What refusal `text` names (see matchRefusal), or null; loads the table when needed. */
export async function refusalField(text) {
  return matchRefusal(await refusalTable(), text);
}
