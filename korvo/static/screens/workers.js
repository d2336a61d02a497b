// Darbinieki: the worker register with the filter active / inactive / all,
// each worker's count of historical records, and add, rename, deactivate,
// reactivate and delete. A delete of a worker named in stored records only
// deactivates him; the outcome is told in words.

import { h, formatNumber, replaceChildren } from '/shared/office-text.js';
import { formatDateTime } from '/shared/office-date-picker.js';
import { confirmDialog, formDialog } from '/shared/office-dialog.js';
import { api } from '../api.js';
import { reload } from '../state.js';
import { button, emptyRow, messageArea, screenHead, setTitle, toast } from '../ui.js';

const FILTERS = [['1', 'Aktīvie'], ['0', 'Neaktīvie'], ['all', 'Visi']];
let filter = '1';

/** Renders the worker screen. */
export async function render(container) {
  setTitle('Darbinieki');
  const messages = messageArea('workers-messages');
  const body = h('tbody', { id: 'workers-body' });
  const filterButtons = FILTERS.map(([value, label]) => h('button', {
    type: 'button', text: label, attrs: { 'aria-pressed': String(value === filter), 'data-filter': value },
    on: { click: () => { filter = value; filterButtons.forEach((b) => b.setAttribute('aria-pressed', String(b.dataset.filter === value))); load(); } },
  }));
  const nameInput = h('input', { type: 'text', id: 'new-worker-name', placeholder: 'Vārds, uzvārds', autocomplete: 'off', attrs: { 'aria-label': 'Jaunā darbinieka vārds' } });

  async function load() {
    try {
      const workers = await api.get('/api/workers', { active: filter });
      fill(workers);
    } catch (err) {
      messages.show(err.message);
    }
  }

  async function changed(success) {
    if (success) toast(success);
    await Promise.all([load(), reload().catch(() => {})]);
  }

  function fill(workers) {
    replaceChildren(body);
    if (!workers.length) body.append(emptyRow(5, 'Šajā sarakstā nav neviena darbinieka.'));
    for (const worker of workers) {
      body.append(h('tr', { class: worker.active ? '' : 'is-paused', dataset: { workerId: String(worker.id), name: worker.name } },
        h('td', { class: 'worker-name', text: worker.name }),
        h('td', {}, worker.active ? h('span', { class: 'badge badge-ok', text: 'aktīvs' }) : h('span', { class: 'badge badge-paused', text: 'neaktīvs' })),
        h('td', { class: 'num', text: formatNumber(worker.historical_records ?? 0, 0) }),
        h('td', { class: 'nowrap muted', text: formatDateTime(worker.created_at) }),
        h('td', { class: 'actions' },
          button('Pārdēvēt', { iconName: 'edit', kind: 'small', onClick: () => rename(worker), attrs: { 'data-action': 'rename' } }),
          worker.active
            ? button('Deaktivizēt', { iconName: 'pause', kind: 'small', onClick: () => setActive(worker, 0), attrs: { 'data-action': 'deactivate' } })
            : button('Aktivizēt', { iconName: 'play', kind: 'small', onClick: () => setActive(worker, 1), attrs: { 'data-action': 'activate' } }),
          button('Dzēst', { iconName: 'trash', kind: 'small danger', onClick: () => remove(worker), attrs: { 'data-action': 'delete' } }))));
    }
  }

  async function add() {
    try {
      const worker = await api.post('/api/workers', { name: nameInput.value });
      nameInput.value = '';
      messages.clear();
      await changed(`Darbinieks ${worker.name} pievienots.`);
    } catch (err) {
      messages.show(err.message);
    }
    nameInput.focus();
  }

  function rename(worker) {
    return formDialog({
      title: 'Pārdēvēt darbinieku',
      message: 'Jau saglabātie darbi paturēs iepriekšējo vārdu.',
      fields: [{ name: 'name', label: 'Vārds, uzvārds', value: worker.name }],
      submit: async (v) => {
        await api.put(`/api/workers/${worker.id}`, { name: v.name });
        messages.clear();
        await changed('Darbinieks pārdēvēts.');
      },
    });
  }

  async function setActive(worker, active) {
    try {
      await api.put(`/api/workers/${worker.id}`, { active });
      messages.clear();
      await changed(active ? `${worker.name} atkal ir aktīvs.` : `${worker.name} deaktivizēts.`);
    } catch (err) {
      messages.show(err.message);
    }
  }

  async function remove(worker) {
    const yes = await confirmDialog({
      title: 'Dzēst darbinieku?',
      message: `Dzēst darbinieku „${worker.name}”? Ja darbinieks ir minēts saglabātos darbos, tas netiks dzēsts, bet deaktivizēts.`,
      confirmText: 'Dzēst', danger: true,
    });
    if (!yes) return;
    try {
      const answer = await api.del(`/api/workers/${worker.id}`);
      const outcome = answer.action === 'deactivated'
        ? `„${worker.name}” ir minēts saglabātos darbos (${answer.historical_records}), tāpēc darbinieks netika dzēsts, bet deaktivizēts.`
        : `Darbinieks „${worker.name}” dzēsts.`;
      messages.show(outcome, answer.action === 'deactivated' ? 'warn' : 'ok');
      await changed('');
    } catch (err) {
      messages.show(err.message);
    }
  }

  nameInput.addEventListener('keydown', (event) => { if (event.key === 'Enter') { event.preventDefault(); add(); } });

  replaceChildren(container,
    screenHead('Darbinieki', 'Aktīvie darbinieki ir izvēlami darba formā. Vēsturiskie ieraksti — darbi, kuros darbinieks minēts.'),
    h('div', { class: 'toolbar' },
      h('div', { class: 'seg', attrs: { role: 'group', 'aria-label': 'Filtrs' } }, filterButtons),
      h('span', { class: 'grow' }),
      h('div', { class: 'inline-add' }, nameInput, button('Pievienot', { iconName: 'plus', kind: 'primary', onClick: add, attrs: { id: 'add-worker' } }))),
    messages,
    h('div', { class: 'table-wrap' }, h('table', { class: 'data-table', id: 'workers-table' },
      h('thead', {}, h('tr', {},
        h('th', { text: 'Vārds, uzvārds' }), h('th', { text: 'Statuss' }), h('th', { class: 'num', text: 'Vēsturiskie ieraksti' }),
        h('th', { text: 'Pievienots' }), h('th', { text: '' }))),
      body)));
  await load();
  nameInput.focus();
  return null;
}
