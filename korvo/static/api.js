// JSON client of the KORVO service. Every failure is thrown as an ApiError
// whose message is the server's Latvian text in the page's words
// (user-text.js); the text as the server sent it stays in `serverText`, and
// the field a refusal is about, where the route names it, in `field`.

import { userText } from './user-text.js';

export class ApiError extends Error {
  constructor(message, status = 0, body = null) {
    super(userText(message));
    this.name = 'ApiError';
    this.status = status;
    this.body = body;
    this.serverText = message;
    // The request value a refusal is about, where the route names it.
    this.field = body && typeof body.field === 'string' ? body.field : null;
  }
}

const UNREACHABLE = 'Neizdevās sazināties ar KORVO serveri. Pārbaudi, vai programma darbojas.';

async function readAnswer(response) {
  const text = await response.text();
  let body = null;
  if (text !== '') {
    try { body = JSON.parse(text); } catch { body = null; }
  }
  if (!response.ok) {
    const message = body && typeof body.error === 'string'
      ? body.error
      : `Serveris atbildēja ar kļūdu ${response.status}.`;
    throw new ApiError(message, response.status, body);
  }
  return body;
}

/**
 * Sends one request. `body` is sent as JSON unless it is a Blob, an
 * ArrayBuffer or a text, which go as they are. Returns the parsed JSON answer
 * (null for an empty one); throws ApiError on a refusal or a lost connection.
 */
export async function request(method, path, body = undefined) {
  const init = { method, headers: {} };
  if (body !== undefined) {
    if (body instanceof Blob || body instanceof ArrayBuffer || typeof body === 'string') {
      init.body = body;
      init.headers['Content-Type'] = 'application/json';
    } else {
      init.body = JSON.stringify(body);
      init.headers['Content-Type'] = 'application/json; charset=utf-8';
    }
  }
  let response;
  try {
    response = await fetch(path, init);
  } catch {
    throw new ApiError(UNREACHABLE, 0);
  }
  return readAnswer(response);
}

/**
 * GET of a JSON object read only up to its top-level member `key`, which the
 * service writes last: the members before it come back as an object, and
 * the rest of the answer is not downloaded. An answer without the member is
 * read whole. Throws ApiError like request().
 */
export async function getLeading(path, key) {
  let response;
  try {
    response = await fetch(path);
  } catch {
    throw new ApiError(UNREACHABLE, 0);
  }
  if (!response.ok || !response.body) return readAnswer(response);
  const reader = response.body.getReader();
  const decoder = new TextDecoder();
  const marker = new RegExp(`,\\s*"${key}"\\s*:`, 'g');
  let text = '';
  try {
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      // A marker may straddle two pieces: the search starts a little before the new one.
      marker.lastIndex = Math.max(0, text.length - key.length - 16);
      text += decoder.decode(value, { stream: true });
      for (let m = marker.exec(text); m; m = marker.exec(text)) {
        let head;
        try {
          head = JSON.parse(text.slice(0, m.index) + '}');
        } catch {
          continue;  // the marker stood inside a member before it; read on
        }
        reader.cancel().catch(() => {});
        return head;
      }
    }
  } catch {
    throw new ApiError(UNREACHABLE, 0);
  }
  text += decoder.decode();
  try {
    return JSON.parse(text);
  } catch {
    throw new ApiError(`Serveris atbildēja ar kļūdu ${response.status}.`, response.status);
  }
}

/** A path with its query parameters; empty and absent values are left out. */
export function withQuery(path, params) {
  const search = new URLSearchParams();
  for (const [key, value] of Object.entries(params || {})) {
    if (value !== undefined && value !== null && String(value) !== '') search.set(key, String(value));
  }
  const text = search.toString();
  return text ? `${path}?${text}` : path;
}

export const api = {
  get: (path, params) => request('GET', withQuery(path, params)),
  post: (path, body = {}) => request('POST', path, body),
  put: (path, body = {}) => request('PUT', path, body),
  del: (path) => request('DELETE', path),
};
