// The public web store page: catalogue search, categories, the customer's login and
// invoices, the cart and the checkout. It imports nothing, so the page and this file can be
// copied to another web server as they are.
const $ = (s) => document.querySelector(s);
const meta = (name) => (document.querySelector(`meta[name=${name}]`) || {}).content || '';
const param = new URLSearchParams(location.search).get('api');
const API = (param || meta('kelvane-api')).replace(/\/$/, '');
let TAX_RATE = Number(meta('kelvane-tax-rate')) || 6;
const CATEGORIES = meta('kelvane-categories').split(',').map((c) => c.trim().toUpperCase()).filter(Boolean);
// To the cent, half a cent up: 8.745 (held as 8.74499…) shows 8.75.
const money = (v) => { const n = Number(v) || 0; return (Math.round(Math.abs(n) * 100 + 1e-7) / 100 * Math.sign(n) || 0).toFixed(2); };
const state = { customer: null, token: '', cart: [], orderKey: '' };
try { ({ cart: state.cart = [], key: state.orderKey = '' } = JSON.parse(sessionStorage.getItem('kv-cart') || '{}')); } catch { state.cart = []; }
if (!Array.isArray(state.cart)) state.cart = [];

function say(text, kind = '') { $('#msg').textContent = text; $('#msg').className = kind; }
function h(tag, props = {}, ...kids) {
  const n = Object.assign(document.createElement(tag), props);
  n.append(...kids.flat().map((k) => (k instanceof Node ? k : String(k ?? ''))));
  return n;
}
// A fresh key per order, so a checkout sent twice places one order. crypto.randomUUID needs
// a secure context; getRandomValues does not.
function newKey() {
  const b = crypto.getRandomValues(new Uint8Array(16));
  return [...b].map((x) => x.toString(16).padStart(2, '0')).join('');
}

// The limiter of the catalogue and customer routes refuses a client for a minute of silence;
// every call made meanwhile would restart that minute, so none is made until it is over.
let waitUntil = 0;
const secondsLeft = () => Math.max(0, Math.ceil((waitUntil - Date.now()) / 1000));
class Wait extends Error {}
let countdown = 0;
function tellWait(retry) {
  clearInterval(countdown);
  const tick = () => {
    const s = secondsLeft();
    if (!s) {
      clearInterval(countdown);
      say('You can search again now.', 'ok');
      if (retry) retry();
      return;
    }
    say(`Too many requests in a short time. Please wait ${s} seconds; the page tries again by itself.`, 'error');
  };
  tick();
  countdown = setInterval(tick, 1000);
}

const WORDS = { 400: 'Please check what you typed', 401: 'Please log in again', 404: 'Not found', 422: 'This order was already sent with other contents', 500: 'The store could not complete that' };
// Only the customer routes and the checkout take the token; the catalogue and login
// pre-flights allow no Authorization header.
async function call(path, { method = 'GET', query, body, auth = false, limited = true, headers: extra = {} } = {}) {
  if (limited && secondsLeft()) throw new Wait();
  const url = new URL(API + path, location.href);
  for (const [k, v] of Object.entries(query || {})) url.searchParams.set(k, v);
  const headers = { ...extra };
  if (body) headers['Content-Type'] = 'application/json';
  if (auth && state.token) headers.Authorization = 'Bearer ' + state.token;
  let res;
  try { res = await fetch(url, { method, headers, body: body && JSON.stringify(body) }); }
  catch { throw new Error('The store cannot be reached right now.'); }
  const text = await res.text();
  if (res.status === 429) {
    const after = Number(res.headers.get('Retry-After'));
    waitUntil = Date.now() + (after > 0 ? after : 61) * 1000;
    throw new Wait();
  }
  if (!res.ok) {
    let m = '';
    try { m = JSON.parse(text).error || ''; } catch { m = text.trim(); }
    if (res.status === 401 && state.token && /Login required/i.test(m)) logout();
    throw new Error(`${WORDS[res.status] || 'Error ' + res.status}${m ? ': ' + m : ''}`);
  }
  return text.trim() ? JSON.parse(text) : null;
}
// Runs a step of the page; a refusal by the limiter is told with the time left, and `retry`
// runs once the wait is over.
const act = (fn, retry) => async (e) => {
  e && e.preventDefault();
  try { await fn(); } catch (err) {
    if (err instanceof Wait) tellWait(retry);
    else say(err.message, 'error');
  }
};

// ---- Cart

