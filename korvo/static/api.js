// JSON client of the KORVO service. Every failure is thrown as an ApiError
// whose message is the server's Latvian text in the page's words
// (user-text.js); the text as the server sent it stays in `serverText`.

import { userText } from './user-text.js';

export class ApiError extends Error {
  constructor(message, status = 0, body = null) {
    super(userText(message));
    this.name = 'ApiError';
    this.status = status;
    this.body = body;
    this.serverText = message;
  }
}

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
    throw new ApiError('Neizdevās sazināties ar KORVO serveri. Pārbaudi, vai programma darbojas.', 0);
  }
  return readAnswer(response);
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
