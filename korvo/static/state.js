// The page's copy of the reference data several screens read: settings,
// objects, active workers and the catalog (the work form's suggestions above
// all). It is loaded whole in the background once the first screen shows,
// and again after a restore or an import replaced all data. Otherwise each
// list is brought up to date alone: settings and objects from the answers of
// their changes, the catalog and the active workers through their own routes
// when the work form opens. The work records are never part of it: the
// screens read them a page or one record at a time.

import { api, getLeading, withQuery } from './api.js';
import { compareNocase } from './stored-text.js';

export const state = {
  settings: {},
  objects: [],
  workers: [],
  catalog: [],
};

let loading = null;      // the promise of the load in flight or done
let loaded = false;

const byName = (a, b) => compareNocase(a.name, b.name);
// The start-up state's order of the catalog: active entries first, then by code.
const byActiveThenCode = (a, b) => (b.active - a.active) || compareNocase(a.code, b.code);

// Settings and objects have no route of their own; they come from the
// start-up state. "works=none" asks the service to leave the work records
// out of it; a service that does not know the parameter sends them as well,
// last, and the page stops reading its answer where they begin, so that the
// start costs the same at any number of records.
async function fetchReference() {
  const data = await getLeading(withQuery('/api/bootstrap', { works: 'none' }), 'works');
  state.settings = data.settings || {};
  state.objects = data.objects || [];
  state.workers = data.workers || [];
  state.catalog = data.catalog || [];
  loaded = true;
  return state;
}

/** Loads the reference data anew; resolves with `state`, throws ApiError. */
export function loadStartupState() {
  const mine = fetchReference();
  loading = mine;
  // A failed load is tried again by the next screen that needs the data.
  mine.catch(() => { if (loading === mine) loading = null; });
  return mine;
}

/** Resolves with `state` once the reference data are there (loading them when nobody has). */
export function referenceReady() {
  return loading || loadStartupState();
}

/** True once the reference data have been loaded. */
export function isReferenceLoaded() {
  return loaded;
}

/** Loads the catalog entries, paused ones too (GET /api/catalog); throws ApiError. */
export async function refreshCatalog() {
  const entries = await api.get('/api/catalog');
  state.catalog = entries.sort(byActiveThenCode);
}

/** Loads the active workers (GET /api/workers?active=1); throws ApiError. */
export async function refreshActiveWorkers() {
  state.workers = await api.get('/api/workers', { active: '1' });
}

/** Takes stored settings from a change's answer, e.g. POST /api/settings. */
export function setSettings(values) {
  Object.assign(state.settings, values);
}

/** Adds an object, or replaces the one with its id, keeping the name order. */
export function putObject(object) {
  state.objects = state.objects.filter((o) => o.id !== object.id).concat(object).sort(byName);
}

/** Leaves out the object with this id. */
export function dropObject(id) {
  state.objects = state.objects.filter((o) => o.id !== id);
}

/** A setting's text value, or `fallback` when it is missing. */
export function setting(key, fallback = '') {
  const value = state.settings[key];
  return value === undefined || value === null ? fallback : String(value);
}

/** The catalog entry with this id, or undefined. */
export function catalogEntry(id) {
  return state.catalog.find((entry) => entry.id === id);
}

/** The catalog entry whose code equals `code` ignoring letter case, or undefined. */
export function catalogEntryByCode(code) {
  const wanted = String(code ?? '').trim().toLocaleUpperCase('lv');
  if (!wanted) return undefined;
  return state.catalog.find((entry) => String(entry.code).toLocaleUpperCase('lv') === wanted);
}
