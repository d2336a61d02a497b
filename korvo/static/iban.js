// The IBAN rule of the firm's details as the service holds it (ISO 13616):
// the typed text reduced to the electronic form the service stores (its
// white space dropped, the letters A–Z upper-cased, nothing else changed),
// then its form and its check digits (mod 97, ISO 7064).

import { withoutSpace } from './stored-text.js';

/** The IBAN as the service stores it: "lv80 bank 0000 4351 9500 1" -> "LV80BANK0000435195001". */
export function ibanForm(text) {
  return withoutSpace(text).replace(/[a-z]+/g, (letters) => letters.toUpperCase());
}

/**
 * What the service makes of a typed IBAN: "ok" (an empty one too), "form"
 * when it is not two letters, two digits and 11 to 30 letters or digits,
 * "check_digits" when its check digits do not hold.
 */
export function ibanVerdict(text) {
  const iban = ibanForm(text);
  if (iban === '') return 'ok';
  if (!/^[A-Z]{2}\d{2}[A-Z0-9]{11,30}$/.test(iban)) return 'form';
  const moved = iban.slice(4) + iban.slice(0, 4);
  let rest = 0;
  for (const ch of moved) {
    const value = ch >= 'A' ? String(ch.charCodeAt(0) - 55) : ch;
    for (const digit of value) rest = (rest * 10 + Number(digit)) % 97;
  }
  return rest === 1 ? 'ok' : 'check_digits';
}
