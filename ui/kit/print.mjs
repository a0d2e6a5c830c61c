// Printing: what goes on paper, and a report's sheet.
import { $, el } from './dom.mjs';
import { today, pad2 } from './dates.mjs';
import { normCols, shown, totalsRow, gridHead, rowCells } from './tables.mjs';

// What goes on paper is built into #printview, the only thing a print then shows. A page
// names its usual printout with setPrintSource, so the browser's own Print command prints it
// too; the page's Print buttons call printSheet.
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
