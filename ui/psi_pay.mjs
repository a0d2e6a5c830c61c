// The sale's pay step: how the customer pays (one tender, or several for a split), the cash
// handed over and the change, in large figures. Enter posts; Escape goes back to the sale.
import { el, money, amount, cents, readAmount } from '/kv.js';

const METHODS = [['CASH', 'Cash'], ['CHECK', 'Check'], ['CARD', 'Card'], ['ACCOUNT', 'Account'], ['OTHER', 'Other']];
const inCents = (v) => Math.round(cents(v) * 100);

// Resolves with the posting's payment fields ({ tenders, cash_tendered? }), or null when
// the clerk goes back to the sale.
export function payStep(total, saleType) {
  return new Promise((resolve) => {
    const rows = el('tbody');
    const left = el('output', { id: 'payleft' });
    const change = el('output', { id: 'changedue', class: 'big' });
    const given = el('input', { id: 'cashgiven', class: 'big', inputmode: 'decimal', size: 10, 'aria-label': 'Cash tendered' });
    const note = el('p', { id: 'paynote', class: 'warn', role: 'alert' });

    const read = () => {
      const tenders = [...rows.rows].map((tr) => ({
        method: tr.querySelector('.tmethod').value,
        amount: readAmount(tr.querySelector('.tamount').value, NaN),
        reference: tr.querySelector('.tref').value.trim(),
      }));
      const sum = (list) => list.reduce((s, t) => s + inCents(t.amount), 0);
      return { tenders, bad: tenders.some((t) => !(t.amount >= 0)), paid: sum(tenders),
        cash: sum(tenders.filter((t) => t.method === 'CASH')), given: readAmount(given.value, NaN) };
    };
    const update = () => {
      const r = read();
      const due = inCents(total) - r.paid;
      left.textContent = due === 0 ? 'Paid in full' : due > 0 ? `Left to pay ${amount(due / 100)}` : `Over by ${amount(-due / 100)}`;
      given.disabled = r.cash <= 0;
      const back = r.cash > 0 && Number.isFinite(r.given) ? inCents(r.given) - r.cash : 0;
      change.textContent = amount(Math.max(0, back) / 100);
    };
    // A new tender takes what is left to pay.
    const addRow = (method) => {
      const r = read();
      const rest = Math.max(0, inCents(total) - r.paid) / 100;
      const sel = el('select', { class: 'tmethod', 'aria-label': 'Tender' },
        METHODS.map(([v, t]) => el('option', { value: v, text: t, selected: v === method })));
      const amt = el('input', { class: 'tamount big', inputmode: 'decimal', size: 9, value: money(rest), 'aria-label': 'Amount' });
      const ref = el('input', { class: 'tref', size: 10, placeholder: 'check or slip no.', 'aria-label': 'Reference' });
      const tr = el('tr', {}, el('td', {}, sel), el('td', {}, amt), el('td', {}, ref),
        el('td', {}, el('button', { type: 'button', class: 'secondary', text: 'Remove', onclick: () => { tr.remove(); update(); } })));
      sel.onchange = update;
      amt.oninput = update;
      rows.append(tr);
      update();
      return amt;
    };
    const dlg = el('dialog', { id: 'paystep', 'aria-label': 'Pay' },
      el('h2', { text: 'Pay' }),
      el('p', { class: 'big' }, 'Total ', el('strong', { id: 'paytotal', text: amount(total) })),
      el('table', { class: 'grid' }, el('thead', {}, el('tr', {}, ['Tender', 'Amount', 'Reference', ''].map((t) => el('th', { text: t })))), rows),
      el('p', {}, left, ' ', el('button', { type: 'button', id: 'addtender', class: 'secondary', text: 'Split: add a tender', onclick: () => addRow('CARD').focus() })),
      el('p', { class: 'big' }, el('label', {}, 'Cash tendered ', given)),
      el('p', { class: 'big' }, 'Change due ', change),
      note,
      el('div', { class: 'row' },
        el('button', { type: 'button', id: 'payok', text: 'Post (Enter)', onclick: () => confirm() }),
        el('button', { type: 'button', id: 'paycancel', class: 'secondary', text: 'Back to the sale (Esc)', onclick: () => finish(null) })));
    given.oninput = update;
    let done = false;
    const finish = (value) => {
      if (done) return;
      done = true;
      dlg.close();
      dlg.remove();
      resolve(value);
    };
    const confirm = () => {
      const r = read();
      if (r.bad) return (note.textContent = 'An amount is not a number, or is below zero.');
      if (r.paid !== inCents(total)) return (note.textContent = `The tenders come to ${amount(r.paid / 100)}; the total is ${amount(total)}.`);
      const handed = given.value.trim() !== '' && r.cash > 0;
      if (handed && !(inCents(r.given) >= r.cash)) return (note.textContent = `Cash tendered is less than the cash due (${amount(r.cash / 100)}).`);
      finish({ tenders: r.tenders, ...(handed ? { cash_tendered: r.given } : {}) });
    };
    dlg.addEventListener('cancel', (e) => { e.preventDefault(); finish(null); });
    dlg.addEventListener('keydown', (e) => {
      if (e.key !== 'Enter' || e.target.tagName === 'BUTTON') return;
      e.preventDefault();
      confirm();
    });
    document.body.append(dlg);
    addRow(saleType === '2' ? 'ACCOUNT' : 'CASH');
    dlg.showModal();
    (given.disabled ? rows.querySelector('.tamount') : given).focus();
  });
}
