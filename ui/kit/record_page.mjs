// The master record pages (parts, customers).
import { $, el } from './dom.mjs';
import { api } from './api.mjs';
import { say, guard } from './status.mjs';
import { enterMovesOn } from './fields.mjs';
import { table, labelOf } from './tables.mjs';
import { frame } from './frame.mjs';
import { serverPages } from './paging.mjs';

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
  const histCut = el('div', { class: 'pager noprint', id: 'history-cut', hidden: true });
  main.append(look, rec, el('h2', { text: 'History' }), hist, histCut);
  if (extra) extra(main);
  document.body.append(main);
  enterMovesOn(rec);
  const keyInput = $('#key', look);

  function fill(r) {
    for (const f of rec.elements) if (f.name) f.value = r[f.name] ?? '';
    if (!r[key]) {
      rec.elements[key].value = keyInput.value.trim().toUpperCase();
      table(hist, []);
      histCut.hidden = true;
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
    // The server keeps the newest entries to a page; older ones are a button away.
    await serverPages(histCut, { path: historyPath, query: { [key]: id }, noun: 'entries', wrap: guard,
      draw: (rows) => table(hist, rows, { columns: historyCols, empty: 'No history.' }) });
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
