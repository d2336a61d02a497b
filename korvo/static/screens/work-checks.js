// The page's own checks of a work record before it is sent, told in the
// words of the form's fields, and the values a firm would hardly mean (a
// negative price, say), which are saved only after the user confirms them.
// Pure functions over the typed texts, so the form can run them on every
// change; the service checks the same record again by its own rules.

import { codePointLength, formatDecimalInput, parseDecimal } from '/shared/office-text.js';
import { parseDate } from '/shared/office-date-picker.js';

export const ADDRESS_MAX = 80;

const DATE_SHAPE = /^\s*(\d{1,2}\.\d{1,2}\.\d{4}|\d{4}-\d{2}-\d{2})\s*$/;

/**
 * A problem: { field, line?, part?, kind, message, summary }. `field` is one
 * of address, date, workers, items, work_coefficient, transport_coefficient,
 * transport_price, expenses; `line` (0-based, among all lines of the form)
 * and `part` (code, qty, price, amount) point into the lines. `kind` is
 * "missing" for a value not given yet and "wrong" for one given wrongly.
 * `message` is shown at the field, `summary` in the list of problems beside
 * the form.
 */
function problem(field, message, extra = {}) {
  return { field, kind: 'wrong', message, summary: extra.summary || message, ...extra };
}

function numberProblem(field, text, { required, what, example, line, part, lineLabel }) {
  const trimmed = String(text ?? '').trim();
  if (trimmed === '') {
    if (!required) return null;
    const message = `Ievadi ${what.accusative}.`;
    return problem(field, message, { kind: 'missing', line, part, summary: `${lineLabel}: ievadi ${what.accusative}.` });
  }
  if (parseDecimal(trimmed) !== null) return null;
  const message = `${what.nominative} nav skaitlis; raksti, piemēram, ${example}.`;
  return problem(field, message, { line, part, summary: lineLabel ? `${lineLabel}: ${what.nominative.toLowerCase()} „${trimmed}” nav skaitlis.` : message });
}

/**
 * Checks `draft` = { address, date, workers: [names], lines: [{ blank, code,
 * qty, price }], expenses: [{ blank, amount }], workCoefficient,
 * transportCoefficient, transportPrice } (texts as typed). Returns the
 * problems in the order of the form, an empty array when there is none.
 */
export function checkWork(draft) {
  const problems = [];
  const address = String(draft.address ?? '').trim();
  if (address === '') problems.push(problem('address', 'Ievadi adresi, kur darbs veikts.', { kind: 'missing' }));
  else if (codePointLength(address) > ADDRESS_MAX) problems.push(problem('address', `Adrese nedrīkst pārsniegt ${ADDRESS_MAX} rakstzīmes.`));

  const date = String(draft.date ?? '').trim();
  if (date === '') problems.push(problem('date', 'Ievadi darba datumu, piemēram, 05.03.2025.', { kind: 'missing' }));
  else if (parseDate(date) === null) {
    problems.push(problem('date', DATE_SHAPE.test(date)
      ? `Šāda datuma kalendārā nav: ${date}.`
      : 'Darba datumam jābūt DD.MM.GGGG formātā, piemēram, 05.03.2025.'));
  }

  if (!draft.workers.length) problems.push(problem('workers', 'Pievieno vismaz vienu darbinieku.', { kind: 'missing' }));

  const lines = draft.lines.map((line, index) => ({ ...line, index })).filter((line) => !line.blank);
  if (!lines.length) {
    problems.push(problem('items', 'Pievieno vismaz vienu pakalpojumu: ieraksti kodu vai nosaukumu un izvēlies no kataloga.', { kind: 'missing', line: 0, part: 'code', summary: 'Pievieno vismaz vienu pakalpojumu.' }));
  }
  lines.forEach((line, position) => {
    const lineLabel = `Pakalpojumu ${position + 1}. rinda`;
    if (String(line.code ?? '').trim() === '') {
      problems.push(problem('items', 'Ievadi kodu vai izvēlies pakalpojumu no kataloga.', { kind: 'missing', line: line.index, part: 'code', summary: `${lineLabel}: nav koda.` }));
    }
    const qty = numberProblem('items', line.qty, { required: true, what: { nominative: 'Daudzums', accusative: 'daudzumu' }, example: '2 vai 2,5', line: line.index, part: 'qty', lineLabel });
    if (qty) problems.push(qty);
    const price = numberProblem('items', line.price, { required: true, what: { nominative: 'Cena', accusative: 'cenu' }, example: '14,90', line: line.index, part: 'price', lineLabel });
    if (price) problems.push(price);
  });

  draft.expenses.forEach((expense, index) => {
    if (expense.blank) return;
    const amount = numberProblem('expenses', expense.amount, { required: false, what: { nominative: 'Summa', accusative: 'summu' }, example: '12,50', line: index, part: 'amount', lineLabel: `Citu izdevumu ${index + 1}. rinda` });
    if (amount) problems.push(amount);
  });

  const single = [
    ['work_coefficient', draft.workCoefficient, 'Darba koeficients', '1 vai 1,2'],
    ['transport_coefficient', draft.transportCoefficient, 'Transporta koeficients', '1 vai 0,5'],
    ['transport_price', draft.transportPrice, 'Transporta cena', '15 vai 15,50'],
  ];
  for (const [field, text, label, example] of single) {
    const found = numberProblem(field, text, { required: false, what: { nominative: label }, example });
    if (found) problems.push(found);
  }
  return problems;
}

