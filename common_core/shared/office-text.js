// Text helpers of the IZARO office pages: building DOM nodes whose user data is
// always inserted as text, and the Latvian number, money and search forms
// (decimal comma, "€", grouping with a no-break space, never an exponent).

const NBSP = '\u00a0';

// The DOM properties h() sets from `props`, by their property names (htmlFor,
// colSpan, tabIndex ...). A key outside these and the special keys below is
// a mistake of the caller, so h() refuses it instead of setting a property
// the element does not read.
const DOM_PROPERTIES = new Set([
  'id', 'type', 'name', 'value', 'checked', 'hidden',
  'placeholder', 'autocomplete', 'inputMode', 'maxLength', 'accept',
  'htmlFor', 'rows', 'colSpan', 'tabIndex',
  'href', 'src', 'alt', 'width', 'height',
]);
const SPECIAL_KEYS = ['class', 'text', 'attrs', 'dataset', 'style', 'on'];
const KNOWN_KEYS = [...SPECIAL_KEYS, ...DOM_PROPERTIES].join(', ');

/**
 * Creates an element. `props` may hold: class, text (set as textContent),
 * attrs (an object of attributes; null, undefined and false are left out,
 * true gives an empty attribute), dataset, style (objects assigned to the
 * element's own), on (event name -> handler), and the DOM properties of
 * DOM_PROPERTIES (value, type, checked ...). A null or undefined value
 * leaves its key out. Children may be nodes, texts (inserted as text nodes),
 * arrays or null. Returns the element; never parses HTML. Throws a TypeError
 * for any other key, whatever its value.
 */
export function h(tag, props = {}, ...children) {
  const node = document.createElement(tag);
  for (const [key, value] of Object.entries(props || {})) {
    if (!SPECIAL_KEYS.includes(key) && !DOM_PROPERTIES.has(key)) {
      throw new TypeError(`h('${tag}'): unknown property "${key}"; known: ${KNOWN_KEYS}`);
    }
    if (value === undefined || value === null) continue;
    if (key === 'class') node.className = value;
    else if (key === 'text') node.textContent = String(value);
    else if (key === 'attrs') for (const [a, v] of Object.entries(value)) { if (v !== null && v !== undefined && v !== false) node.setAttribute(a, v === true ? '' : String(v)); }
    else if (key === 'dataset') Object.assign(node.dataset, value);
    else if (key === 'style') Object.assign(node.style, value);
    else if (key === 'on') for (const [ev, fn] of Object.entries(value)) node.addEventListener(ev, fn);
    else node[key] = value;
  }
  append(node, children);
  return node;
}

/** Appends children (nodes, texts, arrays, null) to `node`; texts become text nodes. */
export function append(node, children) {
  for (const child of [children].flat(Infinity)) {
    if (child === null || child === undefined || child === false) continue;
    node.append(child instanceof Node ? child : document.createTextNode(String(child)));
  }
  return node;
}

/** Removes every child of `node` and appends the given children instead. */
export function replaceChildren(node, ...children) {
  node.textContent = '';
  return append(node, children);
}

/** An icon from the shared sprite, as an inline SVG <use> element. */
export function icon(name, extraClass = '') {
  const ns = 'http://www.w3.org/2000/svg';
  const svg = document.createElementNS(ns, 'svg');
  svg.setAttribute('class', ('icon ' + extraClass).trim());
  svg.setAttribute('aria-hidden', 'true');
  const use = document.createElementNS(ns, 'use');
  use.setAttribute('href', '/shared/ui-icons.svg#' + name);
  svg.append(use);
  return svg;
}

function groupThousands(digits) {
  return digits.replace(/\B(?=(\d{3})+(?!\d))/g, NBSP);
}

// Plain decimal digits of a number ("-1234.5"): never an exponent, at least
// `minFraction` and at most `maxFraction` fraction digits, rounded half away
// from zero on the shortest decimal form of the double (so 1.005 rounds to
// 1.01, as the user reads it, and 1.2099999999758e+22 keeps its 23 digits).
const digitFormats = new Map();
function plainDigits(n, minFraction, maxFraction) {
  const key = `${minFraction}:${maxFraction}`;
  if (!digitFormats.has(key)) {
    digitFormats.set(key, new Intl.NumberFormat('en-US', {
      useGrouping: false, minimumFractionDigits: minFraction, maximumFractionDigits: maxFraction,
    }));
  }
  return digitFormats.get(key).format(n);
}

// "-1234.50" -> "-1 234,50" (grouped) or "-1234,50"; a result of zeros only loses its sign.
function latvianForm(digits, grouped) {
  const negative = digits.startsWith('-');
  const [whole, frac] = (negative ? digits.slice(1) : digits).split('.');
  const sign = negative && /[1-9]/.test(digits) ? '-' : '';
  return sign + (grouped ? groupThousands(whole) : whole) + (frac ? ',' + frac : '');
}

function finiteNumber(value) {
  if (value === null || value === undefined || value === '' || typeof value === 'boolean') return null;
  const n = typeof value === 'number' ? value : Number(value);
  return Number.isFinite(n) ? n : null;
}

