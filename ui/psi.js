// The point of sale page: the sale on screen, its checks, posting, storing and printing.
import { $, el, api, guard, say, frame, money, amount, cents, num, table, readAmount, markField, newKey, settings, invoiceSheet, printSheet, printPosted, setPrintSource, today, paperChoice } from '/kv.js';
import { payStep } from '/psi_pay.mjs';
frame('Point of sale');

const body = $('#lines tbody');
let invoiceId = '';
// One key per sale: a post that is sent again (a double click, a retry after a lost reply)
// is answered with the first reply instead of posting twice.
let saleKey = '';
let busy = false;
let dirty = false;
// The customer id last looked up and whether it is on file; `warned` once Post has told.
let customer = { id: '', found: true, warned: false };
// The store's tax rate as read when the sale started, and whether the clerk typed one of
// their own over it.
let saleRate = '';
let rateTyped = false;
const rateOf = (s) => String((s && s.tax_rate) ?? '').trim() || '6';

function addLine(item = {}) {
  const tr = el('tr', {},
    el('td', {}, el('input', { class: 'pn', value: item.part_number || '', 'aria-label': 'Part number' })),
    el('td', {}, el('input', { class: 'desc', value: item.description || '', 'aria-label': 'Description' })),
    el('td', {}, el('input', { class: 'qty', inputmode: 'decimal', value: item.qty ?? 1, 'aria-label': 'Quantity' })),
    el('td', {}, el('input', { class: 'price', inputmode: 'decimal', value: item.unit_price != null ? money(item.unit_price) : '', 'aria-label': 'Price' })),
    el('td', { class: 'n ext' }, '0.00'),
    el('td', {}, el('button', { type: 'button', class: 'danger', tabindex: -1, 'aria-label': 'Remove line', onclick: () => { tr.remove(); if (!body.rows.length) addLine(); recalc(); } }, '✕')));
  body.append(tr);
  recalc();
  return tr;
}

const filled = (tr) => ['.pn', '.desc', '.price'].some((c) => $(c, tr).value.trim() !== '');

// Every number field read; a field that does not read as a number is marked and named.
function read() {
  const problems = [];
  const field = (input, name, blank) => {
    const v = readAmount(input.value, blank);
    const bad = !Number.isNaN(v) ? '' : input.value.trim() ? `${name} is not a number: "${input.value.trim()}"` : `${name} is blank`;
    markField(input, bad);
    if (bad) problems.push({ input, text: bad });
    return v;
  };
  const items = [];
  [...body.rows].forEach((tr, i) => {
    if (!filled(tr)) {
      for (const c of ['.qty', '.price']) markField($(c, tr), '');
      return;
    }
    const qty = field($('.qty', tr), `Quantity on line ${i + 1}`, NaN);
    const price = field($('.price', tr), `Price on line ${i + 1}`, NaN);
    const pn = $('.pn', tr).value.trim().toUpperCase(), description = $('.desc', tr).value.trim();
    if (!pn && !description) problems.push({ input: $('.pn', tr), text: `Line ${i + 1} has a price but no part number or description` });
    const line_total = Number.isNaN(qty * price) ? NaN : cents(qty * price);
    $('.ext', tr).textContent = Number.isNaN(line_total) ? '—' : amount(line_total);
    items.push({ part_number: pn, description, qty, unit_price: price, line_total, tr });
  });
  const labor = field($('#labor'), 'Labour', 0);
  const delivery = field($('#delivery'), 'Pickup/delivery', 0);
  const rate = field($('#taxrate'), 'Tax rate', NaN);
  return { items, labor, delivery, rate, problems };
}

function recalc() {
  const r = read();
  for (const tr of body.rows) if (!filled(tr)) $('.ext', tr).textContent = '0.00';
  // NaN (a field that is no number) is kept, so the totals show '—' rather than a wrong sum.
  const keep = (v) => (Number.isNaN(v) ? NaN : cents(v));
  const sub = keep(r.items.reduce((a, l) => a + l.line_total, 0));
  const tax = keep((sub * r.rate) / 100);
  const total = keep(sub + r.labor + r.delivery + tax);
  const show = (v) => (Number.isNaN(v) ? '—' : amount(v));
  $('#subtotal').textContent = show(sub);
  $('#tax').textContent = show(tax);
  $('#total').textContent = show(total);
  stockWarnings(r.items);
  creditWarning(total);
  return { ...r, subtotal: sub, tax_amount: tax, total_amount: total };
}

