// Shared helpers of the counter pages: API calls with readable errors, paged tables,
// CSV export, printing, small SVG charts, live event streams and the page frame.

export const $ = (sel, root = document) => root.querySelector(sel);
export const $$ = (sel, root = document) => [...root.querySelectorAll(sel)];

export function el(tag, attrs = {}, ...children) {
  const node = document.createElement(tag);
  for (const [k, v] of Object.entries(attrs)) {
    if (v == null || v === false) continue;
    if (k.startsWith('on')) node.addEventListener(k.slice(2), v);
    else if (k === 'text') node.textContent = v;
    else node.setAttribute(k, v === true ? '' : v);
  }
  for (const c of children.flat()) if (c != null) node.append(c instanceof Node ? c : String(c));
  return node;
}

const STATUS_WORDS = {
  400: 'The server refused the request',
  401: 'Not logged in or wrong credentials',
  403: 'This terminal is not allowed to use that function',
  404: 'Not found',
  405: 'That action is not allowed here',
  413: 'The request is too large',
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
  const base = STATUS_WORDS[status] || `Server error ${status}`;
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
async function operatorFetch(url, init) {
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

// Calls the JSON API. Resolves with the decoded reply (null for an empty body) and
// rejects with an ApiError whose message is readable.
export async function api(path, { method = 'GET', query, body, headers = {}, base = '' } = {}) {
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
  if (!text.trim()) return null;
  try {
    return JSON.parse(text);
  } catch {
    throw new ApiError('The server sent an answer this page cannot read.');
  }
}

// Status line of the page: one place for messages and errors.
export function say(text, kind = 'info') {
  let bar = $('#msg');
  if (!bar) {
    bar = el('div', { id: 'msg', role: 'status', 'aria-live': 'polite' });
    document.body.prepend(bar);
  }
  bar.textContent = text || '';
  bar.className = text ? kind : '';
}

// Runs an async action, reporting its failure in the status line instead of the console.
export async function guard(fn) {
  try {
    return await fn();
  } catch (e) {
    say(e instanceof ApiError ? e.message : `Unexpected problem: ${e.message}`, 'error');
    return undefined;
  }
}

export const money = (v) => (Number(v) || 0).toFixed(2);
export const num = (v) => {
  const n = Number(v);
  return Number.isFinite(n) ? n : 0;
};
export const labelOf = (key) => key.replace(/_/g, ' ').replace(/\b\w/g, (c) => c.toUpperCase());

export function today() {
  const d = new Date();
  const p = (n) => String(n).padStart(2, '0');
  return `${p(d.getMonth() + 1)}/${p(d.getDate())}/${d.getFullYear()}`;
}

function cellText(v, col) {
  if (v == null) return '';
  if (typeof v === 'number' && col && col.money) return money(v);
  if (typeof v === 'object') return JSON.stringify(v);
  return String(v);
}

function normCols(rows, columns) {
  const cols = columns || (rows.length ? Object.keys(rows[0]).filter((k) => typeof rows[0][k] !== 'object' || rows[0][k] === null) : []);
  return cols.map((c) => (typeof c === 'string' ? { key: c, label: labelOf(c) } : { label: labelOf(c.key), ...c }));
}

// A table that shows one page of rows at a time, so long lists stay smooth.
export function table(container, rows, { columns, pageSize = 100, onRow, empty = 'Nothing to show.' } = {}) {
  container.replaceChildren();
  rows = Array.isArray(rows) ? rows : [];
  const cols = normCols(rows, columns);
  container.kvRows = rows;
  container.kvCols = cols;
  if (!rows.length) {
    container.append(el('p', { class: 'empty', text: empty }));
    return;
  }
  const tbl = el('table', { class: 'grid' });
  tbl.append(el('thead', {}, el('tr', {}, cols.map((c) => el('th', { class: c.money || c.num ? 'n' : null, text: c.label })))));
  const body = el('tbody');
  tbl.append(body);
  const nav = el('div', { class: 'pager noprint' });
  let page = 0;
  const pages = Math.ceil(rows.length / pageSize);
  const draw = () => {
    body.replaceChildren(
      ...rows.slice(page * pageSize, (page + 1) * pageSize).map((r) => {
        const tr = el('tr', {}, cols.map((c) => el('td', { class: c.money || c.num || typeof r[c.key] === 'number' ? 'n' : null, text: c.format ? c.format(r[c.key], r) : cellText(r[c.key], c) })));
        if (onRow) {
          tr.tabIndex = 0;
          tr.classList.add('pick');
          tr.addEventListener('click', () => onRow(r));
          tr.addEventListener('keydown', (e) => e.key === 'Enter' && onRow(r));
        }
        return tr;
      }),
    );
    nav.replaceChildren(
      el('button', { type: 'button', disabled: page === 0, onclick: () => { page--; draw(); } }, '◀ Prev'),
      ` Page ${page + 1} of ${pages} (${rows.length} rows) `,
      el('button', { type: 'button', disabled: page >= pages - 1, onclick: () => { page++; draw(); } }, 'Next ▶'),
    );
  };
  draw();
  container.append(tbl);
  if (pages > 1) container.append(nav);
  else container.append(el('div', { class: 'pager noprint', text: `${rows.length} rows` }));
}

// Key/value listing of an object; nested arrays become tables of their own.
export function details(container, obj) {
  container.replaceChildren();
  const dl = el('table', { class: 'grid kv' });
  for (const [k, v] of Object.entries(obj || {})) {
    if (Array.isArray(v)) continue;
    dl.append(el('tr', {}, el('th', { text: labelOf(k) }), el('td', { class: typeof v === 'number' ? 'n' : null, text: cellText(v, { money: true }) })));
  }
  container.append(dl);
  for (const [k, v] of Object.entries(obj || {})) {
    if (!Array.isArray(v)) continue;
    const box = el('div');
    container.append(el('h3', { text: labelOf(k) }), box);
    table(box, v);
  }
}

export function csvText(rows, cols) {
  cols = normCols(rows, cols);
  const q = (v) => {
    const s = v == null ? '' : typeof v === 'object' ? JSON.stringify(v) : String(v);
    return /[",\n\r]/.test(s) ? `"${s.replace(/"/g, '""')}"` : s;
  };
  return [cols.map((c) => q(c.label)), ...rows.map((r) => cols.map((c) => q(r[c.key])))].map((l) => l.join(',')).join('\r\n') + '\r\n';
}

export function download(name, text, type = 'text/csv') {
  const a = el('a', { href: URL.createObjectURL(new Blob([text], { type })), download: name });
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(a.href), 1000);
}

// Print and CSV buttons of a report; rowsFn gives the rows (and columns) to export.
export function reportTools(container, name, rowsFn) {
  container.append(
    el('button', { type: 'button', class: 'noprint', onclick: () => window.print() }, 'Print'),
    el('button', {
      type: 'button',
      class: 'noprint',
      id: 'csv',
      onclick: () => {
        const { rows, cols } = rowsFn();
        if (!rows || !rows.length) return say('Nothing to export yet.', 'error');
        download(`${name}.csv`, csvText(rows, cols));
      },
    }, 'Export CSV'),
  );
}

// A small bar chart as inline SVG.
export function barChart(container, data, { title = '', width = 520, height = 180 } = {}) {
  const NS = 'http://www.w3.org/2000/svg';
  const mk = (tag, attrs, text) => {
    const n = document.createElementNS(NS, tag);
    for (const [k, v] of Object.entries(attrs)) n.setAttribute(k, v);
    if (text != null) n.textContent = text;
    return n;
  };
  const svg = mk('svg', { viewBox: `0 0 ${width} ${height}`, width, height, class: 'chart', role: 'img', 'aria-label': title });
  const max = Math.max(1e-9, ...data.map((d) => Math.abs(num(d.value))));
  const bw = (width - 20) / Math.max(1, data.length);
  const base = height - 30;
  data.forEach((d, i) => {
    const h = (Math.abs(num(d.value)) / max) * (base - 20);
    const x = 10 + i * bw;
    svg.append(
      mk('rect', { x: x + 4, y: base - h, width: Math.max(2, bw - 8), height: h, class: num(d.value) < 0 ? 'neg' : 'pos' }),
      mk('text', { x: x + bw / 2, y: height - 14, 'text-anchor': 'middle', class: 'lbl' }, d.label),
      mk('text', { x: x + bw / 2, y: Math.max(10, base - h - 4), 'text-anchor': 'middle', class: 'val' }, money(d.value)),
    );
  });
  svg.append(mk('line', { x1: 0, y1: base, x2: width, y2: base, class: 'axis' }));
  container.replaceChildren(svg);
}

// Follows a server-sent event stream; each event goes to onEvent, the stream ends on
// "DONE" or an "ERROR" event (or when the server closes it). Read through fetch rather
// than EventSource, which cannot send the operator's token.
export async function stream(url, onEvent) {
  let last = '';
  let res;
  try {
    res = await operatorFetch(url, { headers: { Accept: 'text/event-stream' } });
  } catch {
    return last;  // the server cannot be reached: no events
  }
  if (!res.ok || !res.body) {
    last = 'ERROR: ' + errorWords(res.status, await res.text());
    onEvent(last);
    return last;
  }
  const reader = res.body.pipeThrough(new TextDecoderStream()).getReader();
  let buffer = '';
  for (;;) {
    const { value, done } = await reader.read();
    if (done) return last;
    buffer += value.replace(/\r\n?/g, '\n');
    let end;
    while ((end = buffer.indexOf('\n\n')) >= 0) {
      const block = buffer.slice(0, end);
      buffer = buffer.slice(end + 2);
      const lines = block.split('\n').filter((l) => l.startsWith('data:'));
      if (!lines.length) continue;  // a comment or keep-alive
      const data = lines.map((l) => l.slice(5).replace(/^ /, '')).join('\n');
      last = data;
      onEvent(data);
      if (data === 'DONE' || data.startsWith('ERROR:')) {
        reader.cancel().catch(() => {});
        return last;
      }
    }
  }
}

// Moves focus to the next field on Enter, as the counter's terminals always did.
export function enterMovesOn(form) {
  form.addEventListener('keydown', (e) => {
    if (e.key !== 'Enter' || e.target.tagName === 'TEXTAREA' || e.target.tagName === 'BUTTON') return;
    e.preventDefault();
    const fields = $$('input:not([type=hidden]):not([disabled]):not([readonly]),select,textarea,button[data-stop]', form).filter((f) => f.tabIndex >= 0);
    const i = fields.indexOf(e.target);
    if (i >= 0 && i < fields.length - 1) fields[i + 1].focus();
  });
}

export function formValues(form) {
  const out = {};
  for (const f of form.elements) if (f.name) out[f.name] = f.type === 'checkbox' ? (f.checked ? 'Y' : 'N') : f.value.trim();
  return out;
}

let settingsPromise;
export function settings() {
  settingsPromise ||= api('/api/cntrl').catch(() => ({ company_name: 'KELVANE POS' }));
  return settingsPromise;
}

// Page frame: title bar with the company name, a way back to the menu, the status line.
export function frame(title) {
  document.title = `${title} - Kelvane POS`;
  const bar = el('header', { class: 'top' },
    el('a', { href: '/menu', class: 'noprint home', text: '☰ Menu' }),
    el('span', { class: 'company', text: 'KELVANE POS' }),
    el('h1', { text: title }));
  document.body.prepend(bar);
  say('');
  $('#msg') && bar.after($('#msg'));
  settings().then((s) => {
    const name = (s && s.company_name) || 'KELVANE POS';
    for (const n of $$('.company')) n.textContent = name;
  });
}

// A report page: a form of parameters, Run, then a table (or a details block for an
// object reply), with Print and CSV. `shape` may turn the reply into { rows, cols, obj }.
export function reportPage({ title, path, fields = [], columns, shape, chart, autoRun = true, onRow, method }) {
  frame(title);
  const main = el('main');
  const form = el('form', { class: 'params noprint' });
  for (const f of fields) {
    const input = f.options
      ? el('select', { name: f.name }, f.options.map((o) => el('option', { value: o, text: o || '(all)' })))
      : el('input', { name: f.name, value: f.value || '', placeholder: f.placeholder || '', type: f.type || 'text', size: f.size || 14 });
    form.append(el('label', {}, f.label || labelOf(f.name), ' ', input));
  }
  form.append(el('button', { type: 'submit', id: 'run' }, 'Run'));
  const tools = el('span', { class: 'tools' });
  form.append(tools);
  const chartBox = el('div', { class: 'chartbox' });
  const out = el('div', { id: 'out' });
  main.append(form, chartBox, out);
  document.body.append(main);
  let current = { rows: [], cols: undefined };
  reportTools(tools, path.replace(/\W+/g, '_').replace(/^_|_$/g, ''), () => current);
  const run = () => guard(async () => {
    const query = formValues(form);
    say('Loading…');
    const reply = await api(path, { query, method });
    const s = shape ? shape(reply, query) : Array.isArray(reply) ? { rows: reply } : { obj: reply };
    current = { rows: s.rows || (s.obj ? [s.obj] : []), cols: s.cols || columns };
    if (s.rows) table(out, s.rows, { columns: s.cols || columns, onRow });
    else details(out, s.obj);
    if (chart) chart(chartBox, reply);
    say(s.rows ? `${s.rows.length} rows.` : 'Report ready.');
  });
  form.addEventListener('submit', (e) => {
    e.preventDefault();
    run();
  });
  if (autoRun) run();
  return { form, out, run };
}

// Every page of the counter, in menu order (the menu and the test of every page use it).
export const PAGES = [
  ['Sales', [['/psi', 'Point of sale'], ['/ije', 'Invoice journal'], ['/inf', 'Part lookup by description']]],
  ['Masters', [['/part', 'Parts'], ['/customer', 'Customers'], ['/name', 'Customer search']]],
  ['Sales reports', [['/dcr', 'Daily cash report'], ['/invrep', 'Daily parts report'], ['/ich', 'Sales summary']]],
  ['Purchasing', [['/pop', 'Purchase orders'], ['/ipo', 'Receiving'], ['/pso', 'Suggested order']]],
  ['Stock count', [['/pi', 'Count entry and uncounted parts'], ['/pad', 'Count listing by source'], ['/bin', 'Count listing by bin']]],
  ['Pickup and delivery', [['/pd', 'Tickets'], ['/pdr', 'Schedule and due today']]],
  ['Accounts and finance', [['/arbal', 'AR balances'], ['/fin', 'Financial statements'], ['/dfs', 'DFS report'], ['/csr', 'Customer sales ranking'], ['/psa', 'Stock ageing'], ['/fmp', 'Fast movers']]],
  ['Web store', [['/webupd', 'Web orders'], ['/web', 'Web store (public page)']]],
  ['System', [['/facet', 'Settings and operator login'], ['/xbu', 'Backup and restore'], ['/bf', 'Opening balance']]],
];

// A master record page (parts, customers): look up by key, edit, save, delete, history.
// fields: [name, label, kind] where kind 'n' is a number and 'ro' is shown only.
export function recordPage({ title, path, key, keyLabel, fields, historyPath, historyCols, extra }) {
  frame(title);
  const main = el('main');
  const look = el('form', { class: 'params noprint', id: 'lookup' },
    el('label', {}, keyLabel, el('input', { name: key, id: 'key', size: 20, autofocus: true })),
    el('button', { type: 'submit' }, 'Look up'),
    el('button', { type: 'button', class: 'secondary', id: 'new', onclick: () => fill({}) }, 'New'));
  const rec = el('form', { id: 'record' });
  const grid = el('fieldset', { class: 'row' });
  for (const [name, label, kind] of fields) {
    grid.append(el('label', {}, label || labelOf(name),
      el('input', { name, 'data-kind': kind || '', readonly: kind === 'ro', size: kind === 'n' ? 9 : 18, inputmode: kind === 'n' ? 'decimal' : null,
        type: kind === 'set' ? 'password' : 'text', autocomplete: kind === 'set' ? 'new-password' : 'off' })));
  }
  rec.append(grid,
    el('div', { class: 'row noprint' },
      el('button', { type: 'submit', id: 'save' }, 'Save'),
      el('button', { type: 'button', class: 'danger', id: 'delete', onclick: () => remove() }, 'Delete'),
      el('button', { type: 'button', class: 'secondary', onclick: () => window.print() }, 'Print')));
  const hist = el('div', { id: 'history' });
  main.append(look, rec, el('h2', { text: 'History' }), hist);
  if (extra) extra(main);
  document.body.append(main);
  enterMovesOn(rec);
  const keyInput = $('#key', look);

  function fill(r) {
    for (const f of rec.elements) if (f.name) f.value = r[f.name] ?? '';
    if (!r[key]) {
      rec.elements[key].value = keyInput.value.trim().toUpperCase();
      table(hist, []);
    }
  }
  async function load(id) {
    id = id.trim().toUpperCase();
    if (!id) return say(`Type a ${keyLabel.toLowerCase()} first.`, 'error');
    keyInput.value = id;
    const r = await api(path, { query: { [key]: id } });
    if (!r || !r.found) {
      fill({});
      return say(`${id} is not on file. Fill in the fields and Save to add it.`, 'error');
    }
    fill(r);
    say(`${id} loaded.`, 'ok');
    const h = await api(historyPath, { query: { [key]: id } });
    table(hist, h || [], { columns: historyCols, empty: 'No history.' });
  }
  async function save() {
    const body = {};
    for (const f of rec.elements) {
      if (!f.name || f.readOnly) continue;
      const v = f.value.trim();
      // A set-only field (the web PIN) is never read back, so blank means "keep it".
      if (f.dataset.kind === 'set' && v === '') continue;
      if (f.dataset.kind === 'n') {
        if (v === '') continue;
        const n = Number(v);
        if (!Number.isFinite(n)) return say(`${labelOf(f.name)} must be a number.`, 'error');
        body[f.name] = n;
      } else body[f.name] = f.name === key ? v.toUpperCase() : v;
    }
    if (!body[key]) delete body[key];
    const r = await api(path, { method: 'POST', body });
    const id = (r && r[key]) || body[key];
    if (id) await load(String(id));
    say(`${id || 'Record'} saved.`, 'ok');
  }
  async function remove() {
    const id = rec.elements[key].value.trim();
    if (!id) return say('Nothing to delete.', 'error');
    if (!confirm(`Delete ${id}?`)) return;
    await guard(async () => {
      await api(path, { method: 'DELETE', query: { [key]: id } });
      fill({});
      say(`${id} deleted.`, 'ok');
    });
  }
  look.addEventListener('submit', (e) => { e.preventDefault(); guard(() => load(keyInput.value)); });
  rec.addEventListener('submit', (e) => { e.preventDefault(); guard(save); });
  const initial = new URLSearchParams(location.search).get(key);
  if (initial) guard(() => load(initial));
  return { load, main };
}
