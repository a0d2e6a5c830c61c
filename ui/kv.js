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

// ---- Numbers

// To the cent, half a cent away from zero: 8.745 (held as 8.74499…) is 8.75, as on a till.
export const cents = (v) => {
  const n = Number(v) || 0;
  return Math.round(Math.abs(n) * 100 + 1e-7) / 100 * Math.sign(n) || 0;
};
// Two decimals without separators: input fields, CSV and anything read back by a program.
export const money = (v) => cents(v).toFixed(2);
const AMOUNT = new Intl.NumberFormat('en-US', { minimumFractionDigits: 2, maximumFractionDigits: 2 });
// Two decimals with thousands separators, for reading on screen and on paper.
export const amount = (v) => AMOUNT.format(cents(v));
export const num = (v) => {
  const n = Number(v);
  return Number.isFinite(n) ? n : 0;
};

// Reads a number typed by a clerk: an optional sign, digits (thousands commas only in their
// places) and one decimal point. Anything else is NaN, never 0; a blank field is `blank`.
export function readAmount(text, blank = 0) {
  const s = String(text ?? '').trim();
  if (s === '') return blank;
  if (!/\d/.test(s) || !/^[+-]?(\d{1,3}(,\d{3})+|\d*)(\.\d*)?$/.test(s)) return NaN;
  return Number(s.replace(/,/g, ''));
}

// Marks a field whose content does not read as wanted, with the reason as its tooltip.
export function markField(input, why) {
  input.classList.toggle('bad', !!why);
  if (why) {
    input.setAttribute('aria-invalid', 'true');
    input.title = why;
  } else {
    input.removeAttribute('aria-invalid');
    input.removeAttribute('title');
  }
}

const isNumberField = (t) => t instanceof HTMLInputElement && !t.readOnly && (t.type === 'number' || /^(decimal|numeric)$/.test(t.inputMode));

// A number field selects its content when it gets the focus, so what is typed replaces it
// instead of being added to it. The mouse-up of the click that focused it would otherwise
// drop the selection again.
export function selectOnFocus(root = document) {
  if (root.kvSelectOnFocus) return;
  root.kvSelectOnFocus = true;
  let focused = null;
  root.addEventListener('focusin', (e) => {
    if (!isNumberField(e.target)) return;
    e.target.select();
    focused = e.target;
  });
  root.addEventListener('mouseup', (e) => {
    if (e.target === focused) e.preventDefault();
    focused = null;
  });
}

// A fresh random key in UUID form, e.g. for the Idempotency-Key of one sale. crypto.randomUUID
// exists only in secure contexts, which a counter on plain http:// is not.
export function newKey() {
  const b = crypto.getRandomValues(new Uint8Array(16));
  b[6] = (b[6] & 0x0f) | 0x40;
  b[8] = (b[8] & 0x3f) | 0x80;
  const h = [...b].map((x) => x.toString(16).padStart(2, '0')).join('');
  return `${h.slice(0, 8)}-${h.slice(8, 12)}-${h.slice(12, 16)}-${h.slice(16, 20)}-${h.slice(20)}`;
}
export const labelOf = (key) => key.replace(/_/g, ' ').replace(/\b\w/g, (c) => c.toUpperCase());

// ---- Dates

const pad2 = (n) => String(n).padStart(2, '0');
export function today(d = new Date()) {
  return `${pad2(d.getMonth() + 1)}/${pad2(d.getDate())}/${d.getFullYear()}`;
}

// A date typed as MM/DD/YYYY (zeros and the century may be left out) or YYYY-MM-DD, and with
// `month` also MM/YYYY or YYYY-MM, in the MM/DD/YYYY or MM/YYYY form the routes compare;
// null when it is no real date.
export function routeDate(text, { month = false } = {}) {
  const s = String(text ?? '').trim();
  const day = (y, m, d) => {
    const t = new Date(y, m - 1, d);
    return t.getFullYear() === y && t.getMonth() === m - 1 && t.getDate() === d ? `${pad2(m)}/${pad2(d)}/${y}` : null;
  };
  const ym = (y, m) => (m >= 1 && m <= 12 ? `${pad2(m)}/${y}` : null);
  let m;
  if ((m = s.match(/^(\d{1,2})\/(\d{1,2})\/(\d{2}|\d{4})$/))) return day(+(m[3].length === 2 ? '20' + m[3] : m[3]), +m[1], +m[2]);
  if ((m = s.match(/^(\d{4})-(\d{1,2})-(\d{1,2})$/))) return day(+m[1], +m[2], +m[3]);
  if (!month) return null;
  if ((m = s.match(/^(\d{1,2})\/(\d{2}|\d{4})$/))) return ym(m[2].length === 2 ? '20' + m[2] : m[2], +m[1]);
  if ((m = s.match(/^(\d{4})-(\d{1,2})$/))) return ym(m[1], +m[2]);
  return null;
}