function saveCart(changed = true) {
  if (changed) state.orderKey = '';
  sessionStorage.setItem('kv-cart', JSON.stringify({ cart: state.cart, key: state.orderKey }));
  drawCart();
}
function drawCart() {
  const count = state.cart.reduce((s, l) => s + l.qty, 0);
  $('#cartcount').textContent = count;
  const box = $('#cart');
  if (!state.cart.length) { box.replaceChildren(h('p', { textContent: 'Your cart is empty.' })); return; }
  const sub = state.cart.reduce((s, l) => s + l.qty * l.unit_price, 0);
  const tax = sub * TAX_RATE / 100;
  box.replaceChildren(
    ...state.cart.map((l, i) => h('div', { className: 'cartline' },
      h('span', { className: 'what', textContent: `${l.part_number} ${l.description}` }),
      h('input', { type: 'number', min: 1, inputMode: 'numeric', value: l.qty, ariaLabel: `Quantity of ${l.part_number}`, onchange: (e) => { l.qty = Math.max(1, Math.floor(Number(e.target.value)) || 1); saveCart(); } }),
      h('span', { textContent: `× ${money(l.unit_price)}` }),
      h('span', { className: 'n', textContent: money(l.qty * l.unit_price) }),
      h('button', { className: 'link', type: 'button', textContent: 'Remove', ariaLabel: `Remove ${l.part_number}`, onclick: () => { state.cart.splice(i, 1); saveCart(); } }))),
    h('div', { className: 'sums' },
      h('div', {}, h('span', { textContent: 'Subtotal' }), h('span', { id: 'subtotal', textContent: money(sub) })),
      h('div', {}, h('span', { textContent: `Tax (${TAX_RATE}%)` }), h('span', { textContent: money(tax) })),
      h('div', { className: 'total' }, h('span', { textContent: 'Total' }), h('span', { id: 'carttotal', textContent: money(sub + tax) }))));
}
function addToCart(p) {
  const have = state.cart.find((l) => l.part_number === p.part_number);
  if (have) have.qty += 1; else state.cart.push({ part_number: p.part_number, description: p.description, qty: 1, unit_price: p.retail_price });
  saveCart();
  say(`${p.part_number} added to the cart.`, 'ok');
}
$('#cartbtn').onclick = () => { $('#cart-box').scrollIntoView({ behavior: 'smooth', block: 'start' }); $('#cart-box').focus({ preventScroll: true }); };

// ---- Catalogue

// Answers by search word, kept for the visit: browsing back and forth asks the server once.
// A word's answer under the 500-row cap holds every match of a longer word it begins.
const answers = new Map();
const CAP = 500;
async function fetchWord(word) {
  if (answers.has(word)) return answers.get(word);
  if (!word.startsWith('CAT:')) {
    for (const [w, rows] of answers) if (rows.length < CAP && !w.startsWith('CAT:') && word.startsWith(w)) return rows;
  }
  const rows = (await call('/api/web/inventory', { query: { q: word } })) || [];
  answers.set(word, rows);
  return rows;
}
// Several words match in any order: the server lists every part holding all of them, a page
// at a time with their count. Pages are kept for the visit, under the words in one order.
const found = new Map();
async function findPage(text, offset) {
  const q = [...new Set(text.toUpperCase().split(/\s+/).filter(Boolean))].sort().join(' ');
  const key = `${q}\n${offset}`;
  if (!found.has(key)) found.set(key, await call('/api/web/search', { query: { q, offset, limit: PAGE } }));
  return found.get(key);
}

const PAGE = 48;
function card(p) {
  const pic = p.image_url
    ? h('img', { src: new URL(p.image_url, (API || location.origin) + '/').href, alt: p.description || p.part_number, loading: 'lazy', width: 72, height: 72,
      onerror: (e) => e.target.replaceWith(placeholder()) })
    : placeholder();
  const stock = p.qoh > 0 ? `${p.qoh} in stock` : p.on_order > 0 ? 'On order' : 'Ask the store';
  return h('li', { className: 'card' }, pic,
    h('div', {}, h('span', { className: 'pn', textContent: p.part_number }), h('span', { className: 'desc', textContent: p.description }),
      p.alts ? h('small', { textContent: `Also known as ${p.alts}` }) : '', h('small', { textContent: stock })),
    h('div', { className: 'buy' }, h('span', { className: 'price', textContent: money(p.retail_price) }),
      h('button', { type: 'button', className: 'add', textContent: 'Add to cart', ariaLabel: `Add to cart: ${p.part_number}`, onclick: () => addToCart(p) })));
}
function placeholder() { return h('div', { className: 'ph', textContent: 'No image', ariaHidden: 'true' }); }
function showResults(title, rows) {
  $('#results-title').textContent = title;
  if (!rows.length) { $('#results').replaceChildren(h('p', { textContent: 'No parts match.' })); return; }
  const list = h('ul', { className: 'cards' });
  let shown = 0;
  const more = h('button', { type: 'button', id: 'more', className: 'link' });
  const next = () => {
    list.append(...rows.slice(shown, shown + PAGE).map(card));
    shown = Math.min(rows.length, shown + PAGE);
    more.textContent = `Show more (${rows.length - shown} left)`;
    more.hidden = shown >= rows.length;
  };
  more.onclick = next;
  next();
  $('#results').replaceChildren(list, more);
}