/**
 * A number with a decimal comma and `fraction` fraction digits, thousands
 * grouped by a no-break space: 1234.5 -> "1 234,50"; never in scientific
 * notation. Gives "" for a value that is not a finite number.
 */
export function formatNumber(value, fraction = 2) {
  const n = finiteNumber(value);
  return n === null ? '' : latvianForm(plainDigits(n, fraction, fraction), true);
}

/** A euro amount: 110.44 -> "110,44 €". */
export function formatMoney(value) {
  const text = formatNumber(value, 2);
  return text === '' ? '' : text + NBSP + '€';
}

/**
 * A unit price with the digits it has, at least cents: 14.9 -> "14,90 €",
 * 1.005 -> "1,005 €" (a price of 1,005 is not shown as 1,00 or 1,01).
 */
export function formatPrice(value) {
  const n = finiteNumber(value);
  return n === null ? '' : latvianForm(plainDigits(n, 2, 20), true) + NBSP + '€';
}

/**
 * A number as the user would type it back: shortest form, decimal comma,
 * no grouping, no exponent (2.5 -> "2,5", 15 -> "15", 1e21 ->
 * "1000000000000000000000"). A text in plain decimal notation keeps its
 * digits ("21.50" -> "21,50"); other texts are returned unchanged.
 */
export function formatDecimalInput(value) {
  if (value === null || value === undefined) return '';
  if (typeof value === 'string') {
    const t = value.trim();
    if (/^[+-]?\d+(\.\d+)?$/.test(t)) return t.replace('.', ',');
    const n = /^[+-]?(\d+\.?\d*|\.\d+)[eE][+-]?\d+$/.test(t) ? Number(t) : NaN;
    return Number.isFinite(n) ? latvianForm(plainDigits(n, 0, 20), false) : value;
  }
  if (typeof value !== 'number' || !Number.isFinite(value)) return String(value);
  return latvianForm(plainDigits(value, 0, 20), false);
}

/** A price as the user types it, with at least cents: 14.9 -> "14,90", 1.005 -> "1,005". */
export function formatPriceInput(value) {
  const n = finiteNumber(value);
  return n === null ? formatDecimalInput(value) : latvianForm(plainDigits(n, 2, 20), false);
}

// Thousands may be grouped with a space, a no-break space or a narrow one.
const GROUPED = /^[+-]?\d{1,3}([ \u00a0\u202f]\d{3})+([.,]\d*)?$/;
const PLAIN = /^[+-]?(\d+[.,]?\d*|[.,]\d+)([eE][+-]?\d+)?$/;

/**
 * Reads a number typed with a decimal comma or point, blanks and an optional
 * "€" around it, thousands grouped or not ("1 234,50", "1234.5", "−3").
 * Returns the number, or null when the text is no decimal number.
 */
export function parseDecimal(text) {
  if (typeof text === 'number') return Number.isFinite(text) ? text : null;
  if (typeof text !== 'string') return null;
  const cleaned = text.replace(/€/g, '').trim().replace(/^\u2212/, '-');
  if (!PLAIN.test(cleaned) && !GROUPED.test(cleaned)) return null;
  const n = Number(cleaned.replace(/[ \u00a0\u202f]/g, '').replace(',', '.'));
  return Number.isFinite(n) ? n : null;
}

/** Lower-cased, accent-kept form of a text for search by substring. */
export function searchKey(text) {
  return String(text ?? '').toLocaleLowerCase('lv').normalize('NFC');
}

/** Lower-cased form without diacritics, for finding "Brīvības" by "briv". */
export function looseKey(text) {
  return String(text ?? '').normalize('NFD').replace(/\p{M}+/gu, '').toLocaleLowerCase('lv');
}

const collator = new Intl.Collator('lv', { sensitivity: 'base', numeric: true });

/** Compares two texts in Latvian alphabetical order (for sorting lists). */
export function compareText(a, b) {
  return collator.compare(String(a ?? ''), String(b ?? ''));
}

/** Counts Unicode code points, as the server counts the length of a text. */
export function codePointLength(text) {
  return [...String(text ?? '')].length;
}

/** Collapses runs of white space and trims: " Jānis  Bērziņš " -> "Jānis Bērziņš". */
export function cleanName(text) {
  return String(text ?? '').replace(/\s+/gu, ' ').trim();
}

/** Latvian word form for a count: plural(1, 'ieraksts', 'ieraksti') -> "1 ieraksts". */
export function plural(count, one, many) {
  const n = Math.abs(count);
  const singular = n % 10 === 1 && n % 100 !== 11;
  return count + ' ' + (singular ? one : many);
}

/** A byte count for people: 2048 -> "2,0 KB". */
export function formatBytes(size) {
  const n = Number(size) || 0;
  if (n < 1024) return n + ' B';
  if (n < 1024 * 1024) return formatNumber(n / 1024, 1) + ' KB';
  return formatNumber(n / (1024 * 1024), 1) + ' MB';
}