// ---- Tables, CSV and printing

// A cell on screen or paper: money with separators, other fractions cut to two decimals.
function cellText(v, col) {
  if (v == null) return '';
  const money = col && col.money;
  if (typeof v === 'number') return money ? amount(v) : Number.isInteger(v) ? String(v) : String(Math.round(v * 100) / 100);
  if (money && String(v).trim() !== '' && Number.isFinite(Number(v))) return amount(v);
  if (typeof v === 'object') return JSON.stringify(v);
  return String(v);
}

// Columns: a key, or { key, label, money, num, sum, format, screen }. `sum` gives the column a
// total; `screen: false` keeps it to the CSV.
function normCols(rows, columns) {
  const cols = columns || (rows.length ? Object.keys(rows[0]).filter((k) => typeof rows[0][k] !== 'object' || rows[0][k] === null) : []);
  return cols.map((c) => (typeof c === 'string' ? { key: c, label: labelOf(c) } : { label: labelOf(c.key), ...c }));
}
const shown = (cols) => cols.filter((c) => c.screen !== false);
const isNumCol = (c) => c.money || c.num || c.sum;

function rowCells(r, cols) {
  return cols.map((c) => el('td', { class: isNumCol(c) || typeof r[c.key] === 'number' ? 'n' : null, text: c.format ? c.format(r[c.key], r) : cellText(r[c.key], c) }));
}

// The totals row of the summed columns over every row (not only the page shown), or null.
function totalsRow(rows, cols) {
  if (!cols.some((c) => c.sum)) return null;
  return el('tr', { class: 'totals' }, cols.map((c, i) => {
    if (!c.sum) return el('th', { text: i === 0 ? 'Total' : '' });
    return el('td', { class: 'n', text: cellText(rows.reduce((a, r) => a + num(r[c.key]), 0), c) });
  }));
}

function gridHead(cols) {
  return el('thead', {}, el('tr', {}, cols.map((c) => el('th', { class: isNumCol(c) ? 'n' : null, text: c.label }))));
}

