// Objekti: the list of objects (addresses the firm works at), offered as
// suggestions for the address of a work record; add, rename and delete.

import { h, replaceChildren } from '/shared/office-text.js';
import { formatDateTime } from '/shared/office-date-picker.js';
import { confirmDialog, formDialog } from '/shared/office-dialog.js';
import { api } from '../api.js';
import { reload, state } from '../state.js';
import { button, emptyRow, messageArea, screenHead, setTitle, toast } from '../ui.js';

/** Renders the object screen from the start-up state. */
export async function render(container) {
  setTitle('Objekti');
  const messages = messageArea('objects-messages');
  const body = h('tbody', { id: 'objects-body' });
  const nameInput = h('input', { type: 'text', id: 'new-object-name', placeholder: 'Objekta nosaukums vai adrese', autocomplete: 'off', attrs: { 'aria-label': 'Jaunā objekta nosaukums' } });

  function fill() {
    replaceChildren(body);
    if (!state.objects.length) body.append(emptyRow(3, 'Vēl nav neviena objekta.'));
    for (const object of state.objects) {
      body.append(h('tr', { dataset: { objectId: String(object.id) } },
        h('td', { class: 'object-name', text: object.name }),
        h('td', { class: 'nowrap muted', text: formatDateTime(object.created_at) }),
        h('td', { class: 'actions' },
          button('Pārdēvēt', { iconName: 'edit', kind: 'small', onClick: () => rename(object), attrs: { 'data-action': 'rename' } }),
          button('Dzēst', { iconName: 'trash', kind: 'small danger', onClick: () => remove(object), attrs: { 'data-action': 'delete' } }))));
    }
  }

  async function refresh(success) {
    await reload();
    fill();
    if (success) toast(success);
  }

  async function add() {
    try {
      const object = await api.post('/api/objects', { name: nameInput.value });
      nameInput.value = '';
      messages.clear();
      await refresh(`Objekts “${object.name}” pievienots.`);
    } catch (err) {
      messages.show(err.message);
    }
    nameInput.focus();
  }

  function rename(object) {
    return formDialog({
      title: 'Pārdēvēt objektu',
      fields: [{ name: 'name', label: 'Nosaukums', value: object.name }],
      submit: async (v) => {
        if (v.name.trim() === '') throw new Error('Objekta nosaukums ir obligāts.');
        await api.put(`/api/objects/${object.id}`, { name: v.name });
        messages.clear();
        await refresh('Objekts pārdēvēts.');
      },
    });
  }

  async function remove(object) {
    const yes = await confirmDialog({ title: 'Dzēst objektu?', message: `Dzēst objektu “${object.name}”? Saglabātie darbi netiek mainīti.`, confirmText: 'Dzēst', danger: true });
    if (!yes) return;
    try {
      await api.del(`/api/objects/${object.id}`);
      messages.clear();
      await refresh('Objekts dzēsts.');
    } catch (err) {
      messages.show(err.message);
    }
  }

  nameInput.addEventListener('keydown', (event) => { if (event.key === 'Enter') { event.preventDefault(); add(); } });
  replaceChildren(container,
    screenHead('Objekti', 'Objekti tiek piedāvāti, ievadot darba adresi.'),
    h('div', { class: 'toolbar' }, h('div', { class: 'inline-add wide' }, nameInput,
      button('Pievienot', { iconName: 'plus', kind: 'primary', onClick: add, attrs: { id: 'add-object' } }))),
    messages,
    h('div', { class: 'table-wrap' }, h('table', { class: 'data-table', id: 'objects-table' },
      h('thead', {}, h('tr', {}, h('th', { text: 'Nosaukums' }), h('th', { text: 'Pievienots' }), h('th', { text: '' }))),
      body)));
  await reload();
  fill();
  nameInput.focus();
  return null;
}
