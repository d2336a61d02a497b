// How the KORVO service stores and orders texts, for the page's own checks
// and for lists the page updates itself after a change instead of loading
// them again: a text is stored without surrounding white space (the white
// space of Python's str.strip), and lists of names come in SQLite's NOCASE
// order.

// The service's white space. It differs from JavaScript's \s: the
// information separators U+001C..U+001F and U+0085 count, U+FEFF does not.
const SPACE = '[\\t-\\r\\x1c-\\x20\\x85\\xa0\\u1680\\u2000-\\u200a\\u2028\\u2029\\u202f\\u205f\\u3000]';
const EDGE_SPACE = new RegExp(`^${SPACE}+|${SPACE}+$`, 'g');
const ANY_SPACE = new RegExp(`${SPACE}+`, 'g');

/** A name as the service stores it: " Rīga\u00a0" -> "Rīga". */
export function storedName(text) {
  return String(text ?? '').replace(EDGE_SPACE, '');
}

/** `text` without any of the service's white space: "LV80 BANK" -> "LV80BANK". */
export function withoutSpace(text) {
  return String(text ?? '').replace(ANY_SPACE, '');
}

function foldAscii(codePoint) {
  return codePoint >= 0x41 && codePoint <= 0x5a ? codePoint + 0x20 : codePoint;
}

/**
 * Compares two texts as SQLite's NOCASE collation does: ASCII letters
 * without case, every other character by its code point (the byte order of
 * UTF-8). Negative, zero or positive, for Array.prototype.sort.
 */
export function compareNocase(a, b) {
  const left = [...String(a ?? '')];
  const right = [...String(b ?? '')];
  const length = Math.min(left.length, right.length);
  for (let i = 0; i < length; i += 1) {
    const difference = foldAscii(left[i].codePointAt(0)) - foldAscii(right[i].codePointAt(0));
    if (difference !== 0) return difference;
  }
  return left.length - right.length;
}
