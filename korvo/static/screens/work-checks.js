// The page's own checks of a work record before it is sent, told in the
// words of the form's fields, and the values a firm would hardly mean (a
// negative price, say), which are saved only after the user confirms them.
// Pure functions over the typed texts, so the form can run them on every
// change; the service checks the same record again by its own rules.

import { codePointLength, formatDecimalInput } from '/shared/office-text.js';
import { parseDate } from '/shared/office-date-picker.js';
import { serviceNumber, typedValue } from '../service-number.js';
import { storedName } from '../stored-text.js';
import { userText } from '../user-text.js';

export const ADDRESS_MAX = 80;

const DATE_SHAPE = /^\s*(\d{1,2}\.\d{1,2}\.\d{4}|\d{4}-\d{2}-\d{2})\s*$/;

/**
 * A problem: { field, line?, part?, kind, message, summary }. `field` is one
 * of address, date, workers, items, expenses, notes, work_coefficient,
 * transport_coefficient, transport_price; `line` (0-based, among all lines
 * of the form) and `part` (the request's key: code, quantity, unit_price,
 * amount ...) point into the lines. `kind` is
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
  if (serviceNumber(trimmed) !== null) return null;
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
  // Measured as the service measures it: without its white space around.
  const address = storedName(draft.address);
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
    const qty = numberProblem('items', line.qty, { required: true, what: { nominative: 'Daudzums', accusative: 'daudzumu' }, example: '2 vai 2,5', line: line.index, part: 'quantity', lineLabel });
    if (qty) problems.push(qty);
    const price = numberProblem('items', line.price, { required: true, what: { nominative: 'Cena', accusative: 'cenu' }, example: '14,90', line: line.index, part: 'unit_price', lineLabel });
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
  return (found.field === 'items' && (found.part === 'quantity' || found.part === 'unit_price'))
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
    const n = typedValue(String(text ?? '').trim());
    return n !== null && n < 0 ? n : null;
  };
  let position = 0;
  draft.lines.forEach((line, index) => {
    if (line.blank) return;
    position += 1;
    const qty = negative(line.qty);
    if (qty !== null) found.push({ field: 'items', line: index, part: 'quantity', text: `Pakalpojumu ${position}. rindas daudzums ir negatīvs: ${formatDecimalInput(qty)}.` });
    const price = negative(line.price);
    if (price !== null) found.push({ field: 'items', line: index, part: 'unit_price', text: `Pakalpojumu ${position}. rindas cena ir negatīva: ${formatDecimalInput(price)} €.` });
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
  const n = typedValue(String(text ?? '').trim());
  if (n === null || (n >= 0 && n <= 100)) return '';
  return `${label} ir ${formatDecimalInput(n)} % — ārpus 0–100 %.`;
}

// The page's words for a refusal at a field or a part of a line, where they
// hold whatever the service's text says; elsewhere its own text is shown.
// Each is [at the field, after the line's label in the list of problems].
const REFUSAL_WORDS = {
  date: ['Darba datumam jābūt DD.MM.GGGG formātā, piemēram, 05.03.2025.'],
  work_coefficient: ['Darba koeficients nav skaitlis.'],
  transport_coefficient: ['Transporta koeficients nav skaitlis.'],
  transport_price: ['Transporta cena nav skaitlis.'],
};
const PART_REFUSAL_WORDS = {
  items: {
    code: ['Ievadi kodu vai izvēlies pakalpojumu no kataloga.', 'nav koda.'],
    quantity: ['Daudzums nav skaitlis.', 'daudzums nav skaitlis.'],
    unit_price: ['Cena nav skaitlis.', 'cena nav skaitlis.'],
  },
  expenses: { amount: ['Summa nav skaitlis.', 'summa nav skaitlis.'] },
};
const LINE_LABELS = { items: 'Pakalpojumu', expenses: 'Citu izdevumu' };

/**
 * A refusal of the service as a problem of checkWork's shape, at the field
 * `found` names (a match of refusals.js, or null), or null when it names
 * none. The service counts only the lines it was sent, from 1: `sentLines`
 * and `sentExpenses` give the form's index of each. A conflict of revisions
 * (base_revision) is no problem of a field.
 */
export function problemOfRefusal(found, text, { sentLines = [], sentExpenses = [] } = {}) {
  if (!found || found.field === 'base_revision') return null;
  const own = userText(text);
  if (!LINE_LABELS[found.field]) {
    const [message] = REFUSAL_WORDS[found.field] || [own];
    return problem(found.field, message);
  }
  const sent = found.field === 'items' ? sentLines : sentExpenses;
  const line = found.n !== null ? sent[found.n - 1] : undefined;
  const words = PART_REFUSAL_WORDS[found.field][found.part];
  if (!words) return problem(found.field, own, { line, part: found.part });
  const label = found.n !== null ? `${LINE_LABELS[found.field]} ${found.n}. rinda: ` : '';
  return problem(found.field, words[0], { line, part: found.part, summary: label ? label + words[1] : words[0] });
}
