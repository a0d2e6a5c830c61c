// The page's status line, where every message and error of the page is told.
import { $, el } from './dom.mjs';
import { ApiError } from './api.mjs';

// Status line of the page: one place for messages and errors.
export function say(text, kind = 'info') {
  let bar = $('#msg');
  if (!bar) {
    bar = el('div', { id: 'msg', role: 'status', 'aria-live': 'polite' });
    document.body.prepend(bar);
  }
  bar.textContent = text || '';
  bar.className = text ? kind : '';
}

// Runs an async action, reporting its failure in the status line instead of the console.
export async function guard(fn) {
  try {
    return await fn();
  } catch (e) {
    say(e instanceof ApiError ? e.message : `Unexpected problem: ${e.message}`, 'error');
    return undefined;
  }
}
