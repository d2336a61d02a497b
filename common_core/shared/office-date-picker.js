// Date input of the IZARO office pages: reading and writing dates as
// DD.MM.YYYY (YYYY-MM-DD is read too), and a calendar popup attached to a text
// input that can be used with the keyboard alone.

import { h, icon } from './office-text.js';

const MONTHS = ['janvāris', 'februāris', 'marts', 'aprīlis', 'maijs', 'jūnijs',
  'jūlijs', 'augusts', 'septembris', 'oktobris', 'novembris', 'decembris'];
const WEEKDAYS = ['P', 'O', 'T', 'C', 'Pk', 'S', 'Sv'];

const pad = (n, width = 2) => String(n).padStart(width, '0');

function isRealDate(y, m, d) {
  if (y < 1 || m < 1 || m > 12 || d < 1) return false;
  const date = new Date(Date.UTC(2000, m - 1, d));
  date.setUTCFullYear(y);
  return date.getUTCFullYear() === y && date.getUTCMonth() === m - 1 && date.getUTCDate() === d;
}

/**
 * Reads a typed date: DD.MM.YYYY (day and month may have one digit, blanks
 * around are ignored) or YYYY-MM-DD. Returns "YYYY-MM-DD", or null when the
 * text is no real calendar date in one of these forms.
 */
export function parseDate(text) {
  const t = String(text ?? '').trim();
  let m = /^(\d{1,2})\.(\d{1,2})\.(\d{4})$/.exec(t);
  let y, mo, d;
  if (m) { d = +m[1]; mo = +m[2]; y = +m[3]; }
  else {
    m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(t);
    if (!m) return null;
    y = +m[1]; mo = +m[2]; d = +m[3];
  }
  return isRealDate(y, mo, d) ? `${pad(y, 4)}-${pad(mo)}-${pad(d)}` : null;
}

/** "2025-03-07" -> "07.03.2025"; a text of another form is returned unchanged. */
export function formatDate(iso) {
  const m = /^(\d{4})-(\d{2})-(\d{2})/.exec(String(iso ?? ''));
  return m ? `${m[3]}.${m[2]}.${m[1]}` : String(iso ?? '');
}

/** "2025-03-07T14:05:09" -> "07.03.2025 14:05". */
export function formatDateTime(ts) {
  const m = /^(\d{4})-(\d{2})-(\d{2})[T ](\d{2}):(\d{2})/.exec(String(ts ?? ''));
  return m ? `${m[3]}.${m[2]}.${m[1]} ${m[4]}:${m[5]}` : formatDate(ts);
}

/** Today's local date as "YYYY-MM-DD". */
export function todayIso() {
  const now = new Date();
  return `${pad(now.getFullYear(), 4)}-${pad(now.getMonth() + 1)}-${pad(now.getDate())}`;
}

function isoOf(date) {
  return `${pad(date.getFullYear(), 4)}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`;
}

function dateOfIso(iso) {
  const [y, m, d] = iso.split('-').map(Number);
  const date = new Date(y, m - 1, d);
  date.setFullYear(y);
  return date;
}

/**
 * Turns a text input into a date field: a calendar button beside it opens a
 * month view (also Alt+ArrowDown in the input); arrows move by day and week,
 * PageUp/PageDown by month, Enter picks, Escape closes. A typed date is
 * rewritten as DD.MM.YYYY when the input loses focus; a text that is no date
 * stays as typed so the caller can show the refusal. `onChange` runs after
 * every change made through the picker or the rewrite.
 * Returns { wrapper, open, close, value() -> "YYYY-MM-DD" | null }.
 */
