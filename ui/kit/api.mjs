// Calls of the JSON API with readable errors, the operator's login when a route asks for
// it, and the store's settings.
import { el } from './dom.mjs';

const STATUS_WORDS = {
  400: 'The server refused the request',
  401: 'Not logged in or wrong credentials',
  403: 'This terminal is not allowed to use that function',
  404: 'Not found',
  405: 'That action is not allowed here',
  409: 'This no longer matches what is on file',
  413: 'The request is too large',
  422: 'This was already sent once with other contents; look it up (journal, web orders) before sending again',
  429: 'Too many requests; wait a minute and try again',
  500: 'The server could not complete the request',
};

// Turns an error reply ({"error": "..."} or plain text) into a sentence for the clerk.
export function errorWords(status, text) {
  let msg = (text || '').trim();
  try {
    const j = JSON.parse(msg);
    if (j && typeof j === 'object' && (j.error || j.message)) msg = j.error || j.message;
  } catch { /* plain text */ }
  // A role refusal is about the signed-in clerk, not the terminal.
  const base = status === 403 && /role required/i.test(msg)
    ? 'The signed-in clerk may not do this' : STATUS_WORDS[status] || `Server error ${status}`;
  return msg ? `${base}: ${msg}` : base;
}

export class ApiError extends Error {}

// The operator's session token, kept for this browser tab only.
const OPERATOR_KEY = 'kv-operator';
const operatorToken = () => sessionStorage.getItem(OPERATOR_KEY) || '';

// Logs the operator in; true when the server accepted the ID and password.
export async function operatorLogin(operatorId, password) {
  const r = await api('/api/login', { method: 'POST', body: { operator_id: operatorId, password } });
  if (r && r.success && r.token) sessionStorage.setItem(OPERATOR_KEY, r.token);
  return !!(r && r.success);
}

// Ends this tab's session on the server and forgets its token.
export async function operatorLogout() {
  if (operatorToken()) await api('/api/login', { method: 'DELETE' }).catch(() => {});
  sessionStorage.removeItem(OPERATOR_KEY);
}

// Asks for the operator login in a dialog; resolves true once logged in, false when the
// clerk cancels. One dialog at a time, however many calls wait for it.
let asking;
function askOperatorLogin(why) {
  asking ||= new Promise((resolve) => {
    const id = el('input', { id: 'op-id', size: 12, autocomplete: 'off' });
    const pw = el('input', { id: 'op-password', type: 'password', size: 12, autocomplete: 'off' });
    const note = el('p', { class: 'note', text: why });
    const form = el('form', { method: 'dialog', class: 'params' },
      el('h2', { text: 'Operator login' }), note,
      el('label', {}, 'Operator ID ', id), el('label', {}, 'Password ', pw),
      el('button', { type: 'submit', id: 'op-login' }, 'Log in'),
      el('button', { type: 'button', class: 'secondary', id: 'op-cancel', onclick: () => finish(false) }, 'Cancel'));
    const dlg = el('dialog', { id: 'operator-login' }, form);
    const finish = (ok) => { dlg.close(); dlg.remove(); asking = undefined; resolve(ok); };
    dlg.addEventListener('cancel', (e) => { e.preventDefault(); finish(false); });
    form.addEventListener('submit', (e) => {
      e.preventDefault();
      operatorLogin(id.value.trim(), pw.value).then(
        (ok) => { pw.value = ''; if (ok) finish(true); else note.textContent = 'Invalid operator ID or password. Try again.'; },
        (err) => { note.textContent = err.message; });
    });
    document.body.append(dlg);
    dlg.showModal();
    id.focus();
  });
  return asking;
}

// The counter's destructive routes answer 401 with this challenge when they need the
// operator's login (the web store's own 401s do not).
const wantsOperator = (res) => res.status === 401 && /realm="operator"/.test(res.headers.get('WWW-Authenticate') || '');

// fetch with the operator's token; on the operator challenge it asks for the login and
// tries once more.
export async function operatorFetch(url, init) {
  for (let attempt = 0; ; attempt++) {
    const headers = { ...init.headers };
    if (operatorToken() && !headers.Authorization) headers.Authorization = 'Bearer ' + operatorToken();
    let res;
    try {
      res = await fetch(url, { ...init, headers });
    } catch {
      throw new ApiError('The server cannot be reached. Check that it is running.');
    }
    if (!wantsOperator(res) || attempt > 0) return res;
    sessionStorage.removeItem(OPERATOR_KEY);
    if (!(await askOperatorLogin('This function needs the operator login.'))) return res;
  }
}

// Sends one request of the JSON API; resolves with the reply and its text, rejects with an
// ApiError whose message is readable.
async function send(path, { method = 'GET', query, body, headers = {}, base = '' } = {}) {
  let url = base + path;
  if (query) {
    const qs = new URLSearchParams();
    for (const [k, v] of Object.entries(query)) if (v != null && v !== '') qs.set(k, v);
    const s = qs.toString();
    if (s) url += '?' + s;
  }
  const init = { method, headers: { ...headers } };
  if (body !== undefined) {
    init.body = JSON.stringify(body);
    init.headers['Content-Type'] = 'application/json';
  }
  const res = await operatorFetch(url, init);
  const text = await res.text();
  if (!res.ok) throw new ApiError(errorWords(res.status, text));
  return { res, text };
}

function decode(text) {
  if (!text.trim()) return null;
  try {
    return JSON.parse(text);
  } catch {
    throw new ApiError('The server sent an answer this page cannot read.');
  }
}

// Calls the JSON API. Resolves with the decoded reply (null for an empty body) and
// rejects with an ApiError whose message is readable.
export async function api(path, options) {
  return decode((await send(path, options)).text);
}

// One page of a listing the server cuts at a limit (the query carries its `offset`):
// { rows, total }, the count of every row from the X-Total-Count header.
export async function apiPage(path, options) {
  const { res, text } = await send(path, options);
  const rows = decode(text) || [];
  const total = Number(res.headers.get('X-Total-Count'));
  return { rows, total: res.headers.has('X-Total-Count') && Number.isFinite(total) ? total : rows.length };
}

let settingsPromise;
// The store's settings, read once per page; `fresh` reads them again (the tax rate may
// have changed since).
export function settings({ fresh = false } = {}) {
  if (fresh) settingsPromise = undefined;
  settingsPromise ||= api('/api/cntrl').catch(() => ({ company_name: 'KELVANE POS' }));
  return settingsPromise;
}
