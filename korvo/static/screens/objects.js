// Objekti: the list of objects (addresses the firm works at), offered as
// suggestions for the address of a work record; add, rename and delete. The
// service has no route that lists objects apart from the start-up state, so
// the page's copy is updated from each change instead.

import { h, replaceChildren } from '/shared/office-text.js';
import { formatDateTime, todayIso } from '/shared/office-date-picker.js';
import { api } from '../api.js';
import { dropObject, putObject, referenceReady } from '../state.js';
import { storedName } from '../stored-text.js';
import { screenHead, setTitle } from '../ui.js';
import { createRegister } from './name-register.js';

// POST /api/objects answers the id and the name but not the time it stored;
// until the next full load the new row shows the page's own clock (the
// service runs on this computer), to the second as the service writes it.
function localTimestamp() {
  const now = new Date();
  const pad = (n) => String(n).padStart(2, '0');
  return `${todayIso()}T${pad(now.getHours())}:${pad(now.getMinutes())}:${pad(now.getSeconds())}`;
}

/** Renders the object screen from the page's copy of the objects. */
export async function render(container) {
  setTitle('Objekti');
  const register = createRegister({
    ids: { messages: 'objects-messages', table: 'objects-table', body: 'objects-body', input: 'new-object-name', add: 'add-object' },
    texts: {
      placeholder: 'Objekta nosaukums vai adrese',
      inputLabel: 'Jaunā objekta nosaukums',
      empty: 'Vēl nav neviena objekta.',
      renameTitle: 'Pārdēvēt objektu',
      renameLabel: 'Nosaukums',
      deleteTitle: 'Dzēst objektu?',
      deleteMessage: (object) => `Dzēst objektu “${object.name}”? Saglabātie darbi netiek mainīti.`,
      duplicate: 'Objekts ar šādu nosaukumu jau ir sarakstā.',
    },
    columns: [{ text: 'Nosaukums' }, { text: 'Pievienots' }, { text: '' }],
    wideAdd: true,
    load: async () => (await referenceReady()).objects,
    rowProps: (object) => ({ dataset: { objectId: String(object.id) } }),
    cells: (object) => [
      h('td', { class: 'object-name', text: object.name }),
      h('td', { class: 'nowrap muted', text: formatDateTime(object.created_at) }),
    ],
    create: async (name) => {
      const object = await api.post('/api/objects', { name });
      putObject({ ...object, created_at: localTimestamp() });
      return { toast: `Objekts “${object.name}” pievienots.` };
    },
    rename: async (object, name) => {
      if (name.trim() === '') throw new Error('Objekta nosaukums ir obligāts.');
      await api.put(`/api/objects/${object.id}`, { name });
      putObject({ ...object, name: storedName(name) });
      return { toast: 'Objekts pārdēvēts.' };
    },
    remove: async (object) => {
      await api.del(`/api/objects/${object.id}`);
      dropObject(object.id);
      return { toast: 'Objekts dzēsts.' };
    },
  });

  replaceChildren(container, screenHead('Objekti', 'Objekti tiek piedāvāti, ievadot darba adresi.'), register.nodes);
  register.focus();
  await register.refresh();
  return null;
}
