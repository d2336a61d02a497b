// Form field helpers of the IZARO office pages: labelled fields, refusals
// shown at their field, a character counter, decimal inputs and a suggestion
// list (combobox) that works with the keyboard. User data is always set as
// text.

import { h } from './office-text.js';

let nextId = 1;

/** A fresh element id with the given stem, unique within the page. */
export function uniqueId(stem = 'f') {
  nextId += 1;
  return `${stem}-${nextId}`;
}

/**
 * A labelled field: <div class="field"><label>…</label>control[hint]</div>.
 * The control gets an id when it has none, so the label points at it.
 * Returns the field element.
 */
export function field(labelText, control, { hint = '', extra = null, className = '' } = {}) {
  if (!control.id) control.id = uniqueId('field');
  return h('div', { class: ('field ' + className).trim() },
    h('label', { class: 'field-label', htmlFor: control.id, text: labelText }),
    control,
    extra,
    hint ? h('div', { class: 'field-hint', text: hint }) : null);
}

// The refusal note of each marked control.
const errorNotes = new WeakMap();

function describedBy(control, id, present) {
  const ids = (control.getAttribute('aria-describedby') || '').split(/\s+/).filter((x) => x && x !== id);
  if (present) ids.push(id);
  if (ids.length) control.setAttribute('aria-describedby', ids.join(' '));
  else control.removeAttribute('aria-describedby');
}

/**
 * Shows `message` as the refusal of `control`: the control is marked
 * (aria-invalid, class "is-invalid" on its field) and the note stands right
 * under it (after its date or suggestion wrapper), tied to it by
 * aria-describedby. A second call replaces the message. Returns the note.
 */
export function setFieldError(control, message) {
  let note = errorNotes.get(control);
  if (!note) {
    note = h('div', { class: 'field-error', id: uniqueId('error') });
    const anchor = control.closest('.date-field') || control;
    anchor.after(note);
    errorNotes.set(control, note);
  }
  note.textContent = message;
  control.setAttribute('aria-invalid', 'true');
  describedBy(control, note.id, true);
  control.closest('.field')?.classList.add('is-invalid');
  return note;
}

/** Takes the refusal of `control` away; nothing happens when it has none. */
export function clearFieldError(control) {
  const note = errorNotes.get(control);
  control.removeAttribute('aria-invalid');
  if (!note) return;
  describedBy(control, note.id, false);
  note.remove();
  errorNotes.delete(control);
  const holder = control.closest('.field');
  if (holder && !holder.querySelector('[aria-invalid="true"]')) holder.classList.remove('is-invalid');
}

/** The refusal shown at `control`, or "" when it has none. */
export function fieldError(control) {
  return errorNotes.get(control)?.textContent || '';
}

/** A text input with the given properties (value, name, maxLength ...). */
export function textInput(props = {}) {
  return h('input', { type: 'text', autocomplete: 'off', ...props });
}

/** A text input for a number typed with a decimal comma; right-aligned. */
export function decimalInput(props = {}) {
  const input = h('input', { type: 'text', autocomplete: 'off', inputMode: 'decimal', ...props });
  input.classList.add('num');
  return input;
}

/**
 * Adds a "n / max" counter under `input` that counts code points and turns red
 * past `max`. Returns the counter element (already placed after the input)
 * with an `update()` method.
 */
export function attachCounter(input, max) {
  const counter = h('div', { class: 'field-counter', attrs: { 'aria-live': 'polite' } });
  const update = () => {
    const length = [...input.value].length;
    counter.textContent = `${length} / ${max}`;
    counter.classList.toggle('is-over', length > max);
  };
  input.addEventListener('input', update);
  input.after(counter);
  counter.update = update;
  update();
  return counter;
}

/**
 * Attaches a suggestion list to a text input. `source(text)` returns the
 * suggestions for the typed text, each { key, label, code?, side?, muted? }.
 * ArrowDown/ArrowUp move, Enter or Tab pick the highlighted one, Escape closes;
 * a click picks too. `onPick(item)` runs with the chosen suggestion.
 * Returns { close, refresh, isOpen() }.
 */
export function attachSuggest(input, { source, onPick, minLength = 0 }) {
  const holder = input.parentElement;
  holder.classList.add('suggest');
  const listId = uniqueId('suggest');
  input.setAttribute('role', 'combobox');
  input.setAttribute('aria-autocomplete', 'list');
  input.setAttribute('aria-expanded', 'false');
  input.setAttribute('aria-controls', listId);
  let list = null;
  let items = [];
  let active = -1;

  function close() {
    if (list) list.remove();
    list = null;
    items = [];
    active = -1;
    input.setAttribute('aria-expanded', 'false');
  }

  function highlight(index) {
    if (!list) return;
    active = index;
    [...list.children].forEach((li, i) => li.setAttribute('aria-selected', i === index ? 'true' : 'false'));
    const li = list.children[index];
    if (li) li.scrollIntoView({ block: 'nearest' });
  }

  function pick(index) {
    const item = items[index];
    close();
    if (item && onPick) onPick(item);
  }

  function refresh() {
    const text = input.value;
    if ([...text.trim()].length < minLength) { close(); return; }
    items = source(text) || [];
    if (!items.length) { close(); return; }
    if (!list) {
      list = h('ul', { class: 'suggest-list', id: listId, attrs: { role: 'listbox' } });
      holder.append(list);
      input.setAttribute('aria-expanded', 'true');
    }
    list.textContent = '';
    items.forEach((item, i) => {
      const li = h('li', {
        attrs: { role: 'option', 'aria-selected': 'false' },
        class: item.muted ? 'faint' : '',
        on: { mousedown: (event) => { event.preventDefault(); pick(i); } },
      },
      item.code ? h('span', { class: 's-code', text: item.code }) : null,
      h('span', { class: 's-main', text: item.label }),
      item.side ? h('span', { class: 's-side', text: item.side }) : null);
      list.append(li);
    });
    highlight(0);
  }

  input.addEventListener('input', refresh);
  input.addEventListener('blur', () => setTimeout(close, 0));
  input.addEventListener('keydown', (event) => {
    if (event.key === 'ArrowDown') {
      event.preventDefault();
      if (!list) refresh();
      else highlight(Math.min(active + 1, items.length - 1));
    } else if (event.key === 'ArrowUp' && list) {
      event.preventDefault();
      highlight(Math.max(active - 1, 0));
    } else if (event.key === 'Enter' && list && active >= 0) {
      event.preventDefault();
      event.stopImmediatePropagation();
      pick(active);
    } else if (event.key === 'Tab' && list && active >= 0 && input.value.trim() !== '') {
      pick(active);
    } else if (event.key === 'Escape' && list) {
      event.preventDefault();
      event.stopImmediatePropagation();
      close();
    }
  });
  return { close, refresh, isOpen: () => list !== null };
}
