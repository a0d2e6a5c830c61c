// CSV files of a report: every column, money with two decimals, named after the report.
import { el } from './dom.mjs';
import { money } from './numbers.mjs';
import { normCols } from './tables.mjs';
import { pad2 } from './dates.mjs';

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
