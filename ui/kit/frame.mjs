// The frame every counter page opens with.
import { $, $$, el } from './dom.mjs';
import { settings } from './api.mjs';
import { selectOnFocus } from './fields.mjs';
import { say } from './status.mjs';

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
