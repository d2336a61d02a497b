// The script bridge of the desktop window. In the desktop window the page has
// window.korvoDesktop.api with save_pdf(documentId) and export_data(), each
// returning a Promise of {cancelled: true} | {ok: true, name} | {error}; the
// object may appear after the page has loaded, announced by the window event
// "korvo-desktop-ready". In a plain browser there is no bridge.

import { userText } from './user-text.js';

/** The bridge's api object, or null in a plain browser. */
export function desktopApi() {
  const desktop = window.korvoDesktop;
  return desktop && desktop.api ? desktop.api : null;
}

/** Calls `fn()` now and again whenever the bridge announces itself. */
export function onBridgeChange(fn) {
  window.addEventListener('korvo-desktop-ready', fn);
  fn();
  return () => window.removeEventListener('korvo-desktop-ready', fn);
}

/**
 * Runs one bridge call and turns its outcome into
 * {kind: 'ok', name} | {kind: 'cancelled'} | {kind: 'error', message}, the
 * message in the page's words (user-text.js). A call that fails without a
 * result object becomes an error too.
 */
export async function callBridge(call) {
  try {
    const result = await call();
    if (result && result.cancelled) return { kind: 'cancelled' };
    if (result && result.ok) return { kind: 'ok', name: result.name || '' };
    if (result && result.error) return { kind: 'error', message: userText(String(result.error)) };
    return { kind: 'error', message: 'Darbvirsmas programma neatbildēja.' };
  } catch (err) {
    const message = err && err.message ? err.message : String(err || '');
    return { kind: 'error', message: userText(message) || 'Darbvirsmas programma neatbildēja.' };
  }
}