// A table that shows one page of rows at a time, so long lists stay smooth.
export function table(container, rows, { columns, pageSize = 100, onRow, empty = 'Nothing to show.' } = {}) {
  container.replaceChildren();
  rows = Array.isArray(rows) ? rows : [];
  const cols = shown(normCols(rows, columns));
  container.kvRows = rows;
  container.kvCols = cols;
  if (!rows.length) {
    container.append(el('p', { class: 'empty', text: empty }));
    return;
  }
  const tbl = el('table', { class: 'grid' });
  tbl.append(gridHead(cols));
  const body = el('tbody');
  tbl.append(body);
  const total = totalsRow(rows, cols);
  if (total) tbl.append(el('tfoot', {}, total));
  const nav = el('div', { class: 'pager noprint' });
  let page = 0;
  const pages = Math.ceil(rows.length / pageSize);
  const draw = () => {
    body.replaceChildren(
      ...rows.slice(page * pageSize, (page + 1) * pageSize).map((r) => {
        const tr = el('tr', {}, rowCells(r, cols));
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

// CSV for a spreadsheet: money with two decimals and no separators, every column.
export function csvText(rows, cols) {
  cols = normCols(rows, cols);
  const value = (v, c) => {
    if (c.money && v != null && String(v).trim() !== '' && Number.isFinite(Number(v))) return money(v);
    if (typeof v === 'number' && !Number.isInteger(v)) return String(Math.round(v * 10000) / 10000);
    return v;
  };
  const q = (v) => {
    const s = v == null ? '' : typeof v === 'object' ? JSON.stringify(v) : String(v);
    return /[",\n\r]/.test(s) ? `"${s.replace(/"/g, '""')}"` : s;
  };
  return [cols.map((c) => q(c.label)), ...rows.map((r) => cols.map((c) => q(value(r[c.key], c))))].map((l) => l.join(',')).join('\r\n') + '\r\n';
}

export function download(name, text, type = 'text/csv') {
  const a = el('a', { href: URL.createObjectURL(new Blob([text], { type })), download: name });
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(a.href), 1000);
}

// The file name of a report's CSV: its name and its date (the report's own day or month when
// it has one, else today), e.g. daily-cash-report-2026-12-15.csv.
export function csvName(name, date) {
  const slug = String(name).toLowerCase().replace(/[^a-z0-9]+/g, '-').replace(/^-|-$/g, '') || 'report';
  let m = String(date || '').match(/^(\d{2})\/(\d{2})\/(\d{4})$/);
  let iso = m ? `${m[3]}-${m[1]}-${m[2]}` : (m = String(date || '').match(/^(\d{2})\/(\d{4})$/)) ? `${m[2]}-${m[1]}` : '';
  if (!iso) {
    const d = new Date();
    iso = `${d.getFullYear()}-${pad2(d.getMonth() + 1)}-${pad2(d.getDate())}`;
  }
  return `${slug}-${iso}.csv`;
}

// Printing: what goes on paper is built into #printview, the only thing a print then shows.
// A page names its usual printout with setPrintSource, so the browser's own Print command
// prints it too; the page's Print buttons call printSheet.
let printSource = null;
export function setPrintSource(fn) {
  printSource = fn;
}
function showForPrint(node) {
  let view = $('#printview');
  if (!view) {
    view = el('div', { id: 'printview' });
    document.body.append(view);
  }
  view.replaceChildren(node);
  document.body.classList.add('printing');
}
export function printSheet(node) {
  showForPrint(node);
  window.print();
}
window.addEventListener('beforeprint', () => {
  if (document.body.classList.contains('printing') || !printSource) return;
  const node = printSource();
  if (node) showForPrint(node);
});
window.addEventListener('afterprint', () => {
  document.body.classList.remove('printing');
  $('#printview')?.replaceChildren();
});

const companyName = () => ($('header.top .company') || {}).textContent || 'KELVANE POS';
function printedAt() {
  const d = new Date();
  return `${today(d)} ${pad2(d.getHours())}:${pad2(d.getMinutes())}`;
}

// A report on paper: its name, the store, its parameters, when it was printed, and every
// row (not only the page on screen) with the totals.
export function reportSheet({ title, params = '', rows = [], cols, node }) {
  const head = el('header', { class: 'sheet-head' },
    el('h1', { text: title }),
    el('p', { text: companyName() }),
    params ? el('p', { class: 'sheet-params', text: params }) : null,
    el('p', { class: 'sheet-printed', text: `Printed ${printedAt()}` }));
  if (node) return el('section', { class: 'sheet' }, head, node);
  const c = shown(normCols(rows, cols));
  const total = totalsRow(rows, c);
  return el('section', { class: 'sheet' }, head,
    el('table', { class: 'grid' }, gridHead(c), el('tbody', {}, rows.map((r) => el('tr', {}, rowCells(r, c)))), total ? el('tfoot', {}, total) : null),
    el('p', { text: `${rows.length} rows` }));
}

// Print and CSV buttons of a report; rowsFn gives { rows, cols } and may add title, params
// and date for the printout and the file name.
export function reportTools(container, name, rowsFn) {
  const current = () => ({ title: name, ...rowsFn() });
  const sheet = () => {
    const r = current();
    return r.node || (r.rows && r.rows.length) ? reportSheet(r) : null;
  };
  setPrintSource(sheet);
  container.append(
    el('button', { type: 'button', class: 'noprint', id: 'print', onclick: () => {
      const s = sheet();
      if (!s) return say('Nothing to print yet.', 'error');
      printSheet(s);
    } }, 'Print'),
    el('button', {
      type: 'button',
      class: 'noprint',
      id: 'csv',
      onclick: () => {
        const { rows, cols, title, date } = current();
        if (!rows || !rows.length) return say('Nothing to export yet.', 'error');
        download(csvName(title, date), csvText(rows, cols));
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
// The store's settings, read once per page; `fresh` reads them again (the tax rate may
// have changed since).
export function settings({ fresh = false } = {}) {
  if (fresh) settingsPromise = undefined;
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
  selectOnFocus(document);
  say('');
  $('#msg') && bar.after($('#msg'));
  settings().then((s) => {
    const name = (s && s.company_name) || 'KELVANE POS';
    for (const n of $$('.company')) n.textContent = name;
  });
}

// A report page: a form of parameters, Run, then a table (or a details block for an
// object reply), with Print and CSV. `shape` may turn the reply into { rows, cols, obj }.
// A field with `date: 'day'` takes MM/DD/YYYY or YYYY-MM-DD (`date: 'month'` also a month)
// and sends the MM/DD/YYYY form.
export function reportPage({ title, path, fields = [], columns, shape, chart, autoRun = true, onRow, method }) {
  frame(title);
  const main = el('main');
  const form = el('form', { class: 'params noprint' });
  for (const f of fields) {
    const input = f.options
      ? el('select', { name: f.name }, f.options.map((o) => el('option', { value: o, text: o || '(all)' })))
      : el('input', { name: f.name, value: f.value || '', placeholder: f.placeholder || (f.date ? dateHint(f.date) : ''), type: f.type || 'text', size: f.size || 14 });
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
  reportTools(tools, title, () => current);
  // The parameters as sent, checked and with their dates in the routes' form; null when one
  // cannot be read (the field is marked and the clerk told).
  const query = () => {
    const q = formValues(form);
    for (const f of fields) {
      if (!f.date || !q[f.name]) continue;
      const input = form.elements[f.name];
      const d = routeDate(q[f.name], { month: f.date === 'month' });
      markField(input, d ? '' : `Type the date as ${dateHint(f.date)}`);
      if (!d) {
        say(`${f.label || labelOf(f.name)}: "${q[f.name]}" is not a date; type it as ${dateHint(f.date)}.`, 'error');
        input.focus();
        return null;
      }
      input.value = q[f.name] = d;
    }
    return q;
  };
  const describe = (q) => fields.map((f) => `${f.label || labelOf(f.name)}: ${q[f.name] || (f.date ? today() : 'all')}`).join(' · ');
  const run = () => guard(async () => {
    const q = query();
    if (!q) return;
    say('Loading…');
    const reply = await api(path, { query: q, method });
    const s = shape ? shape(reply, q) : Array.isArray(reply) ? { rows: reply } : { obj: reply };
    const dateField = fields.find((f) => f.date);
    current = { rows: s.rows || (s.obj ? [s.obj] : []), cols: s.cols || columns, params: describe(q), date: dateField ? q[dateField.name] || today() : '' };
    if (s.rows) table(out, s.rows, { columns: s.cols || columns, onRow });
    else details(out, s.obj);
    if (!s.rows) current.node = out.cloneNode(true);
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
const dateHint = (kind) => (kind === 'month' ? 'MM/DD/YYYY, YYYY-MM-DD, MM/YYYY or YYYY-MM' : 'MM/DD/YYYY or YYYY-MM-DD');

// ---- The printed invoice

const SALE_TYPES = { 1: 'Cash', 2: 'Charge account', WEB: 'Web order' };

// An invoice on paper: the store with its address and phone, number, date and sale type,
// the customer, the machine and the work, the lines, labour, delivery, tax and total.
// inv: { title, number, date, sale_type, customer: { id, name, address, phone }, make, model,
// work_desc, items, notes, subtotal, labor, delivery, tax, tax_rate, total }.
export function invoiceSheet(inv, store = {}) {
  const c = inv.customer || {};
  const lines = (t) => String(t || '').split(/\r?\n/).map((l) => l.trim()).filter(Boolean).map((l) => el('div', { text: l }));
  const sum = (label, v, cls) => el('tr', { class: cls }, el('th', { text: label }), el('td', { class: 'n', text: amount(v) }));
  const machine = [inv.make, inv.model].filter(Boolean).join(' ');
  return el('article', { class: 'invoice' },
    el('header', { class: 'inv-head' },
      el('div', { class: 'inv-store' }, el('h1', { text: store.company_name || 'KELVANE POS' }), lines(store.store_address),
        store.store_phone ? el('div', { text: `Phone ${store.store_phone}` }) : null),
      el('div', { class: 'inv-id' }, el('h2', { text: inv.title || `Invoice ${inv.number}` }),
        el('div', { text: `Date ${inv.date || today()}` }),
        el('div', { text: `Sale type: ${SALE_TYPES[inv.sale_type] || inv.sale_type || 'Cash'}` }))),
    el('section', { class: 'inv-parties' },
      el('div', {}, el('h3', { text: 'Customer' }), el('div', { class: 'inv-customer', text: c.name || 'CASH SALE' }),
        c.id ? el('div', { text: `Account ${c.id}` }) : null, lines(c.address), c.phone ? el('div', { text: `Phone ${c.phone}` }) : null),
      el('div', {}, el('h3', { text: 'Machine and work done' }), el('div', { text: machine || '—' }), el('div', { text: inv.work_desc || '' }))),
    el('table', { class: 'grid inv-lines' },
      el('thead', {}, el('tr', {}, ['Qty', 'Part number', 'Description', 'Price', 'Total'].map((t, i) => el('th', { class: i === 0 || i > 2 ? 'n' : null, text: t })))),
      el('tbody', {}, (inv.items || []).map((l) => el('tr', {},
        el('td', { class: 'n', text: cellText(l.qty) }), el('td', { text: l.part_number }), el('td', { text: l.description }),
        el('td', { class: 'n', text: amount(l.unit_price) }), el('td', { class: 'n', text: amount(l.line_total) }))))),
    (inv.notes || []).length ? el('section', { class: 'inv-notes' }, inv.notes.map((n) => el('div', { text: n }))) : null,
    el('table', { class: 'grid inv-totals' },
      sum('Parts', inv.subtotal), sum('Labour', inv.labor), sum('Pickup/delivery', inv.delivery),
      sum(inv.tax_rate != null ? `Tax ${inv.tax_rate} %` : 'Tax', inv.tax), sum('Total', inv.total, 'totals')));
}

// Customer name, account, address and phone from the customer record (a cash sale or an
// unknown account keeps what it has).
export async function customerBlock(id, name) {
  const block = { id: id || '', name: name || '' };
  if (!id) return block;
  const c = await api('/api/customer', { query: { customer_id: id } });
  if (!c || !c.found) return block;
  const town = [c.city, [c.state, c.zip].filter(Boolean).join(' ')].filter(Boolean).join(', ');
  return { id: c.customer_id || id, name: c.name || name, address: [c.address, town].filter(Boolean).join('\n'), phone: c.phone1 || '' };
}

// A posted invoice (or web order) as the journal holds it, ready for invoiceSheet.
export async function journalInvoice(no) {
  const [found, lines] = await Promise.all([
    api('/api/journal/search', { query: { invoice: no } }),
    api('/api/journal/details', { query: { invoice: no } }),
  ]);
  const head = (found || [])[0];
  if (!head || !lines || !lines.length) throw new ApiError(`Invoice ${no} is not in the journal.`);
  const first = lines[0];
  const real = lines.filter((l) => !(l.qty === 0 && !l.part_number && l.description === 'NO PARTS ON RECORD'));
  return {
    number: head.invoice_number, date: head.date_created, sale_type: first.sale_type || '',
    customer: await customerBlock(first.customer_id, head.customer_name === 'CASH SALE' && first.customer_id ? '' : head.customer_name),
    make: head.make, model: head.model, work_desc: head.work_desc,
    items: real.filter((l) => l.part_number !== 'SYS:NOTE'), notes: real.filter((l) => l.part_number === 'SYS:NOTE').map((l) => l.description),
    subtotal: first.subtotal, labor: first.labor_amount, delivery: first.delivery_amount, tax: first.tax_amount, total: head.final_total,
  };
}

// Prints a posted invoice from the journal.
export async function printPosted(no) {
  const [inv, store] = await Promise.all([journalInvoice(no), settings()]);
  printSheet(invoiceSheet(inv, store));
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
export function recordPage({ title, path, key, keyLabel, fields, historyPath, historyCols, extra, autofocus = true }) {
  frame(title);
  const main = el('main');
  const look = el('form', { class: 'params noprint', id: 'lookup' },
    el('label', {}, keyLabel, el('input', { name: key, id: 'key', size: 20, autofocus })),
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
