// Darbinieki: the worker register with the filter active / inactive / all,
// each worker's count of historical records, and add, rename, deactivate,
// reactivate and delete. A delete of a worker named in stored records only
// deactivates him; the outcome is told in words. The list is loaded through
// GET /api/workers after every change; the work form loads the active
// workers itself when it opens.

import { h, formatNumber, replaceChildren } from '/shared/office-text.js';
import { formatDateTime } from '/shared/office-date-picker.js';
import { api } from '../api.js';
import { button, screenHead, setTitle } from '../ui.js';
import { createRegister } from './name-register.js';

const FILTERS = [['1', 'Aktīvie'], ['0', 'Neaktīvie'], ['all', 'Visi']];
let filter = '1';

function setActive(worker, active) {
  return async () => {
    await api.put(`/api/workers/${worker.id}`, { active });
    return { toast: active ? `${worker.name} atkal ir aktīvs.` : `${worker.name} deaktivizēts.` };
  };
}

/** Renders the worker screen. */
export async function render(container) {
  setTitle('Darbinieki');
  const filterButtons = FILTERS.map(([value, label]) => h('button', {
    type: 'button', text: label, attrs: { 'aria-pressed': String(value === filter), 'data-filter': value },
    on: { click: () => { filter = value; filterButtons.forEach((b) => b.setAttribute('aria-pressed', String(b.dataset.filter === value))); register.refresh(); } },
  }));

  const register = createRegister({
    ids: { messages: 'workers-messages', table: 'workers-table', body: 'workers-body', input: 'new-worker-name', add: 'add-worker' },
    texts: {
      placeholder: 'Vārds, uzvārds',
      inputLabel: 'Jaunā darbinieka vārds',
      empty: 'Šajā sarakstā nav neviena darbinieka.',
      renameTitle: 'Pārdēvēt darbinieku',
      renameMessage: 'Jau saglabātie darbi paturēs iepriekšējo vārdu.',
      renameLabel: 'Vārds, uzvārds',
      deleteTitle: 'Dzēst darbinieku?',
      deleteMessage: (worker) => `Dzēst darbinieku „${worker.name}”? Ja darbinieks ir minēts saglabātos darbos, tas netiks dzēsts, bet deaktivizēts.`,
      duplicate: 'Darbinieks ar šādu vārdu jau ir reģistrā (pārbaudi arī neaktīvos).',
    },
    columns: [{ text: 'Vārds, uzvārds' }, { text: 'Statuss' }, { text: 'Vēsturiskie ieraksti', class: 'num' }, { text: 'Pievienots' }, { text: '' }],
    toolbarStart: [h('div', { class: 'seg', attrs: { role: 'group', 'aria-label': 'Filtrs' } }, filterButtons), h('span', { class: 'grow' })],
    load: () => api.get('/api/workers', { active: filter }),
    rowProps: (worker) => ({ class: worker.active ? '' : 'is-paused', dataset: { workerId: String(worker.id), name: worker.name } }),
    cells: (worker) => [
      h('td', { class: 'worker-name', text: worker.name }),
      h('td', {}, worker.active ? h('span', { class: 'badge badge-ok', text: 'aktīvs' }) : h('span', { class: 'badge badge-paused', text: 'neaktīvs' })),
      h('td', { class: 'num', text: formatNumber(worker.historical_records ?? 0, 0) }),
      h('td', { class: 'nowrap muted', text: formatDateTime(worker.created_at) }),
    ],
    extraActions: (worker) => (worker.active
      ? button('Deaktivizēt', { iconName: 'pause', kind: 'small', onClick: () => register.run(setActive(worker, 0)), attrs: { 'data-action': 'deactivate' } })
      : button('Aktivizēt', { iconName: 'play', kind: 'small', onClick: () => register.run(setActive(worker, 1)), attrs: { 'data-action': 'activate' } })),
    create: async (name) => {
      const worker = await api.post('/api/workers', { name });
      return { toast: `Darbinieks ${worker.name} pievienots.` };
    },
    rename: async (worker, name) => {
      await api.put(`/api/workers/${worker.id}`, { name });
      return { toast: 'Darbinieks pārdēvēts.' };
    },
    remove: async (worker) => {
      const answer = await api.del(`/api/workers/${worker.id}`);
      return answer.action === 'deactivated'
        ? { notice: `„${worker.name}” ir minēts saglabātos darbos (${answer.historical_records}), tāpēc darbinieks netika dzēsts, bet deaktivizēts.`, kind: 'warn' }
        : { notice: `Darbinieks „${worker.name}” dzēsts.`, kind: 'ok' };
    },
  });

  replaceChildren(container,
    screenHead('Darbinieki', 'Aktīvie darbinieki ir izvēlami darba formā. Vēsturiskie ieraksti — darbi, kuros darbinieks minēts.'),
    register.nodes);
  register.focus();
  await register.refresh();
  return null;
}
