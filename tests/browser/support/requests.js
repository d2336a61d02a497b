// Recording the requests a page makes, for tests and measurements of what the
// interface loads: each API request as "METHOD /path?query", with the size of
// its answer body once it has arrived.

import { settled } from './settled.js';

/**
 * Starts recording the page's requests to /api/. Returns
 * { list() -> ["GET /api/works/3", ...], stop() -> Promise of
 * [{ request: "GET /api/...", bytes }] }; stop() ends the recording and waits
 * for the answers of every recorded request.
 */
export function recordApiRequests(page) {
  const seen = [];
  const onRequest = (request) => {
    const url = new URL(request.url());
    if (url.pathname.startsWith('/api/')) seen.push({ request, text: `${request.method()} ${url.pathname}${url.search}` });
  };
  page.on('request', onRequest);
  return {
    list: () => seen.map((entry) => entry.text),
    async stop() {
      page.off('request', onRequest);
      return Promise.all(seen.map(async ({ request, text }) => {
        const response = await request.response();
        const sizes = response ? await request.sizes() : { responseBodySize: 0 };
        return { request: text, bytes: sizes.responseBodySize };
      }));
    },
  };
}

/** The route a recorded request went to: "GET /api/works/12/qr?r=2" -> "GET /api/works/<id>/qr". */
export function routeOf(text) {
  return text.replace(/\?.*$/, '').replace(/\/\d+(?=\/|$)/g, '/<id>');
}

/**
 * Runs `action()` while recording and waits until the page has settled (no
 * request, no debounced step under way), so that every request the action
 * led to is in. Resolves with the recorded requests and their sizes.
 */
export async function requestsDuring(page, action) {
  const recording = recordApiRequests(page);
  await action();
  await settled(page);
  return recording.stop();
}