// A part sold beyond its stock on hand is shown, not refused: the shelf may hold more than
// the books say.
function stockWarnings(items) {
  const want = new Map();
  for (const l of items) if (l.tr.dataset.onhand != null) want.set(l.part_number, (want.get(l.part_number) || 0) + (Number.isNaN(l.qty) ? 0 : l.qty));
  const over = [];
  for (const l of items) {
    const onhand = l.tr.dataset.onhand;
    const isOver = onhand != null && want.get(l.part_number) > Number(onhand);
    l.tr.classList.toggle('over', isOver);
    if (isOver && !over.some((o) => o.pn === l.part_number)) over.push({ pn: l.part_number, want: want.get(l.part_number), onhand: Number(onhand) });
  }
  $('#stockwarn').hidden = !over.length;
  $('#stockwarn').textContent = over.map((o) => `${o.pn}: selling ${o.want}, only ${o.onhand} on hand.`).join(' ');
}

// A charge over the account's credit limit is shown, not refused.
function creditWarning(total) {
  const over = $('#sale_type').value === '2' && customer.found && customer.limit > 0 && !Number.isNaN(total) && cents(customer.balance + total) > customer.limit;
  $('#creditwarn').hidden = !over;
  $('#creditwarn').textContent = over
    ? `Over the credit limit: balance ${amount(customer.balance)} + this sale ${amount(total)} = ${amount(customer.balance + total)}, limit ${amount(customer.limit)}.` : '';
}

async function lookup(tr) {
  const pn = $('.pn', tr).value.trim().toUpperCase();
  $('.pn', tr).value = pn;
  const p = await api('/api/part', { query: { part_number: pn } });
  if (!p || !p.found) {
    delete tr.dataset.onhand;
    say(`Part ${pn} is not on file; type a description and price.`, 'error');
    $('.desc', tr).focus();
    return;
  }
  $('.desc', tr).value = p.description;
  $('.price', tr).value = money(p.trade_price);
  if (Number.isNaN(readAmount($('.qty', tr).value, NaN))) $('.qty', tr).value = '1';
  tr.dataset.onhand = Number(p.quantity_on_hand) || 0;
  say(`${pn}: ${p.description} — ${p.quantity_on_hand} on hand, bin ${p.bin_location || '-'}. Arrow Up changes the quantity.`, 'ok');
  recalc();
  // The cursor waits in a new line's part number, where the next scan belongs; Arrow Up
  // reaches this line's quantity.
  $('.pn', emptyLineAfter(tr)).focus();
}

// The first line after `tr` with no part number, added when there is none.
function emptyLineAfter(tr) {
  for (let n = tr.nextElementSibling; n; n = n.nextElementSibling) if (!$('.pn', n).value.trim()) return n;
  return addLine();
}

// A quantity far beyond what a counter sells (a scan that landed in Qty) is kept only once
// the clerk says so; false when it was refused and put back to 1.
const QTY_BOUND = 999;
function saneQty(tr) {
  const input = $('.qty', tr);
  const qty = readAmount(input.value, NaN);
  const onhand = tr.dataset.onhand != null ? Number(tr.dataset.onhand) : 0;
  const high = Math.abs(qty) > QTY_BOUND || (onhand > 0 && Math.abs(qty) > 10 * onhand);
  if (!high || tr.dataset.qtyOk === input.value) return true;
  const pn = $('.pn', tr).value.trim() || `line ${[...body.rows].indexOf(tr) + 1}`;
  if (confirm(`Quantity ${input.value} for ${pn}${onhand > 0 ? ` (${onhand} on hand)` : ''}. Keep this quantity?`)) {
    tr.dataset.qtyOk = input.value;
    return true;
  }
  input.value = '1';
  input.select();
  recalc();
  return false;
}
body.addEventListener('change', (e) => { if (e.target.classList.contains('qty')) saneQty(e.target.closest('tr')); });

// A barcode scanner types its code as a burst of keys a few ms apart and ends it with
// Enter; nobody types four keys and Enter at 50 ms a key on average. Wherever the focus was,
// the burst is taken back out of that field and the code goes into a new line's part number.
const SCAN_MEAN_MS = 50, SCAN_BREAK_MS = 150, SCAN_ENTER_MS = 200, SCAN_MIN_CHARS = 4;
let burst = null;
window.addEventListener('keydown', (e) => {
  const gap = burst ? e.timeStamp - burst.last : Infinity;
  if (e.key.length === 1 && !e.ctrlKey && !e.altKey && !e.metaKey) {
    if (gap > SCAN_BREAK_MS) {
      const t = e.target;
      burst = { target: t, before: 'value' in t ? t.value : null, code: '', first: e.timeStamp };
    }
    burst.code += e.key;
    burst.last = e.timeStamp;
    return;
  }
  const b = burst;
  if (e.key !== 'Shift') burst = null;
  if (e.key !== 'Enter' || !b || gap > SCAN_ENTER_MS || b.code.length < SCAN_MIN_CHARS) return;
  if ((b.last - b.first) / (b.code.length - 1) > SCAN_MEAN_MS || !b.code.trim()) return;
  e.preventDefault();
  e.stopPropagation();
  if (b.before != null && b.target.value !== b.before) {
    b.target.value = b.before;
    b.target.dispatchEvent(new Event('input', { bubbles: true }));
  }
  scanned(b.code.trim());
}, true);

