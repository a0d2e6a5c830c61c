// A report page: parameters, Run, a table or a details block, Print and CSV.
import { el } from './dom.mjs';
import { api } from './api.mjs';
import { say, guard } from './status.mjs';
import { today, routeDate, dateHint } from './dates.mjs';
import { markField, formValues } from './fields.mjs';
import { table, details, labelOf } from './tables.mjs';
import { csvText, csvName, download } from './csv.mjs';
import { setPrintSource, printSheet, reportSheet } from './print.mjs';
import { frame } from './frame.mjs';
import { serverPages } from './paging.mjs';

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

// A report page: a form of parameters, Run, then a table (or a details block for an
// object reply), with Print and CSV. `shape` may turn the reply into { rows, cols, obj }.
// A field with `date: 'day'` takes MM/DD/YYYY or YYYY-MM-DD (`date: 'month'` also a month)
// and sends the MM/DD/YYYY form. A `paged` report is a listing the server cuts at a limit:
// it is read a server page at a time and says where it is cut. `query` holds parameters
// sent with every run. A report of `firstRows` shows that many first rows, asked for
// alone, while the whole listing arrives. `enrich` (async, rows to rows) adds what other
// routes know to a listing's rows before they are shown.
export function reportPage({ title, path, fields = [], columns, shape, chart, autoRun = true, onRow, rowClass, method, paged = false, query: fixed = {}, firstRows = 0, enrich }) {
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
  const cut = el('div', { class: 'pager noprint', id: 'cut', hidden: true });
  main.append(form, chartBox, out, cut);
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
  // The first rows, until the whole listing is in: no totals yet, nothing to print or export.
  const showFirst = (whole, first) => {
    let done = false;
    whole.then(() => { done = true; }, () => { done = true; });
    first.then((rows) => {
      if (done || !Array.isArray(rows)) return;
      const cols = (columns || []).map((c) => (typeof c === 'string' ? c : { ...c, sum: false }));
      table(out, rows, { columns: columns && cols, onRow, rowClass });
      say(`Showing the first ${rows.length} rows; loading the rest…`);
    }, () => { /* the whole listing tells its own failure */ });
  };
  const describe = (q) => fields.map((f) => `${f.label || labelOf(f.name)}: ${q[f.name] || (f.date ? today() : 'all')}`).join(' · ');
  const run = () => guard(async () => {
    const q = query();
    if (!q) return;
    say('Loading…');
    const show = (reply, cutAt = '') => {
      const s = shape ? shape(reply, q) : Array.isArray(reply) ? { rows: reply } : { obj: reply };
      const dateField = fields.find((f) => f.date);
      // A cut listing says on paper which of its rows it holds.
      const params = [describe(q), cutAt].filter(Boolean).join(' · ');
      current = { rows: s.rows || (s.obj ? [s.obj] : []), cols: s.cols || columns, params, date: dateField ? q[dateField.name] || today() : '' };
      if (s.rows) table(out, s.rows, { columns: s.cols || columns, onRow, rowClass });
      else details(out, s.obj);
      if (!s.rows) current.node = out.cloneNode(true);
      if (chart) chart(chartBox, reply);
      return s;
    };
    if (paged) {
      await serverPages(cut, { path, query: { ...fixed, ...q }, method, wrap: guard, draw: async (rows, page) => {
        show(enrich ? await enrich(rows) : rows, page.total > rows.length ? page.text : '');
        say(`${page.text}.`);
      } });
      return;
    }
    // The first rows are asked for first, so they never queue behind the whole listing.
    const first = firstRows ? api(path, { query: { ...fixed, ...q, offset: 0, limit: firstRows }, method }) : null;
    const whole = api(path, { query: { ...fixed, ...q }, method });
    if (first) showFirst(whole, first);
    const reply = await whole;
    const s = show(enrich && Array.isArray(reply) ? await enrich(reply) : reply);
    say(s.rows ? `${s.rows.length} rows.` : 'Report ready.');
  });
  form.addEventListener('submit', (e) => {
    e.preventDefault();
    run();
  });
  if (autoRun) run();
  return { form, out, run };
}
