// Entry of the KORVO browser interface: routes the hash addresses to the
// screens, shows the first screen at once and loads the reference data
// behind it, marks the active navigation row, opens and closes the menu on
// small screens, asks before a form with unsaved changes is left, and asks
// for the user's name on the first start.

import { h, replaceChildren } from '/shared/office-text.js';
import { confirmDialog, fieldRefusal, formDialog } from '/shared/office-dialog.js';
import { api } from './api.js';
import { isReferenceLoaded, loadStartupState, setSettings, setting } from './state.js';
import { setTitle, toast } from './ui.js';

// Each screen's module is loaded when the screen is first shown, and the
// rest behind the first screen: the first screen waits for its own code
// alone (index.html fetches the list's and the start screen's beside this
// file). A route may also name a module imported above.
const dashboard = () => import('./screens/dashboard.js');
const worksList = () => import('./screens/works-list.js');
const workForm = () => import('./screens/work-form.js');
const workView = () => import('./screens/work-view.js');
const catalog = () => import('./screens/catalog.js');
const workers = () => import('./screens/workers.js');
const objects = () => import('./screens/objects.js');
const customers = () => import('./screens/customers.js');
const settings = () => import('./screens/settings.js');
const data = () => import('./screens/data.js');

// Hash address -> screen. The first capture group, when present, is the id.
const ROUTES = [
  { pattern: /^(?:parskats)?$/, screen: dashboard, nav: 'parskats' },
  { pattern: /^darbi$/, screen: worksList, nav: 'darbi' },
  { pattern: /^jauns$/, screen: workForm, nav: 'jauns' },
  { pattern: /^kopija\/(\d+)$/, screen: workForm, nav: 'jauns', copy: true },
  { pattern: /^labot\/(\d+)$/, screen: workForm, nav: 'darbi' },
  { pattern: /^darbs\/(\d+)$/, screen: workView, nav: 'darbi' },
  { pattern: /^katalogs$/, screen: catalog, nav: 'katalogs' },
  { pattern: /^darbinieki$/, screen: workers, nav: 'darbinieki' },
  { pattern: /^objekti$/, screen: objects, nav: 'objekti' },
  { pattern: /^klienti$/, screen: customers, nav: 'klienti' },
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

function routeOf(path) {
  return ROUTES.find((r) => r.pattern.test(path)) || ROUTES[0];
}

/** Changes the shown address without showing another screen (after a first save). */
export function setAddress(path) {
  history.replaceState(null, '', '#' + path);
  currentHash = location.hash;
  markNavigation(routeOf(path).nav);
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
  const route = routeOf(path);
  const match = route.pattern.exec(path) || [];
  setMenuOpen(false);
  if (current && typeof current.dispose === 'function') current.dispose();
  current = null;
  generation += 1;
  const mine = generation;
  currentHash = location.hash;
  markNavigation(route.nav);
  replaceChildren(container, h('p', { class: 'loading', text: 'Ielādē…' }));
  try {
    const ctx = { navigate, setAddress, mayLeave, isCurrent: () => mine === generation };
    const screen = typeof route.screen === 'function' ? await route.screen() : route.screen;
    if (mine !== generation) return;
    const result = await screen.render(container, ctx, { id: match[1] ? Number(match[1]) : null, path, copy: Boolean(route.copy) });
    if (mine !== generation) {
      if (result && typeof result.dispose === 'function') result.dispose();
      return;
    }
    current = result || null;
  } catch (err) {
    if (mine !== generation) return;
    replaceChildren(container, h('div', { class: 'notice notice-error', attrs: { role: 'alert' }, text: err.message || String(err) }));
  }
  // A screen focuses its first field itself, as soon as the field is there;
  // the screen as a whole takes the focus only when nothing in it has it, so
  // that no typed letter is lost.
  if (mine === generation && !container.contains(document.activeElement)) container.focus({ preventScroll: true });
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
      if (values.name.trim() === '') throw fieldRefusal('name', 'Vārds, uzvārds ir obligāts.');
      const answer = await api.post('/api/profile', { name: values.name });
      setSettings({ profile_name: answer.name });
      toast(`Sveiks, ${answer.name}!`);
      return answer;
    },
  });
}

// The menu of small screens: the sidebar slides in over the screen.
function setMenuOpen(open) {
  document.body.classList.toggle('menu-open', open);
  const toggle = document.getElementById('menu-toggle');
  if (toggle) toggle.setAttribute('aria-expanded', String(open));
}

function wireTopbar() {
  const newWork = document.getElementById('topbar-new-work');
  if (newWork) newWork.addEventListener('click', () => navigate('jauns'));
  const toggle = document.getElementById('menu-toggle');
  if (toggle) {
    toggle.addEventListener('click', () => {
      const open = !document.body.classList.contains('menu-open');
      setMenuOpen(open);
      if (open) document.querySelector('.app-sidebar .nav-row')?.focus();
    });
  }
  document.addEventListener('keydown', (event) => {
    if (event.key === 'Escape' && document.body.classList.contains('menu-open')) {
      setMenuOpen(false);
      toggle?.focus();
    }
  });
  document.querySelector('.menu-backdrop')?.addEventListener('click', () => setMenuOpen(false));
}

async function start() {
  wireTopbar();
  setTitle('');
  // The first screen reads its own page of data; the reference data follow.
  await show();
  try {
    await loadStartupState();
    document.documentElement.dataset.loaded = 'true'; // the desktop self-check waits for this mark
  } catch (err) {
    toast(`Neizdevās ielādēt datus: ${err.message}`, { error: true, timeout: 10000 });
  }
  document.body.classList.add('is-ready');
  // The other screens' code, so that the first visit of each does not wait for it.
  for (const route of ROUTES) if (typeof route.screen === 'function') route.screen().catch(() => {});
  if (setting('profile_name').trim() === '' && isReferenceLoaded()) await askProfileName();
}

start();