/** True when a problem keeps the calculation from giving totals: a number of a line, an expense, a coefficient or the transport price. */
export function blocksCalculation(found) {
  return (found.field === 'items' && (found.part === 'qty' || found.part === 'price'))
    || found.field === 'expenses' || found.field.endsWith('_coefficient') || found.field === 'transport_price';
}

/**
 * The values of `draft` that a firm would hardly mean: a negative quantity,
 * price, expense or transport price, a negative coefficient. Returns
 * [{ field, line?, part?, text }] with `text` a sentence for the
 * confirmation; empty when there is none.
 */
export function unusualValues(draft) {
  const found = [];
  const negative = (text) => {
    const n = parseDecimal(String(text ?? '').trim());
    return n !== null && n < 0 ? n : null;
  };
  let position = 0;
  draft.lines.forEach((line, index) => {
    if (line.blank) return;
    position += 1;
    const qty = negative(line.qty);
    if (qty !== null) found.push({ field: 'items', line: index, part: 'qty', text: `Pakalpojumu ${position}. rindas daudzums ir negatīvs: ${formatDecimalInput(qty)}.` });
    const price = negative(line.price);
    if (price !== null) found.push({ field: 'items', line: index, part: 'price', text: `Pakalpojumu ${position}. rindas cena ir negatīva: ${formatDecimalInput(price)} €.` });
  });
  draft.expenses.forEach((expense, index) => {
    const amount = expense.blank ? null : negative(expense.amount);
    if (amount !== null) found.push({ field: 'expenses', line: index, part: 'amount', text: `Citu izdevumu ${index + 1}. rindas summa ir negatīva: ${formatDecimalInput(amount)} €.` });
  });
  const single = [
    ['work_coefficient', draft.workCoefficient, 'Darba koeficients ir negatīvs'],
    ['transport_coefficient', draft.transportCoefficient, 'Transporta koeficients ir negatīvs'],
    ['transport_price', draft.transportPrice, 'Transporta cena ir negatīva'],
  ];
  for (const [field, text, words] of single) {
    const n = negative(text);
    if (n !== null) found.push({ field, text: `${words}: ${formatDecimalInput(n)}.` });
  }
  return found;
}

/** A rate that a firm would hardly mean: outside 0–100 %. Returns a sentence, or "" when the rate is usual. */
export function unusualRate(label, text) {
  const n = parseDecimal(String(text ?? '').trim());
  if (n === null || (n >= 0 && n <= 100)) return '';
  return `${label} ir ${formatDecimalInput(n)} % — ārpus 0–100 %.`;
}

/**
 * The field a refusal of the service is about, as a problem of checkWork's
 * shape, or null when the refusal names no field the page knows. The
 * service counts only the lines it was sent, from 1: `sentLines` and
 * `sentExpenses` give the form's index of each.
 */
export function problemOfRefusal(text, { sentLines = [], sentExpenses = [] } = {}) {
  const message = String(text ?? '');
  let m;
  if (/^Adrese nedrīkst pārsniegt/.test(message)) return problem('address', message);
  if (/^Darba datumam jābūt/.test(message)) return problem('date', 'Darba datumam jābūt DD.MM.GGGG formātā, piemēram, 05.03.2025.');
  if ((m = /^Nederīga skaitliska (daudzums|cena) (\d+)\./.exec(message))) {
    const part = m[1] === 'daudzums' ? 'qty' : 'price';
    const word = part === 'qty' ? 'Daudzums' : 'Cena';
    return problem('items', `${word} nav skaitlis.`, { line: sentLines[Number(m[2]) - 1], part, summary: `Pakalpojumu ${m[2]}. rinda: ${word.toLowerCase()} nav skaitlis.` });
  }
  if ((m = /^Darba ierakstam #(\d+) trūkst koda\./.exec(message))) {
    return problem('items', 'Ievadi kodu vai izvēlies pakalpojumu no kataloga.', { line: sentLines[Number(m[1]) - 1], part: 'code', summary: `Pakalpojumu ${m[1]}. rinda: nav koda.` });
  }
  if ((m = /^Citu izdevumu ierakst\S* #(\d+)/.exec(message))) {
    return problem('expenses', 'Pārbaudi šo izdevumu rindu.', { line: sentExpenses[Number(m[1]) - 1], part: 'amount', summary: `Citu izdevumu ${m[1]}. rinda: ${message}` });
  }
  return null;
}
