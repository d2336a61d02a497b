// Modal dialogs of the IZARO office pages on the <dialog> element: confirm,
// notice and form dialogs. A form dialog stays open while its submit step
// fails and shows the failure's message right under the field it is about
// (or under all fields), so nothing typed is lost. Texts are always inserted
// as text.

import { h } from './office-text.js';
import { field, uniqueId } from './office-fields.js';

/** An Error whose message a form dialog shows at the field named `fieldName`. */
export function fieldRefusal(fieldName, message) {
  const err = new Error(message);
  err.field = fieldName;
  return err;
}

function makeDialog(title, className = '') {
  const dialog = h('dialog', { class: ('office-dialog ' + className).trim() });
  const titleId = uniqueId('dlg-title');
  dialog.setAttribute('aria-labelledby', titleId);
  const body = h('div', { class: 'office-dialog-body' }, h('h2', { id: titleId, text: title }));
  const buttons = h('div', { class: 'office-dialog-buttons' });
  dialog.append(body, buttons);
  document.body.append(dialog);
  return { dialog, body, buttons };
}

function finish(dialog, resolve, value) {
  if (dialog.open) dialog.close();
  dialog.remove();
  resolve(value);
}

/**
 * Asks a yes/no question. Resolves true when the user confirms, false when
 * they cancel (button, Escape). `danger` colours the confirm button red.
 */
export function confirmDialog({ title, message = '', confirmText = 'Apstiprināt', cancelText = 'Atcelt', danger = false }) {
  return new Promise((resolve) => {
    const { dialog, body, buttons } = makeDialog(title, 'confirm-dialog');
    if (message) body.append(h('p', { text: message }));
    const cancel = h('button', { type: 'button', class: 'btn', text: cancelText, attrs: { 'data-role': 'cancel' }, on: { click: () => finish(dialog, resolve, false) } });
    const ok = h('button', {
      type: 'button', class: danger ? 'btn btn-danger-solid' : 'btn btn-primary', text: confirmText,
      attrs: { 'data-role': 'confirm' }, on: { click: () => finish(dialog, resolve, true) },
    });
    buttons.append(cancel, ok);
    dialog.addEventListener('cancel', (event) => { event.preventDefault(); finish(dialog, resolve, false); });
    dialog.showModal();
    (danger ? cancel : ok).focus();
  });
}

/** Shows a message with one button; resolves when it is closed. */
export function noticeDialog({ title, message = '', closeText = 'Labi', error = false }) {
  return new Promise((resolve) => {
    const { dialog, body, buttons } = makeDialog(title, 'notice-dialog');
    if (message) body.append(h('p', { class: error ? 'notice notice-error' : '', text: message }));
    const ok = h('button', { type: 'button', class: 'btn btn-primary', text: closeText, on: { click: () => finish(dialog, resolve, undefined) } });
    buttons.append(ok);
    dialog.addEventListener('cancel', (event) => { event.preventDefault(); finish(dialog, resolve, undefined); });
    dialog.showModal();
    ok.focus();
  });
}

/**
 * A small form in a dialog. `fields` are { name, label, value, type ('text' |
 * 'select' | 'checkbox'), options [{value,label}], hint, placeholder,
 * inputMode }.
 * `submit(values)` may be async; when it throws, its message is shown in the
 * dialog (under the field the error's `field` names, see fieldRefusal) and
 * the dialog stays open with the typed values. Resolves with what submit
 * returned, or null when cancelled.
 */
export function formDialog({ title, message = '', fields, confirmText = 'Saglabāt', cancelText = 'Atcelt', submit }) {
  return new Promise((resolve) => {
    const { dialog, body, buttons } = makeDialog(title, 'form-dialog');
    const form = h('form', { attrs: { novalidate: true } });
    if (message) body.append(h('p', { class: 'muted', text: message }));
    const controls = {};
    for (const f of fields) {
      let control;
      if (f.type === 'select') {
        control = h('select', { name: f.name }, (f.options || []).map((o) => h('option', { value: String(o.value), text: o.label })));
        control.value = String(f.value ?? '');
      } else if (f.type === 'checkbox') {
        control = h('input', { type: 'checkbox', name: f.name, checked: Boolean(f.value) });
      } else {
        control = h('input', { type: 'text', name: f.name, value: f.value ?? '', autocomplete: 'off' });
        if (f.inputMode) control.inputMode = f.inputMode;
        if (f.placeholder) control.placeholder = f.placeholder;
      }
      controls[f.name] = control;
      form.append(field(f.label, control, { hint: f.hint || '' }));
    }
    const error = h('div', { class: 'notice notice-error office-dialog-error', id: uniqueId('dlg-error'), attrs: { role: 'alert' }, hidden: true });
    form.append(error);
    let refused = null;     // the control the shown error is about
    function unmark() {
      if (!refused) return;
      refused.removeAttribute('aria-invalid');
      refused.removeAttribute('aria-describedby');
      refused = null;
    }
    function showError(err) {
      unmark();
      error.textContent = err && err.message ? err.message : String(err);
      error.hidden = false;
      const control = err && err.field ? controls[err.field] : null;
      if (control) {
        control.closest('.field').append(error);
        control.setAttribute('aria-invalid', 'true');
        control.setAttribute('aria-describedby', error.id);
        refused = control;
        control.focus();
      } else {
        form.append(error);
      }
    }
    form.addEventListener('input', (event) => {
      if (refused && event.target === refused) { unmark(); error.hidden = true; }
    });
    body.append(form);
    const cancel = h('button', { type: 'button', class: 'btn', text: cancelText, attrs: { 'data-role': 'cancel' }, on: { click: () => finish(dialog, resolve, null) } });
    const ok = h('button', { type: 'button', class: 'btn btn-primary', text: confirmText, attrs: { 'data-role': 'confirm' } });
    buttons.append(cancel, ok);

    let busy = false;
    async function run() {
      if (busy) return;
      busy = true;
      ok.disabled = true;
      const values = {};
      for (const [name, control] of Object.entries(controls)) {
        values[name] = control.type === 'checkbox' ? control.checked : control.value;
      }
      try {
        const result = await submit(values);
        finish(dialog, resolve, result === undefined ? true : result);
      } catch (err) {
        showError(err);
      } finally {
        busy = false;
        ok.disabled = false;
      }
    }
    ok.addEventListener('click', run);
    form.addEventListener('submit', (event) => { event.preventDefault(); run(); });
    form.addEventListener('keydown', (event) => {
      if (event.key === 'Enter' && event.target.tagName === 'INPUT' && event.target.type !== 'checkbox') { event.preventDefault(); run(); }
    });
    dialog.addEventListener('cancel', (event) => { event.preventDefault(); finish(dialog, resolve, null); });
    dialog.showModal();
    const first = form.querySelector('input, select');
    if (first) { first.focus(); if (first.select) first.select(); }
  });
}
