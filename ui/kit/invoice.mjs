// The printed invoice, built from the sale on screen or from the journal.
import { el } from './dom.mjs';
import { api, ApiError, settings } from './api.mjs';
import { amount } from './numbers.mjs';
import { today } from './dates.mjs';
import { cellText } from './tables.mjs';
import { printSheet } from './print.mjs';
import { clerksOf } from './clerks.mjs';

const SALE_TYPES = { 1: 'Cash', 2: 'Charge account', WEB: 'Web order' };

// An invoice on paper: the store with its address and phone, number, date and sale type,
// the customer, the machine and the work, the lines, labour, delivery, tax and total.
// inv: { title, number, date, sale_type, customer: { id, name, address, phone }, make, model,
// work_desc, items, notes, subtotal, labor, delivery, tax, tax_rate, total, clerk }.
export function invoiceSheet(inv, store = {}) {
  const c = inv.customer || {};
  const receipt = invoicePaper() === 'receipt';
  const lines = (t) => String(t || '').split(/\r?\n/).map((l) => l.trim()).filter(Boolean).map((l) => el('div', { text: l }));
  const sum = (label, v, cls) => el('tr', { class: cls }, el('th', { text: label }), el('td', { class: 'n', text: amount(v) }));
  const machine = [inv.make, inv.model].filter(Boolean).join(' ');
  return el('article', { class: receipt ? 'invoice receipt' : 'invoice' },
    el('header', { class: 'inv-head' },
      el('div', { class: 'inv-store' }, el('h1', { text: store.company_name || 'KELVANE POS' }), lines(store.store_address),
        store.store_phone ? el('div', { text: `Phone ${store.store_phone}` }) : null),
      el('div', { class: 'inv-id' }, el('h2', { text: inv.title || `Invoice ${inv.number}` }),
        el('div', { text: `Date ${inv.date || today()}` }),
        el('div', { text: `Sale type: ${SALE_TYPES[inv.sale_type] || inv.sale_type || 'Cash'}` }),
        inv.clerk ? el('div', { class: 'inv-clerk', text: `Clerk ${inv.clerk}` }) : null)),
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
      sum(inv.tax_rate != null ? `Tax ${inv.tax_rate} %` : 'Tax', inv.tax), sum('Total', inv.total, 'totals')),
    tenderLines(inv.tenders));
}

// How the invoice was paid: each tender, and for cash what was handed over and the change.
function tenderLines(tenders) {
  if (!tenders || !tenders.length) return null;
  const row = (label, c) => el('tr', {}, el('th', { text: label }), el('td', { class: 'n', text: amount(c / 100) }));
  return el('table', { class: 'grid inv-tenders' }, tenders.flatMap((t) => [
    row(`${t.kind === 'SALE' ? 'Paid' : t.kind} ${t.method}${t.reference ? ` ${t.reference}` : ''}`, t.amount_cents),
    ...(t.tendered_cents ? [row('Cash tendered', t.tendered_cents), row('Change', t.change_cents)] : []),
  ]));
}

// The paper this terminal prints invoices on: a full page, or the 80 mm roll of a receipt
// printer. Each terminal keeps its own choice.
const PAPER_KEY = 'kv-invoice-paper';
export const invoicePaper = () => (localStorage.getItem(PAPER_KEY) === 'receipt' ? 'receipt' : 'page');

// The choice of paper, to put beside a page's invoice Print buttons.
export function paperChoice() {
  // The choice is the option's default too, so a form reset (a new sale) keeps it.
  const option = (value, text) => el('option', { value, text, selected: invoicePaper() === value });
  const select = el('select', { id: 'paper', onchange: () => {
    localStorage.setItem(PAPER_KEY, select.value);
    for (const o of select.options) o.defaultSelected = o.selected;
  } }, option('page', 'Full page'), option('receipt', '80 mm receipt'));
  return el('label', { class: 'paper noprint' }, 'Invoice paper ', select);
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
  const [found, lines, clerks] = await Promise.all([
    api('/api/journal/search', { query: { invoice: no } }),
    api('/api/journal/details', { query: { invoice: no } }),
    clerksOf([no]),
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
    clerk: clerks[head.invoice_number] || '',
  };
}

// Prints a posted invoice from the journal.
export async function printPosted(no) {
  const [inv, store, tenders] = await Promise.all([journalInvoice(no), settings(),
    api('/api/invoice/tenders', { query: { invoice: no } }).catch(() => [])]);
  inv.tenders = tenders || [];
  printSheet(invoiceSheet(inv, store));
}