function scanned(code) {
  const last = body.rows[body.rows.length - 1];
  const tr = last && !$('.pn', last).value.trim() ? last : addLine();
  $('.pn', tr).value = code;
  dirty = true;
  $('.pn', tr).focus();
  guard(() => lookup(tr));
}

$('#sale').addEventListener('input', (e) => {
  dirty = true;
  if (e.target.id === 'taxrate') rateTyped = true;
  if (e.target.classList.contains('pn')) delete e.target.closest('tr').dataset.onhand;
  recalc();
});
$('#sale').addEventListener('keydown', (e) => {
  const t0 = e.target;
  if (e.key === 'ArrowUp' && t0.classList.contains('pn') && !t0.value.trim()) {
    const prev = t0.closest('tr').previousElementSibling;
    if (prev) {
      e.preventDefault();
      $('.qty', prev).focus();
    }
    return;
  }
  if (e.key !== 'Enter') return;
  const t = e.target;
  if (t.tagName === 'BUTTON') return;
  e.preventDefault();
  const tr = t.closest('#lines tr');
  if (tr) {
    if (t.classList.contains('pn')) {
      if (!t.value.trim()) return $('#labor').focus();
      return guard(() => lookup(tr));
    }
    if (t.classList.contains('desc')) return $('.qty', tr).focus();
    if (t.classList.contains('qty')) return saneQty(tr) && $('.price', tr).focus();
    if (t.classList.contains('price')) {
      const next = tr.nextElementSibling || addLine();
      return $('.pn', next).focus();
    }
  }
  if (t.id === 'customer_name') return guard(searchCustomer);
  if (t.id === 'customer_id') return guard(() => loadCustomer(true));
  const order = ['sale_type', 'make', 'model', 'work_desc'];
  const i = order.indexOf(t.id);
  if (i >= 0) return i < order.length - 1 ? $('#' + order[i + 1]).focus() : $('.pn', body.rows[0]).focus();
  const tail = ['labor', 'delivery', 'taxrate', 'post'];
  const j = tail.indexOf(t.id);
  if (j >= 0) $('#' + tail[j + 1]).focus();
});

// An unknown account is shown with the two ways on: a cash sale, or a search by name.
function showCustomerWarning() {
  const w = $('#custwarn');
  w.hidden = customer.found;
  if (customer.found) return w.replaceChildren();
  w.replaceChildren(`Customer ${customer.id} is not on file.`,
    el('button', { type: 'button', id: 'cashsale', onclick: () => { $('#customer_id').value = ''; $('#sale_type').value = '1'; customer = { id: '', found: true, warned: false }; showCustomerWarning(); $('#make').focus(); } }, 'Cash sale'),
    el('button', { type: 'button', class: 'secondary', onclick: () => { $('#customer_name').focus(); if ($('#customer_name').value.trim()) guard(searchCustomer); } }, 'Search by name'));
}

async function loadCustomer(moveOn) {
  const id = $('#customer_id').value.trim().toUpperCase();
  $('#customer_id').value = id;
  if (!id) {
    customer = { id: '', found: true, warned: false };
    showCustomerWarning();
    // A blank id is a cash sale: straight on to the lines (Tab reaches the name search).
    return moveOn && $('.pn', body.rows[0]).focus();
  }
  if (id === customer.id) return moveOn && $('#sale_type').focus();
  const c = await api('/api/customer', { query: { customer_id: id } });
  customer = { id, found: !!(c && c.found), warned: false, balance: num(c && c.account_balance), limit: num(c && c.credit_limit) };
  showCustomerWarning();
  if (!customer.found) return recalc();
  $('#customer_name').value = c.name;
  // An account with a credit limit or a balance is a charge account: its sales are charged
  // unless the clerk says otherwise.
  const charge = customer.limit !== 0 || customer.balance !== 0;
  if (charge) $('#sale_type').value = '2';
  say(`${c.name} — balance ${amount(customer.balance)}${customer.limit ? `, credit limit ${amount(customer.limit)}` : ''}${charge ? '. Charge account: sale type 2.' : ''}`, 'ok');
  recalc();
  if (moveOn) $('#sale_type').focus();
}
$('#customer_id').addEventListener('change', () => guard(() => loadCustomer(false)));
$('#sale_type').addEventListener('change', () => recalc());

