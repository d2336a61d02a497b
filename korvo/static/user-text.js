// The words in which a refusal reaches the user. The service's own Latvian
// texts pass unchanged, with three exceptions: a text of the database
// engine, of a library or of the system (English), told in Latvian by
// foreign-text.js; a text that names a request key ("price") instead of the
// field; and a text that speaks to the user in the plural "jūs" form, while
// the page says "tu" throughout.

import { foreignText } from './foreign-text.js';

export const INTEGRITY_TEXT = 'Datus neizdevās saglabāt datubāzes integritātes pārbaudes dēļ.';

// Request keys and query parameters by the field words of the forms.
const FIELD_WORDS = {
  price: 'Cena', unit_price: 'Cena', quantity: 'Daudzums', amount: 'Summa',
  code: 'Kods', name: 'Nosaukums', unit: 'Mērvienība', group_id: 'Grupa', prefix: 'Kodu prefikss',
  active: 'Statuss', address: 'Adrese', date: 'Datums', notes: 'Piezīmes', description: 'Apraksts',
  work_coefficient: 'Darba koeficients', transport_coefficient: 'Transporta koeficients',
  transport_price: 'Transporta cena', vat_rate: 'PVN likme', mechanism_rate: 'Tehnikas piemaksas likme',
  transport_base: 'Transporta bāzes cena', workers: 'Darbinieki', items: 'Pakalpojumi', expenses: 'Citi izdevumi',
  limit: 'Rindu skaits lapā', offset: 'Lapa', sort: 'Kārtošana', order: 'Secība', from: 'Periods no',
  to: 'Periods līdz', today: 'Šodienas datums', q: 'Meklēšana', worker: 'Darbinieks', object: 'Objekts',
  base_revision: 'Versija',
};

// The plural forms of address in service texts, in the page's "tu" form.
const ADDRESS_FORMS = [
  [/pārvietojiet vai izdzēsiet/g, 'pārvieto vai izdzēs'],
  [/\bmēģiniet\b/g, 'mēģini'], [/\bMēģiniet\b/g, 'Mēģini'],
  [/\bizvēlieties\b/g, 'izvēlies'], [/\bIzvēlieties\b/g, 'Izvēlies'],
  [/\bpārbaudiet\b/g, 'pārbaudi'], [/\bPārbaudiet\b/g, 'Pārbaudi'],
];

/** The field word of a request key, or the key itself when it has none. */
export function fieldWord(key) {
  return FIELD_WORDS[key] || key;
}

/**
 * A refusal's text in the page's words (see the opening note); other texts
 * unchanged. With `archive`, the failure is a restore's (foreign-text.js).
 */
export function userText(text, { archive = false } = {}) {
  const message = String(text ?? '');
  const foreign = foreignText(message, { archive });
  if (foreign) return foreign;
  let out = message.replace(/(Laukā|Laukam|Parametram) "([^"]+)"/g, (_, lead, key) => `${lead} „${fieldWord(key)}”`);
  for (const [pattern, words] of ADDRESS_FORMS) out = out.replace(pattern, words);
  return out;
}

/**
 * The text of a refusal of a name that the register holds already: the
 * service answers a duplicate with its integrity text; `duplicateText` says
 * what happened instead. Other refusals keep their text.
 */
export function duplicateAware(err, duplicateText) {
  return err && err.status === 409 && err.serverText === INTEGRITY_TEXT ? duplicateText : err.message;
}
