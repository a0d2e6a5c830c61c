// Form fields: marking a wrong one, select-on-focus, Enter to the next field, reading a form.
import { $$ } from './dom.mjs';

// Marks a field whose content does not read as wanted, with the reason as its tooltip.
export function markField(input, why) {
  input.classList.toggle('bad', !!why);
  if (why) {
    input.setAttribute('aria-invalid', 'true');
    input.title = why;
  } else {
    input.removeAttribute('aria-invalid');
    input.removeAttribute('title');
  }
}

const isNumberField = (t) => t instanceof HTMLInputElement && !t.readOnly && (t.type === 'number' || /^(decimal|numeric)$/.test(t.inputMode));

// A number field selects its content when it gets the focus, so what is typed replaces it
// instead of being added to it. The mouse-up of the click that focused it would otherwise
// drop the selection again.
export function selectOnFocus(root = document) {
  if (root.kvSelectOnFocus) return;
  root.kvSelectOnFocus = true;
  let focused = null;
  root.addEventListener('focusin', (e) => {
    if (!isNumberField(e.target)) return;
    e.target.select();
    focused = e.target;
  });
  root.addEventListener('mouseup', (e) => {
    if (e.target === focused) e.preventDefault();
    focused = null;
  });
}

// Moves focus to the next field on Enter, as the counter's terminals always did; Enter on
// the last field sends the form, as a form's Enter does anywhere else.
export function enterMovesOn(form) {
  form.addEventListener('keydown', (e) => {
    if (e.key !== 'Enter' || e.target.tagName === 'TEXTAREA' || e.target.tagName === 'BUTTON') return;
    e.preventDefault();
    const fields = $$('input:not([type=hidden]):not([disabled]):not([readonly]),select,textarea,button[data-stop]', form).filter((f) => f.tabIndex >= 0);
    const i = fields.indexOf(e.target);
    if (i >= 0 && i < fields.length - 1) fields[i + 1].focus();
    else if (i >= 0) form.requestSubmit();
  });
}

export function formValues(form) {
  const out = {};
  for (const f of form.elements) if (f.name) out[f.name] = f.type === 'checkbox' ? (f.checked ? 'Y' : 'N') : f.value.trim();
  return out;
}
