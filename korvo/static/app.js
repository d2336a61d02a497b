// Entry of the KORVO browser interface: loads the start-up state, routes the
// hash addresses to the screens, marks the active navigation row, asks before
// a form with unsaved changes is left, and asks for the user's name on the
// first start.

import { h, replaceChildren } from '/shared/office-text.js';
import { confirmDialog, formDialog } from '/shared/office-dialog.js';
import { api } from './api.js';
import { loadStartupState, setSettings, setting } from './state.js';
import { setTitle, toast } from './ui.js';
import * as worksList from './screens/works-list.js';
import * as workForm from './screens/work-form.js';
import * as workView from './screens/work-view.js';
import * as catalog from './screens/catalog.js';
import * as workers from './screens/workers.js';
import * as objects from './screens/objects.js';
import * as settings from './screens/settings.js';
import * as data from './screens/data.js';

// Hash address -> screen. The first capture group, when present, is the id.
const ROUTES = [
  { pattern: /^(?:darbi)?$/, screen: worksList, nav: 'darbi' },
  { pattern: /^jauns$/, screen: workForm, nav: 'jauns' },
  { pattern: /^labot\/(\d+)$/, screen: workForm, nav: 'darbi' },
  { pattern: /^darbs\/(\d+)$/, screen: workView, nav: 'darbi' },
  { pattern: /^katalogs$/, screen: catalog, nav: 'katalogs' },
  { pattern: /^darbinieki$/, screen: workers, nav: 'darbinieki' },
  { pattern: /^objekti$/, screen: objects, nav: 'objekti' },
  { pattern: /^iestatijumi$/, screen: settings, nav: 'iestatijumi' },
  { pattern: /^dati$/, screen: data, nav: 'dati' },
];

const container = document.getElementById('screen');
let current = null;        // what the shown screen's render() returned
let currentHash = null;
let generation = 0;

function hashPath() {
  return decodeURIComponent(location.hash.replace(/^#\/?/, ''));
}

/** Changes the shown address without showing another screen (after a first save). */
export function setAddress(path) {
  history.replaceState(null, '', '#' + path);
  currentHash = location.hash;
}

/**
 * Goes to a hash address, e.g. navigate('darbs/5'). Going to the address that
 * is already shown renders the screen anew, after the unsaved-changes question.
 */
export async function navigate(path, { replace = false } = {}) {
  const target = '#' + path;
  if (replace) {
    history.replaceState(null, '', target);
    show();
  } else if (location.hash === target) {
    if (await mayLeave()) show();
  } else {
    location.hash = target;
  }
}

function markNavigation(nav) {
  for (const row of document.querySelectorAll('.nav-row')) {
    const active = row.dataset.screen === nav;
    row.classList.toggle('is-active', active);
    if (active) row.setAttribute('aria-current', 'page');
    else row.removeAttribute('aria-current');
  }
}

function isDirty() {
  return Boolean(current && typeof current.isDirty === 'function' && current.isDirty());
}

/** Asks whether unsaved changes may be dropped; true when there are none. */
export async function mayLeave() {
  if (!isDirty()) return true;
  return confirmDialog({
    title: 'Nesaglabātas izmaiņas',
    message: 'Formā ir izmaiņas, kas nav saglabātas. Vai tiešām pamest formu? Nesaglabātās izmaiņas zudīs.',
    confirmText: 'Pamest formu',
    cancelText: 'Palikt formā',
    danger: true,
  });
}

async function show() {
  const path = hashPath();
  const route = ROUTES.find((r) => r.pattern.test(path)) || ROUTES[0];
  const match = route.pattern.exec(path) || [];
  if (current && typeof current.dispose === 'function') current.dispose();
  current = null;
  generation += 1;
  const mine = generation;
  currentHash = location.hash;
  markNavigation(route.nav);
  replaceChildren(container, h('p', { class: 'loading', text: 'Ielādē…' }));
  try {
    const ctx = { navigate, setAddress, mayLeave, isCurrent: () => mine === generation };
    const result = await route.screen.render(container, ctx, { id: match[1] ? Number(match[1]) : null, path });
    if (mine !== generation) {
      if (result && typeof result.dispose === 'function') result.dispose();
      return;
    }
    current = result || null;
  } catch (err) {
    if (mine !== generation) return;
    replaceChildren(container, h('div', { class: 'notice notice-error', attrs: { role: 'alert' }, text: err.message || String(err) }));
  }
  container.focus({ preventScroll: true });
}

window.addEventListener('hashchange', async () => {
  if (location.hash === currentHash) return;
  if (isDirty()) {
    const target = location.hash;
    const previous = currentHash;
    history.replaceState(null, '', previous || '#darbi');
    const leave = await mayLeave();
    if (!leave) return;
    if (current && typeof current.markClean === 'function') current.markClean();
    history.pushState(null, '', target);
  }
  show();
});

window.addEventListener('beforeunload', (event) => {
  if (isDirty()) {
    event.preventDefault();
    event.returnValue = '';
  }
});

async function askProfileName() {
  await formDialog({
    title: 'Laipni lūdzam KORVO',
    message: 'Lūdzu, ievadi savu vārdu un uzvārdu. Tas būs redzams darbu dokumentos.',
    fields: [{ name: 'name', label: 'Vārds, uzvārds', value: '' }],
    confirmText: 'Saglabāt',
    cancelText: 'Vēlāk',
    submit: async (values) => {
      const answer = await api.post('/api/profile', { name: values.name });
      setSettings({ profile_name: answer.name });
      toast(`Sveiks, ${answer.name}!`);
      return answer;
    },
  });
}

function wireTopbar() {
  const newWork = document.getElementById('topbar-new-work');
  if (newWork) newWork.addEventListener('click', () => navigate('jauns'));
}

async function start() {
  wireTopbar();
  setTitle('');
  try {
    await loadStartupState();
  } catch (err) {
    replaceChildren(container,
      h('div', { class: 'notice notice-error', attrs: { role: 'alert' } },
        h('strong', { text: 'Neizdevās ielādēt datus. ' }), h('span', { text: err.message })));
    return;
  }
  document.body.classList.add('is-ready');
  await show();
  if (setting('profile_name').trim() === '') await askProfileName();
}

start();
