// Text helpers of the IZARO office pages: building DOM nodes whose user data is
// always inserted as text, and the Latvian number, money and search forms
// (decimal comma, "€", grouping with a no-break space).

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

/**
 * A number with a decimal comma and `fraction` fraction digits, thousands
 * grouped by a no-break space: 1234.5 -> "1 234,50". Gives "" for a value that
 * is not a finite number.
 */
export function formatNumber(value, fraction = 2) {
  const n = typeof value === 'number' ? value : Number(value);
  if (!Number.isFinite(n)) return '';
  const fixed = Math.abs(n).toFixed(fraction);
  const [whole, frac] = fixed.split('.');
  const sign = n < 0 && Number(fixed) !== 0 ? '-' : '';
  return sign + groupThousands(whole) + (frac ? ',' + frac : '');
}

/** A euro amount: 110.44 -> "110,44 €". */
export function formatMoney(value) {
  const text = formatNumber(value, 2);
  return text === '' ? '' : text + NBSP + '€';
}

/**
 * A number as the user would type it back: shortest form, decimal comma,
 * no grouping (2.5 -> "2,5", 15 -> "15"). Texts are returned unchanged.
 */
export function formatDecimalInput(value) {
  if (value === null || value === undefined) return '';
  if (typeof value === 'string') return value;
  if (!Number.isFinite(value)) return String(value);
  return String(value).replace('.', ',');
}

/**
 * Reads a number typed with a decimal comma or point, blanks and an optional
 * "€" around it. Returns the number, or null when the text is no plain
 * decimal number (grouped thousands such as "1 234,50" are not accepted).
 */
export function parseDecimal(text) {
  if (typeof text === 'number') return Number.isFinite(text) ? text : null;
  if (typeof text !== 'string') return null;
  const cleaned = text.replace(/€/g, '').trim().replace(',', '.');
  if (!/^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$/.test(cleaned)) return null;
  const n = Number(cleaned);
  return Number.isFinite(n) ? n : null;
}

/** Lower-cased, accent-kept form of a text for search by substring. */
export function searchKey(text) {
  return String(text ?? '').toLocaleLowerCase('lv').normalize('NFC');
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
