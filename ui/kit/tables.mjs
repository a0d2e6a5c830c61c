// Tables of rows on screen: columns, cells, totals, paging.
import { el } from './dom.mjs';
import { amount, num } from './numbers.mjs';

export const labelOf = (key) => key.replace(/_/g, ' ').replace(/\b\w/g, (c) => c.toUpperCase());

// A cell on screen or paper: money with separators, other fractions cut to two decimals.
export function cellText(v, col) {
  if (v == null) return '';
  const money = col && col.money;
  if (typeof v === 'number') return money ? amount(v) : Number.isInteger(v) ? String(v) : String(Math.round(v * 100) / 100);
  if (money && String(v).trim() !== '' && Number.isFinite(Number(v))) return amount(v);
  if (typeof v === 'object') return JSON.stringify(v);
  return String(v);
}

// Columns: a key, or { key, label, money, num, sum, format, screen }. `sum` gives the column a
// total; `screen: false` keeps it to the CSV.
export function normCols(rows, columns) {
  const cols = columns || (rows.length ? Object.keys(rows[0]).filter((k) => typeof rows[0][k] !== 'object' || rows[0][k] === null) : []);
  return cols.map((c) => (typeof c === 'string' ? { key: c, label: labelOf(c) } : { label: labelOf(c.key), ...c }));
}
export const shown = (cols) => cols.filter((c) => c.screen !== false);
export const isNumCol = (c) => c.money || c.num || c.sum;

export function rowCells(r, cols) {
  return cols.map((c) => el('td', { class: isNumCol(c) || typeof r[c.key] === 'number' ? 'n' : null, text: c.format ? c.format(r[c.key], r) : cellText(r[c.key], c) }));
}

// The totals row of the summed columns over every row (not only the page shown), or null.
export function totalsRow(rows, cols) {
  if (!cols.some((c) => c.sum)) return null;
  return el('tr', { class: 'totals' }, cols.map((c, i) => {
    if (!c.sum) return el('th', { text: i === 0 ? 'Total' : '' });
    return el('td', { class: 'n', text: cellText(rows.reduce((a, r) => a + num(r[c.key]), 0), c) });
  }));
}

export function gridHead(cols) {
  return el('thead', {}, el('tr', {}, cols.map((c) => el('th', { class: isNumCol(c) ? 'n' : null, text: c.label }))));
}

// A table that shows one page of rows at a time, so long lists stay smooth.
// `rowClass(row)` names a class for a row's line (a voided invoice is struck through).
export function table(container, rows, { columns, pageSize = 100, onRow, rowClass, empty = 'Nothing to show.' } = {}) {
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
        const tr = el('tr', { class: rowClass ? rowClass(r) : null }, rowCells(r, cols));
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
    // Numbers are money; a text stays as typed, even one of digits (a model "20333").
    dl.append(el('tr', {}, el('th', { text: labelOf(k) }), el('td', { class: typeof v === 'number' ? 'n' : null, text: cellText(v, { money: typeof v === 'number' }) })));
  }
  container.append(dl);
  for (const [k, v] of Object.entries(obj || {})) {
    if (!Array.isArray(v)) continue;
    const box = el('div');
    container.append(el('h3', { text: labelOf(k) }), box);
    table(box, v);
  }
}
