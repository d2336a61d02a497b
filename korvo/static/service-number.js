// Numbers as the work form sends them. The user types a number the
// Latvian way ("1 234,50", "−3", "12,50 €"); the service reads a number
// with a decimal point and no blank inside it, and stores it only so. The
// page therefore sends every typed number as a text in that form, with the
// digits as typed ("1234.50"), so that what the page accepts the service
// accepts too and computes with exactly the digits the user sees.

import { parseDecimal } from '/shared/office-text.js';

// The most significant digits the service reads in one number.
export const MAX_DIGITS = 200;

const POINT_FORM = /^([+-]?)(\d*)(?:\.(\d*))?([eE][+-]?\d+)?$/;

/**
 * The typed `text` in the service's form: "1 234,50" -> "1234.50",
 * "−3" -> "-3", "12,50 €" -> "12.50", ",5" -> "0.5", "1,5e3" -> "1.5e3".
 * Returns null for a text the page does not read as a number (an empty one,
 * grouped wrongly, NaN, beyond a double's range, more than MAX_DIGITS
 * significant digits).
 */
export function serviceNumber(text) {
  if (typeof text !== 'string' || parseDecimal(text) === null) return null;
  const cleaned = text.replace(/€/g, '').trim().replace(/^\u2212/, '-').replace(/[ \u00a0\u202f]/g, '').replace(',', '.');
  const parts = POINT_FORM.exec(cleaned);
  if (!parts) return null;
  const [, sign, whole, fraction = '', exponent = ''] = parts;
  if ((whole + fraction).replace(/^0+/, '').length > MAX_DIGITS) return null;
  return `${sign === '-' ? '-' : ''}${whole || '0'}${fraction ? '.' + fraction : ''}${exponent}`;
}

/** The number `text` reads as (for its sign and size), or null; see serviceNumber. */
export function typedValue(text) {
  const number = serviceNumber(text);
  return number === null ? null : Number(number);
}