export function attachDatePicker(input, { onChange } = {}) {
  input.setAttribute('placeholder', input.getAttribute('placeholder') || 'DD.MM.GGGG');
  input.setAttribute('autocomplete', 'off');
  const wrapper = h('div', { class: 'date-field' });
  input.replaceWith(wrapper);
  const button = h('button', {
    type: 'button', class: 'btn btn-icon date-button',
    attrs: { 'aria-label': 'Izvēlēties datumu kalendārā', title: 'Kalendārs' },
  }, icon('calendar'));
  wrapper.append(input, button);

  let popup = null;
  let cursor = null;

  const changed = () => { if (onChange) onChange(parseDate(input.value)); };

  function pick(iso) {
    input.value = formatDate(iso);
    input.dispatchEvent(new Event('input', { bubbles: true }));
    close();
    input.focus();
    changed();
  }

  function render() {
    const selected = parseDate(input.value);
    const today = todayIso();
    const first = new Date(cursor.getFullYear(), cursor.getMonth(), 1);
    const start = new Date(first);
    start.setDate(1 - ((first.getDay() + 6) % 7));
    const grid = h('div', { class: 'date-grid', attrs: { role: 'group', 'aria-label': `${MONTHS[cursor.getMonth()]} ${cursor.getFullYear()}` } },
      WEEKDAYS.map((w) => h('div', { class: 'dow', text: w })));
    let focusButton = null;
    for (let i = 0; i < 42; i += 1) {
      const day = new Date(start);
      day.setDate(start.getDate() + i);
      const iso = isoOf(day);
      const classes = [];
      if (day.getMonth() !== cursor.getMonth()) classes.push('other');
      if (iso === today) classes.push('today');
      if (iso === selected) classes.push('selected');
      const b = h('button', {
        type: 'button', class: classes.join(' '), text: String(day.getDate()),
        tabIndex: iso === isoOf(cursor) ? 0 : -1,
        // The spoken name starts with the day as shown, then the whole date.
        attrs: { 'data-date': iso, 'aria-label': `${day.getDate()} (${formatDate(iso)})` },
        on: { click: () => pick(iso) },
      });
      if (iso === isoOf(cursor)) focusButton = b;
      grid.append(b);
    }
    const head = h('div', { class: 'date-popup-head' },
      h('button', { type: 'button', class: 'btn btn-quiet btn-small', text: '‹', attrs: { 'aria-label': 'Iepriekšējais mēnesis' }, on: { click: () => move(0, -1) } }),
      h('span', { text: `${MONTHS[cursor.getMonth()]} ${cursor.getFullYear()}` }),
      h('button', { type: 'button', class: 'btn btn-quiet btn-small', text: '›', attrs: { 'aria-label': 'Nākamais mēnesis' }, on: { click: () => move(0, 1) } }));
    popup.textContent = '';
    popup.append(head, grid);
    return focusButton;
  }

  function move(days, months, focus = false) {
    if (months) cursor = new Date(cursor.getFullYear(), cursor.getMonth() + months, Math.min(cursor.getDate(), 28));
    if (days) cursor.setDate(cursor.getDate() + days);
    const b = render();
    if (focus && b) b.focus();
  }

  function onKey(event) {
    const keys = { ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [-7, 0], ArrowDown: [7, 0], PageUp: [0, -1], PageDown: [0, 1] };
    if (keys[event.key]) { event.preventDefault(); move(...keys[event.key], true); }
    else if (event.key === 'Escape') { event.preventDefault(); event.stopPropagation(); close(); input.focus(); }
    else if (event.key === 'Enter' && event.target.dataset.date) { event.preventDefault(); event.stopPropagation(); pick(event.target.dataset.date); }
  }

  function onOutside(event) {
    if (!wrapper.contains(event.target)) close();
  }

  function open() {
    if (popup) return;
    const current = parseDate(input.value);
    cursor = current ? dateOfIso(current) : new Date();
    popup = h('div', { class: 'date-popup', attrs: { role: 'dialog', 'aria-label': 'Kalendārs' }, on: { keydown: onKey } });
    wrapper.append(popup);
    const b = render();
    if (b) b.focus();
    document.addEventListener('mousedown', onOutside, true);
  }

  function close() {
    if (!popup) return;
    popup.remove();
    popup = null;
    document.removeEventListener('mousedown', onOutside, true);
  }

  button.addEventListener('click', () => (popup ? close() : open()));
  input.addEventListener('keydown', (event) => {
    if (event.key === 'ArrowDown' && event.altKey) { event.preventDefault(); open(); }
  });
  input.addEventListener('blur', () => {
    const iso = parseDate(input.value);
    if (iso && formatDate(iso) !== input.value) {
      input.value = formatDate(iso);
      changed();
    }
  });

  return { wrapper, open, close, value: () => parseDate(input.value) };
}