async function searchCustomer() {
  const q = $('#customer_name').value.trim();
  if (!q) return $('#sale_type').focus();
  const rows = await api('/api/psi/customer_search', { query: { name: q } });
  table($('#picks'), rows || [], { columns: ['customer_id', 'name', 'phone1', 'city'], pageSize: 10, empty: 'No customer found.',
    onRow: (c) => {
      $('#customer_id').value = c.customer_id;
      $('#customer_name').value = c.name;
      $('#picks').replaceChildren();
      guard(() => loadCustomer(true));
    } });
  const first = $('#picks tr.pick');
  if (first) first.focus();
}

function request(status, r) {
  return {
    invoice_id: invoiceId, status, customer_id: $('#customer_id').value.trim(), customer_name: $('#customer_name').value.trim(),
    sale_type: $('#sale_type').value, make: $('#make').value, model: $('#model').value, work_desc: $('#work_desc').value,
    labor_charges: r.labor, delivery_charges: r.delivery, subtotal: r.subtotal, tax_amount: r.tax_amount, total_amount: r.total_amount,
    items: r.items.map(({ tr, ...l }) => l),
  };
}

const SENDING = 'kv-psi-sending';
async function sendSale(body, key) {
  try {
    return await api('/api/invoice/psi', { method: 'POST', body, headers: { 'Idempotency-Key': key } });
  } finally {
    sessionStorage.removeItem(SENDING);
  }
}

function sent(status, no, change) {
  if (status === 'STORED') return say(`Invoice stored as ${no}.`, 'ok');
  $('#lastpost').hidden = false;
  $('#lastpost').dataset.invoice = String(no);
  $('#lastpost').replaceChildren(`Posted invoice ${no}`,
    el('button', { type: 'button', id: 'printposted', onclick: () => guard(() => printPosted(no)) }, `Print invoice ${no}`));
  if (change != null) $('#lastpost').append(el('strong', { id: 'changeshown', text: `Change due ${amount(change)}` }));
  say(`Posted invoice ${no}. The form is ready for the next sale.`, 'ok');
}

// A sale whose answer the last page never saw (reloaded while it travelled): the same key
// gets the server's first answer, so it is shown and never posted twice.
async function resumeSending() {
  const was = sessionStorage.getItem(SENDING);
  if (!was) return;
  const { key, status, body } = JSON.parse(was);
  say('Asking the server about the sale sent before the page was reloaded…');
  const reply = await sendSale(body, key);
  sent(status, reply && reply.invoice_id);
}

async function send(status, payment) {
  if (busy) return;
  const r = recalc();
  if (r.problems.length) {
    r.problems[0].input.focus();
    return say(`Not sent: ${r.problems.map((p) => p.text).join('; ')}.`, 'error');
  }
  for (const l of r.items) if (!saneQty(l.tr)) return say(`Not sent: the quantity of ${l.part_number || 'a line'} was put back to 1; check it.`, 'error');
  const req = { ...request(status, r), ...payment };
  if (!req.items.length && !req.labor_charges && !req.delivery_charges) return say('The invoice has no lines.', 'error');
  const buttons = [$('#post'), $('#store')];
  busy = true;
  for (const b of buttons) b.disabled = true;
  try {
    if (status !== 'STORED') {
      // The rate is read again: a change since the sale started is shown, never posted unseen.
      const now = rateOf(await settings({ fresh: true }));
      if (!rateTyped && now !== saleRate) {
        const was = saleRate;
        saleRate = $('#taxrate').value = now;
        const t = recalc();
        return say(`Not posted: the tax rate is now ${now} % (it was ${was} % when this sale started); the total is now ${amount(t.total_amount)}. Press Post again to post it.`, 'error');
      }
      await loadCustomer(false);
      // A charge sale bills an account on file, or it is no charge sale.
      if (req.sale_type === '2' && (!customer.id || !customer.found)) {
        $('#customer_id').focus();
        return say(customer.id ? `Not posted: charge account ${customer.id} is not on file. Type the right customer ID, or choose 1 Cash.`
          : 'Not posted: a charge sale needs a customer ID. Type it, or choose 1 Cash.', 'error');
      }
      if (!customer.found && !customer.warned) {
        customer.warned = true;
        return say(`Customer ${customer.id} is not on file. Press Post again to post it to that id anyway, or choose Cash sale.`, 'error');
      }
    }
    // Kept for this tab until the answer comes: a page reloaded meanwhile sends it again
    // under the same key and shows what the server made of it.
    sessionStorage.setItem(SENDING, JSON.stringify({ key: saleKey, status, body: req }));
    const reply = await sendSale(req, saleKey);
    clear();
    sent(status, reply && reply.invoice_id, reply && reply.change_due);
  } finally {
    busy = false;
    for (const b of buttons) b.disabled = false;
  }
}

