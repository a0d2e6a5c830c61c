// The counter's clerk sign-in and lock. Once the store has clerk accounts, a page without
// a signed-in clerk asks for an ID and PIN, and a page left without input for the
// screensaver minutes locks, showing the screensaver message; the next clerk unlocks it
// with their own PIN. The lock covers the page without touching it, so a sale in progress
// stays as it was and is posted by whoever unlocked. A store without clerks never locks.
import { $, el } from './dom.mjs';
import { api, operatorLogin, operatorLogout, settings } from './api.mjs';

const INPUT_EVENTS = ['keydown', 'input', 'pointerdown', 'pointermove', 'wheel', 'touchstart'];

let locked = false;
let lastInput = Date.now();
let ready;
const signedIn = new Promise((resolve) => { ready = resolve; });

// Resolves once a clerk is signed in on this page, at once in a store without clerks: a
// page that reads a manager's route waits for it.
export const whenSignedIn = () => signedIn;

function badge(me) {
  let b = $('#clerk-badge');
  if (!b) {
    b = el('div', { id: 'clerk-badge', class: 'noprint' },
      el('span', { id: 'clerk-who' }), ' ',
      el('button', { type: 'button', class: 'secondary', id: 'clerk-lock-now', onclick: () => lock() }, 'Lock'));
    document.body.append(b);
  }
  $('#clerk-who', b).textContent = `${me.name} (${me.id}, ${me.role})`;
}

// Covers the page until a clerk signs in. The previous clerk's session ends first, so an
// idle screen's token is of no use to anyone.
async function lock() {
  if (locked) return;
  locked = true;
  await operatorLogout();
  const s = await settings();
  const id = el('input', { id: 'clerk-id', size: 10, autocomplete: 'off', autocapitalize: 'characters' });
  const pin = el('input', { id: 'clerk-pin', type: 'password', size: 10, autocomplete: 'off', inputmode: 'numeric' });
  const note = el('p', { class: 'note', id: 'clerk-note', text: 'Sign in with your clerk ID and PIN.' });
  const form = el('form', { method: 'dialog', class: 'params' },
    el('h2', { id: 'clerk-message', text: (s && s.screensaver_msg) || 'KELVANE 2026' }), note,
    el('label', {}, 'Clerk ID ', id), el('label', {}, 'PIN ', pin),
    el('button', { type: 'submit', id: 'clerk-unlock' }, 'Sign in'));
  const dlg = el('dialog', { id: 'clerk-lock', class: 'lock' }, form);
  dlg.addEventListener('cancel', (e) => e.preventDefault());  // Escape does not unlock
  form.addEventListener('submit', async (e) => {
    e.preventDefault();
    let ok = false;
    try {
      ok = await operatorLogin(id.value.trim(), pin.value);
    } catch (err) {
      note.textContent = err.message;
      return;
    } finally {
      pin.value = '';
    }
    if (!ok) {
      note.textContent = 'Invalid clerk ID or PIN. Try again.';
      return;
    }
    const me = await api('/api/clerks/me').catch(() => null);
    if (me && me.id) badge(me);
    dlg.close();
    dlg.remove();
    locked = false;
    lastInput = Date.now();
    ready();
  });
  document.body.append(dlg);
  dlg.showModal();
  id.focus();
}

async function start() {
  const me = await api('/api/clerks/me').catch(() => null);
  if (!me || !me.clerks) return ready();
  if (me.id) {
    badge(me);
    ready();
  } else {
    lock();
  }
  const minutes = Number((await settings()).screensaver_timeout);
  if (!(minutes > 0)) return;
  const idle = minutes * 60000;
  for (const name of INPUT_EVENTS) document.addEventListener(name, () => { lastInput = Date.now(); }, { capture: true, passive: true });
  setInterval(() => { if (!locked && Date.now() - lastInput >= idle) lock(); }, Math.min(1000, idle / 2));
}

start();
