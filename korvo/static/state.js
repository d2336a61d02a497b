// The page's copy of the start-up state (GET /api/bootstrap): settings,
// objects, active workers, catalog groups, catalog entries and work records.
// Screens read it and call reload() after a change so that the other screens
// (suggestions of the work form above all) see the new data.

import { api } from './api.js';

const listeners = new Set();

export const state = {
  loaded: false,
  settings: {},
  objects: [],
  workers: [],
  groups: [],
  catalog: [],
  works: [],
};

/** Loads the start-up state anew; resolves with `state`, throws ApiError. */
export async function reload() {
  const data = await api.get('/api/bootstrap');
  state.settings = data.settings || {};
  state.objects = data.objects || [];
  state.workers = data.workers || [];
  state.groups = data.groups || [];
  state.catalog = data.catalog || [];
  state.works = data.works || [];
  state.loaded = true;
  for (const fn of listeners) fn(state);
  return state;
}

/** Calls `fn(state)` after every reload; returns a function that stops it. */
export function onReload(fn) {
  listeners.add(fn);
  return () => listeners.delete(fn);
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
