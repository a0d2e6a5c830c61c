// A counter page signs its clerk in, locks after the screensaver minutes without input,
// and the next clerk unlocks it with their own PIN, the sale in progress untouched.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { start } from './harness.mjs';

let s;
let boss;
before(async () => {
  s = await start({ env: { KELVANE_OPERATOR_ID: 'KELVANE', KELVANE_OPERATOR_PASSWORD: 'Mower-42' } });
  const { token } = await s.api('/api/login', { method: 'POST', body: { operator_id: 'KELVANE', password: 'Mower-42' } });
  boss = { Authorization: 'Bearer ' + token };
  await s.api('/api/clerks', { method: 'POST', headers: boss, body: { id: 'JD', name: 'Jo Dean', role: 'clerk', pin: '2468' } });
  await s.api('/api/clerks', { method: 'POST', headers: boss, body: { id: 'MG', name: 'Mo Grant', role: 'manager', pin: '1357' } });
  // Three seconds without input lock a page.
  await s.api('/api/cntrl', { method: 'POST', headers: boss, body: { screensaver_timeout: '0.05', screensaver_msg: 'BACK SOON' } });
});
after(async () => { await s.close(); });

async function signIn(page, id, pin) {
  await page.waitForSelector('#clerk-lock[open]');
  await page.fill('#clerk-id', id);
  await page.fill('#clerk-pin', pin);
  await page.click('#clerk-unlock');
  await page.waitForSelector('#clerk-lock', { state: 'detached' });
}

test('sign in, lock when idle, unlock as another clerk with the sale kept', async () => {
  const page = await s.page();
  await page.goto(s.base + '/psi');
  // Nobody is signed in: the page asks first, and a wrong PIN is refused.
  await page.waitForSelector('#clerk-lock[open]');
  await page.fill('#clerk-id', 'jd');
  await page.fill('#clerk-pin', '9999');
  await page.click('#clerk-unlock');
  await page.waitForSelector('#clerk-note:has-text("Invalid clerk ID or PIN")');
  await signIn(page, 'jd', '2468');
  assert.match(await page.textContent('#clerk-who'), /Jo Dean \(JD, clerk\)/);

  await page.fill('#customer_name', 'ANN WALKER');
  await page.fill('#work_desc', 'NEW DRIVE BELT');
  // No input for the screensaver time: locked, showing the store's message.
  await page.waitForSelector('#clerk-lock[open]', { timeout: 10000 });
  assert.equal(await page.textContent('#clerk-message'), 'BACK SOON');
  await s.shot(page, 'clerk-locked');
  const jdToken = await page.evaluate(() => sessionStorage.getItem('kv-operator'));
  assert.equal(jdToken, null, 'the idle clerk\'s session ended');

  await signIn(page, 'MG', '1357');
  assert.match(await page.textContent('#clerk-who'), /Mo Grant \(MG, manager\)/);
  assert.equal(await page.inputValue('#customer_name'), 'ANN WALKER');
  assert.equal(await page.inputValue('#work_desc'), 'NEW DRIVE BELT');
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('a manager deactivates and unlocks clerks on the clerk page', async () => {
  await s.api('/api/cntrl', { method: 'POST', headers: boss, body: { screensaver_timeout: '5' } });
  const page = await s.page();
  await page.goto(s.base + '/clerks.html');
  await signIn(page, 'MG', '1357');
  for (let i = 0; i < 5; i++) await s.api('/api/login', { method: 'POST', body: { operator_id: 'JD', password: 'x' + i } });
  await page.click('#clerks tr[data-id="JD"] button.unlock');
  await page.waitForSelector('#msg.ok:has-text("JD may sign in again")');
  const back = await s.api('/api/login', { method: 'POST', body: { operator_id: 'JD', password: '2468' } });
  assert.equal(back.success, true);

  await page.click('#clerks tr[data-id="JD"] button.toggle');
  await page.waitForSelector('#clerks tr[data-id="JD"] td:nth-child(4):has-text("no")');
  const refused = await s.api('/api/login', { method: 'POST', body: { operator_id: 'JD', password: '2468' } });
  assert.equal(refused.success, false);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('a clerk is told a manager\'s action needs the manager role', async () => {
  const page = await s.page();
  await page.goto(s.base + '/facet');
  await signIn(page, 'MG', '1357');
  await s.api('/api/clerks/update', { method: 'POST', headers: boss, body: { id: 'JD', active: true } });
  await page.click('#clerk-lock-now');
  await signIn(page, 'JD', '2468');
  await page.fill('input[name="company_name"]', 'CLERK WAS HERE');
  await page.click('#save');
  await page.waitForSelector('#msg.error:has-text("The signed-in clerk may not do this: Manager role required")');
  assert.notEqual((await s.api('/api/cntrl')).company_name, 'CLERK WAS HERE');
  await page.close();
});
