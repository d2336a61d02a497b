// Small interface pieces shared by the KORVO screens: toasts, message areas
// that show the server's refusals, button busy states, the top bar title,
// tables that turn into cards on phones and a debounce helper.

import { h, icon, replaceChildren } from '/shared/office-text.js';

/** Shows a short message in the corner for a few seconds. */
export function toast(message, { error = false, timeout = 4000 } = {}) {
  const area = document.getElementById('toast-area');
  if (!area) return;
  const node = h('div', { class: error ? 'toast toast-error' : 'toast', text: message });
  area.append(node);
  while (area.children.length > 3) area.firstElementChild.remove();
  setTimeout(() => node.remove(), timeout);
}

/**
 * A message area: show(message, kind) replaces its content with one notice
 * ('error' | 'ok' | 'warn' | 'info'), clear() empties it. Errors are announced.
 */
export function messageArea(className = '') {
  const node = h('div', { class: ('message-area ' + className).trim(), attrs: { 'aria-live': 'polite' } });
  node.show = (message, kind = 'error', ...extra) => {
    const notice = h('div', {
      class: `notice notice-${kind}`,
      attrs: kind === 'error' ? { role: 'alert' } : {},
    }, h('span', { class: 'notice-text', text: message }), extra);
    replaceChildren(node, notice);
    return notice;
  };
  node.clear = () => replaceChildren(node);
  return node;
}

/** A button with an optional sprite icon; `onClick` may be async. */
export function button(label, { iconName = '', kind = '', onClick = null, title = '', attrs = {} } = {}) {
  const b = h('button', {
    type: 'button',
    class: ('btn ' + (kind ? kind.split(' ').map((k) => 'btn-' + k).join(' ') : '') + (label ? '' : ' btn-icon')).trim(),
    attrs: { title: title || null, ...attrs },
  }, iconName ? icon(iconName) : null, label ? h('span', { text: label }) : null);
  if (onClick) b.addEventListener('click', (event) => runBusy(b, () => onClick(event)));
  return b;
}

/** Disables `control` while `task()` runs; returns the task's result. */
export async function runBusy(control, task) {
  if (control.dataset.busy === '1') return undefined;
  control.dataset.busy = '1';
  control.disabled = true;
  try {
    return await task();
  } finally {
    control.disabled = false;
    control.dataset.busy = '';
  }
}

/** Sets the top bar title and the window title. */
export function setTitle(title) {
  const node = document.getElementById('topbar-title');
  if (node) node.textContent = title;
  document.title = title ? `${title} · KORVO` : 'KORVO';
}

/** The heading row of a screen: title, optional note and action buttons. */
export function screenHead(title, note = '', actions = []) {
  return h('div', { class: 'screen-head' },
    h('div', {}, h('h2', { class: 'sr-only', text: title }), note ? h('p', { class: 'muted screen-note', text: note }) : null),
    h('div', { class: 'screen-actions' }, actions));
}

/** Returns a function that calls `fn` once `wait` ms have passed without another call. */
export function debounce(fn, wait = 250) {
  let timer = null;
  const wrapped = (...args) => {
    clearTimeout(timer);
    timer = setTimeout(() => fn(...args), wait);
  };
  wrapped.cancel = () => clearTimeout(timer);
  return wrapped;
}

/** An empty-table row spanning `columns` cells. */
export function emptyRow(columns, text) {
  return h('tr', { class: 'empty-row' }, h('td', { colSpan: columns, text }));
}

/**
 * Marks `table` to show its rows as cards on phones, each body cell headed
 * by its column's name (data-label). Call again after the body is filled;
 * cells that have a label keep it.
 */
export function stackTable(table) {
  table.classList.add('stack');
  const names = [...(table.tHead?.rows[0]?.cells || [])].map((cell) => cell.textContent.trim());
  for (const body of table.tBodies) {
    for (const row of body.rows) {
      [...row.cells].forEach((cell, i) => {
        if (cell.dataset.label === undefined && cell.colSpan === 1 && names[i]) cell.dataset.label = names[i];
      });
    }
  }
  return table;
}
