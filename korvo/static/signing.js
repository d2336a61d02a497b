// Signing a work record's document on screen: a dialog with the signer's
// name and a pad drawn with a finger, pen or mouse (signature_pad, the
// vendored, versioned copy in vendor/, loaded on first use). The strokes go
// to POST /api/works/<id>/signatures as points in the pad's own size; the
// service keeps them as a vector image with the name, the time and the
// record's revision.

import { h } from '/shared/office-text.js';
import { field, uniqueId } from '/shared/office-fields.js';
import { api } from './api.js';

const PAD_SCRIPT = '/static/vendor/signature_pad-5.1.8/signature_pad.min.js';

// What the service takes of one signature.
const MOST_STROKES = 200;
const MOST_STROKE_POINTS = 2000;
const MOST_POINTS = 20000;

let library = null;

function loadPad() {
  if (!library) {
    library = import(PAD_SCRIPT).then((module) => module.default);
    library.catch(() => { library = null; });
  }
  return library;
}

const tenth = (n) => Math.round(n * 10) / 10;

/**
 * The pad's point groups as the service reads them: [[[x, y], ...], ...],
 * each coordinate to a tenth; a stroke longer than the service keeps is
 * thinned evenly, and strokes beyond its count or its total are left out.
 */
export function strokesOf(pointGroups) {
  const strokes = [];
  let total = 0;
  for (const group of pointGroups || []) {
    let points = (group.points || []).map((p) => [tenth(p.x), tenth(p.y)]);
    if (!points.length) continue;
    if (points.length > MOST_STROKE_POINTS) {
      const step = points.length / MOST_STROKE_POINTS;
      points = Array.from({ length: MOST_STROKE_POINTS }, (_, i) => points[Math.floor(i * step)]);
    }
    if (strokes.length === MOST_STROKES || total + points.length > MOST_POINTS) break;
    strokes.push(points);
    total += points.length;
  }
  return strokes;
}

/**
 * Opens the signing dialog for record `workId`. `title` names whose
 * signature it is, `role` is "customer", "worker" or "firm", `name` the
 * signer's name to start from. Resolves with the stored signature object,
 * or null when cancelled; a refusal stays in the dialog.
 */
export async function signDialog({ workId, role, title, name = '' }) {
  const SignaturePad = await loadPad();
  return new Promise((resolve) => {
    const dialog = h('dialog', { class: 'office-dialog signing-dialog' });
    const titleId = uniqueId('dlg-title');
    dialog.setAttribute('aria-labelledby', titleId);
    const nameInput = h('input', { type: 'text', name: 'signer_name', value: name, autocomplete: 'name', id: uniqueId('signer') });
    const canvas = h('canvas', {
      class: 'signing-pad', id: 'signing-pad',
      attrs: { role: 'img', 'aria-label': 'Paraksta laukums: paraksties ar pirkstu, pildspalvu vai peli' },
    });
    const error = h('div', { class: 'notice notice-error office-dialog-error', attrs: { role: 'alert' }, hidden: true });
    const clear = h('button', { type: 'button', class: 'btn', text: 'Notīrīt', attrs: { id: 'signing-clear' } });
    const cancel = h('button', { type: 'button', class: 'btn', text: 'Atcelt' });
    const ok = h('button', { type: 'button', class: 'btn btn-primary', text: 'Saglabāt parakstu', attrs: { 'data-role': 'confirm', id: 'signing-save' } });
    dialog.append(
      h('div', { class: 'office-dialog-body' },
        h('h2', { id: titleId, text: title }),
        field('Parakstītāja vārds, uzvārds', nameInput),
        h('div', { class: 'signing-pad-wrap' }, canvas, h('span', { class: 'signing-pad-line', attrs: { 'aria-hidden': 'true' } })),
        h('p', { class: 'faint signing-hint', text: 'Parakstieties laukumā. Paraksts tiek saglabāts kopā ar vārdu, laiku un dokumenta versiju.' }),
        error),
      h('div', { class: 'office-dialog-buttons' }, clear, h('span', { class: 'grow' }), cancel, ok));
    document.body.append(dialog);
    dialog.showModal();

    // The canvas draws in device pixels; the pad's points stay in CSS pixels.
    const width = Math.round(canvas.offsetWidth) || 480;
    const height = Math.round(canvas.offsetHeight) || 180;
    const ratio = Math.max(window.devicePixelRatio || 1, 1);
    canvas.width = width * ratio;
    canvas.height = height * ratio;
    canvas.getContext('2d').scale(ratio, ratio);
    const pad = new SignaturePad(canvas, { penColor: '#000', minWidth: 0.8, maxWidth: 2.6 });

    function showError(message, control = null) {
      error.textContent = message;
      error.hidden = false;
      if (control) {
        control.setAttribute('aria-invalid', 'true');
        control.focus();
      }
    }
    function finish(value) {
      pad.off();
      if (dialog.open) dialog.close();
      dialog.remove();
      resolve(value);
    }

    nameInput.addEventListener('input', () => { nameInput.removeAttribute('aria-invalid'); error.hidden = true; });
    pad.addEventListener('beginStroke', () => { error.hidden = true; });
    clear.addEventListener('click', () => pad.clear());
    cancel.addEventListener('click', () => finish(null));
    dialog.addEventListener('cancel', (event) => { event.preventDefault(); finish(null); });
    ok.addEventListener('click', async () => {
      if (nameInput.value.trim() === '') {
        showError('Ievadi parakstītāja vārdu un uzvārdu.', nameInput);
        return;
      }
      const strokes = strokesOf(pad.toData());
      if (!strokes.length) {
        showError('Paraksts ir tukšs: paraksties laukumā.');
        return;
      }
      ok.disabled = true;
      try {
        const signature = await api.post(`/api/works/${workId}/signatures`, {
          role, signer_name: nameInput.value, width, height, strokes,
        });
        finish(signature);
      } catch (err) {
        showError(err.message, err.field === 'signer_name' ? nameInput : null);
      } finally {
        ok.disabled = false;
      }
    });
    nameInput.focus();
  });
}