// The first page of a word search; "Show more" fetches the next one.
function showFound(title, text, first) {
  $('#results-title').textContent = title;
  if (!first.total) { $('#results').replaceChildren(h('p', { textContent: 'No parts match.' })); return; }
  const list = h('ul', { className: 'cards' });
  const count = h('p', { id: 'found-count', role: 'status' });
  const more = h('button', { type: 'button', id: 'more', className: 'link' });
  let shown = 0;
  const add = (r) => {
    list.append(...r.parts.map(card));
    shown += r.parts.length;
    count.textContent = `Showing ${shown} of ${r.total} parts`;
    more.textContent = `Show ${Math.min(PAGE, r.total - shown)} more (${r.total - shown} left)`;
    more.hidden = shown >= r.total || !r.parts.length;
  };
  const next = act(async () => add(await findPage(text, shown)), () => next());
  more.onclick = next;
  add(first);
  $('#results').replaceChildren(count, list, more);
}

let pending = '';
async function search(text) {
  text = text.trim();
  for (const b of document.querySelectorAll('#cats button')) b.ariaPressed = 'false';
  if (!text) return say('Type a part number or a few words of a description.', 'error');
  pending = text;
  const first = await findPage(text, 0);
  if (pending !== text) return; // a newer search has started
  showFound(`Catalogue: ${text}`, text, first);
  say(`${first.total} parts found.`);
}
const runSearch = () => act(() => search($('#q').value), runSearch)();
$('#search').onsubmit = (e) => { e.preventDefault(); clearTimeout(typing); runSearch(); };
// Searching waits until the shopper stops typing.
let typing = 0;
$('#q').addEventListener('input', () => {
  clearTimeout(typing);
  const t = $('#q').value.trim();
  if (t.replace(/\s/g, '').length >= 2) typing = setTimeout(runSearch, 500);
});

$('#cats').replaceChildren(...CATEGORIES.map((c) => h('button', { type: 'button', textContent: c[0] + c.slice(1).toLowerCase(), ariaPressed: 'false',
  onclick: (e) => {
    const b = e.currentTarget;
    const browse = act(async () => {
      pending = 'CAT:' + c;
      const rows = await fetchWord('CAT:' + c);
      for (const x of document.querySelectorAll('#cats button')) x.ariaPressed = String(x === b);
      showResults(`Category: ${b.textContent}`, rows);
      say(`${rows.length} parts in ${b.textContent}.`);
    }, () => b.click());
    browse();
  } })));
if (!CATEGORIES.length) $('#cats').classList.add('hidden');

// ---- Customer

function showLoggedIn() {
  const c = state.customer;
  $('#who').replaceChildren(c ? `${c.name} ` : '', c ? h('button', { className: 'link', type: 'button', style: 'color:#fff', textContent: 'Log out', onclick: logout }) : '');
  $('#login-box').classList.toggle('hidden', !!c);
  $('#account').classList.toggle('hidden', !c);
  if (c && !$('#c_name').value) $('#c_name').value = c.name;
}
function logout() { state.customer = null; state.token = ''; sessionStorage.removeItem('kv-session'); showLoggedIn(); }

$('#login').onsubmit = act(async () => {
  const r = await call('/api/web/login', { method: 'POST', body: { identifier: $('#identifier').value.trim(), pin: $('#pin').value } });
  $('#pin').value = '';
  state.customer = r.customer;
  state.token = r.token || '';
  sessionStorage.setItem('kv-session', JSON.stringify({ customer: state.customer, token: state.token }));
  showLoggedIn();
  say(`Welcome, ${r.customer.name}.`, 'ok');
  await loadHistory();
});