function clear() {
  invoiceId = '';
  saleKey = newKey();
  dirty = false;
  customer = { id: '', found: true, warned: false };
  $('#sale').reset();
  body.replaceChildren();
  $('#picks').replaceChildren();
  $('#invno').textContent = 'New invoice';
  rateTyped = false;
  settings({ fresh: true }).then((s) => {
    saleRate = rateOf(s);
    if (!rateTyped) { $('#taxrate').value = saleRate; recalc(); }
  });
  showCustomerWarning();
  addLine();
  $('#customer_id').focus();
}

function recallInvoice(s) {
  clear();
  invoiceId = s.invoice_id;
  $('#invno').textContent = `Stored invoice ${s.invoice_id}`;
  for (const k of ['customer_id', 'customer_name', 'make', 'model', 'work_desc', 'sale_type']) $('#' + k).value = s[k] === 'CASH SALE' ? '' : s[k] || '';
  $('#labor').value = money(s.labor_charges);
  $('#delivery').value = money(s.delivery_charges);
  body.replaceChildren();
  for (const it of s.items || []) addLine(it);
  if (!body.rows.length) addLine();
  $('#stored').hidden = true;
  recalc();
  say(`Stored invoice ${s.invoice_id} recalled; Post or Store it again.`, 'ok');
}

async function searchStored(query) {
  const rows = await api('/api/invoice/stored', { query: { query } });
  table($('#storedlist'), rows || [], { columns: ['invoice_id', 'created_at', 'customer_name', 'make', 'model', { key: 'total_amount', money: true }], empty: 'No stored invoices.', onRow: recallInvoice });
}

// The sale on screen as paper: a quote, or the stored invoice it was recalled from.
function currentSheet(store) {
  const r = recalc();
  return invoiceSheet({
    title: invoiceId ? `Stored invoice ${invoiceId}` : 'Quote (not posted)', date: today(), sale_type: $('#sale_type').value,
    customer: { id: $('#customer_id').value.trim(), name: $('#customer_name').value.trim() },
    make: $('#make').value, model: $('#model').value, work_desc: $('#work_desc').value, items: r.items,
    subtotal: r.subtotal, labor: r.labor, delivery: r.delivery, tax: r.tax_amount, tax_rate: r.rate, total: r.total_amount,
  }, store);
}
let storeSettings = {};
settings().then((s) => { storeSettings = s || {}; });
setPrintSource(() => currentSheet(storeSettings));

window.addEventListener('beforeunload', (e) => {
  if (!dirty) return;
  e.preventDefault();
  e.returnValue = '';
});

$('#post').onclick = () => guard(() => send('POSTED'));
window.addEventListener('keydown', (e) => {
  if (e.key !== 'F9' || document.querySelector('dialog[open]')) return;
  e.preventDefault();
  $('#post').click();
});
// The pay step posts the sale with its tenders; Post alone posts it as its sale type says.
async function pay() {
  if (busy || document.querySelector('dialog[open]')) return;
  const r = recalc();
  if (r.problems.length) return send('POSTED');
  const payment = await payStep(r.total_amount, $('#sale_type').value);
  if (payment) await send('POSTED', payment);
}
$('#pay').onclick = () => guard(pay);
window.addEventListener('keydown', (e) => {
  if (e.key !== 'F8' || document.querySelector('dialog[open]')) return;
  e.preventDefault();
  $('#pay').click();
});
$('#store').onclick = () => guard(() => send('STORED'));
$('#clear').onclick = () => { if (!dirty || confirm('Drop the sale on screen and start a new one?')) clear(); };
$('#print').onclick = () => printSheet(currentSheet(storeSettings));
$('#clear').after(paperChoice());
$('#recall').onclick = () => { $('#stored').hidden = false; guard(() => searchStored('')); };
$('#storedsearch').onsubmit = (e) => { e.preventDefault(); guard(() => searchStored(e.target.elements.query.value)); };
clear();
guard(resumeSending);