async function loadHistory() {
  const rows = (await call('/api/web/customer/history', { auth: true, query: { customer_id: state.customer.customer_id } })) || [];
  $('#history').replaceChildren(rows.length ? h('table', {},
    h('tr', {}, ['Invoice', 'Date', 'Machine', 'Work', 'Total'].map((t, i) => h('th', { textContent: t, className: i === 4 ? 'n' : '' }))),
    rows.map((r) => h('tr', {},
      h('td', {}, h('button', { className: 'link', type: 'button', textContent: r.invoice_number, onclick: act(() => showInvoice(r.invoice_number)) })),
      h('td', { className: 'date', textContent: r.sale_date }), h('td', { textContent: `${r.make} ${r.model}` }), h('td', { textContent: r.work_desc }),
      h('td', { className: 'n', textContent: money(r.total) })))) : h('p', { textContent: 'No invoices yet.' }));
}

async function showInvoice(no) {
  const r = await call('/api/web/customer/invoice', { auth: true, query: { invoice_number: no, customer_id: state.customer.customer_id } });
  const d = r.invoice_details;
  $('#invoice').replaceChildren(h('h3', { textContent: `Invoice ${d.invoice_number} of ${d.date_created}` }),
    h('table', {}, h('tr', {}, ['Qty', 'Part', 'Description', 'Price', 'Total'].map((t) => h('th', { textContent: t }))),
      (r.items || []).map((i) => h('tr', {}, h('td', { textContent: i.qty }), h('td', { textContent: i.part_number }), h('td', { textContent: i.description }),
        h('td', { className: 'n', textContent: money(i.unit_price) }), h('td', { className: 'n', textContent: money(i.line_total) }))),
      [['Labour', d.labor_amount], ['Delivery', d.delivery_amount], ['Tax', d.tax_amount], ['Total', d.final_total]].map(([k, v]) =>
        h('tr', {}, h('th', { colSpan: 4, textContent: k }), h('td', { className: 'n', textContent: money(v) })))));
}

// ---- Checkout

let placing = false;
$('#checkout').onsubmit = act(async () => {
  if (placing) return;
  if (!state.cart.length) return say('Your cart is empty.', 'error');
  // A guest is reached through the name and phone given here.
  if (!state.customer) {
    const missing = [['#c_name', 'your name'], ['#c_phone', 'a phone number']].filter(([id]) => !$(id).value.trim());
    for (const [id] of [['#c_name'], ['#c_phone']]) $(id).setAttribute('aria-invalid', String(missing.some(([m]) => m === id)));
    if (missing.length) {
      $(missing[0][0]).focus();
      return say(`Please give ${missing.map(([, w]) => w).join(' and ')} so the store can reach you about the order.`, 'error');
    }
  }
  // One key per cart: sending the same order again (a second tap, a retry) places it once.
  if (!state.orderKey) { state.orderKey = newKey(); saveCart(false); }
  placing = true;
  $('#place').disabled = true;
  try {
    const r = await call('/api/web/checkout', { method: 'POST', auth: true, limited: false, headers: { 'Idempotency-Key': state.orderKey }, body: {
      customer_id: state.customer ? state.customer.customer_id : '', customer_name: $('#c_name').value.trim(),
      customer_phone: $('#c_phone').value.trim(), customer_address: $('#c_address').value.trim(), note: $('#c_note').value.trim(),
      items: state.cart.map(({ part_number, description, qty, unit_price }) => ({ part_number, description, qty, unit_price })) } });
    state.cart = [];
    saveCart();
    say(`${r.message} Your order number is ${r.order_id}.`, 'ok');
    $('#cart').replaceChildren(h('p', { id: 'order-done', textContent: `Order ${r.order_id} placed. Thank you!` }));
  } finally {
    placing = false;
    $('#place').disabled = false;
  }
});

try {
  const s = JSON.parse(sessionStorage.getItem('kv-session') || 'null');
  if (s && s.customer) { state.customer = s.customer; state.token = s.token || ''; }
} catch { /* a damaged session is simply dropped */ }
drawCart();
// The cart shows the rate the checkout will charge: the store's setting, read from the store.
call('/api/web/tax-rate').then((r) => { if (r && Number.isFinite(r.tax_rate)) { TAX_RATE = r.tax_rate; drawCart(); } }, () => {});
showLoggedIn();
if (state.customer) act(loadHistory)();
