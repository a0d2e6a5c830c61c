// Purchasing, the web store and the backup, each driven through its page.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, existsSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { start, operatorLogin } from './harness.mjs';

let s;
before(async () => {
  // The default web sessions: the web store page must send its login token. Operator
  // sessions required: the backup page must ask for the operator login.
  s = await start({ env: { KELVANE_OPERATOR_SESSIONS: 'required', KELVANE_OPERATOR_ID: 'KELVANE', KELVANE_OPERATOR_PASSWORD: 'Mower-42' } });
  const { token } = await s.api('/api/login', { method: 'POST', body: { operator_id: 'KELVANE', password: 'Mower-42' } });
  await s.api('/api/part', { method: 'POST', body: { part_number: 'FILTER-9', description: 'AIR FILTER', trade_price: 8.25, quantity_on_hand: 3, cost: 4 },
    headers: { Authorization: 'Bearer ' + token } });
});
after(async () => { await s.close(); });

test('a PO submitted and received raises the stock', async () => {
  const page = await s.page();
  await page.goto(s.base + '/pop');
  await page.fill('#order_number', 'po100');
  await page.fill('#part_number', 'filter-9');
  await page.press('#part_number', 'Enter');
  await page.keyboard.type('5');
  await page.click('#add');
  // Purchase orders and receipts are operator work: the login is asked once for the tab.
  await operatorLogin(page);
  await page.waitForSelector('#msg.ok:has-text("PO100")');
  await page.waitForSelector('#lines td:has-text("FILTER-9")');
  await s.shot(page, 'po-lines');

  await page.goto(s.base + '/ipo');
  await page.locator('#list tr.pick:has-text("PO100")').click();
  const qty = page.getByLabel('Receive FILTER-9');
  await qty.fill('5');
  await qty.press('Enter');
  await page.waitForSelector('#msg.ok:has-text("Received 5")');
  await s.shot(page, 'po-received');
  const part = await s.api('/api/part?part_number=FILTER-9');
  assert.equal(part.quantity_on_hand, 8);
  assert.equal(await page.locator('#operator-login').count(), 0);
  // The browser reports the operator challenge itself as a failed load; nothing else may fail.
  assert.deepEqual(page.errors.filter((e) => !/status of 401/.test(e)), []);
  await page.close();
});

test('a web order from search to checkout shows on the web orders page', async () => {
  const page = await s.page();
  await page.goto(s.base + '/web');
  await page.fill('#q', 'filter');
  await page.press('#q', 'Enter');
  await page.locator('button.add').first().click();
  await page.waitForSelector('#carttotal');
  assert.equal(await page.locator('#carttotal').textContent(), (8.25 * 1.06).toFixed(2));
  await page.fill('#c_name', 'WEB BUYER');
  await page.fill('#c_phone', '555-0199');
  await page.click('#place');
  const done = await page.waitForSelector('#order-done');
  const order = (await done.textContent()).match(/(W-\d+)/)[1];
  await s.shot(page, 'web-order');
  assert.deepEqual(page.errors, []);

  await page.goto(s.base + '/webupd');
  await page.waitForSelector(`section.order[data-order="${order}"]`);
  await s.shot(page, 'web-orders');
  await page.close();
});

test('a web order shows its lines and phone; cancelling asks once and the answer stays', async () => {
  const { order_id: order } = await s.api('/api/web/checkout', { method: 'POST', body: { customer_name: 'LINE BUYER', customer_phone: '555-0177',
    customer_address: '9 OAK LANE', items: [{ part_number: 'FILTER-9', description: 'AIR FILTER', qty: 2, unit_price: 8.25 }] } });
  const page = await s.page();
  const dialogs = [];
  page.on('dialog', (d) => dialogs.push(d.message()));
  await page.goto(s.base + '/webupd');
  const block = page.locator(`section.order[data-order="${order}"]`);
  await block.locator('td:has-text("FILTER-9")').waitFor();
  const text = await block.textContent();
  assert.match(text, /555-0177/);
  assert.match(text, /9 OAK LANE/);
  // 2 × 8.25 plus 6 % tax, in two decimals.
  assert.match(text, new RegExp(`${order} · \\d{2}/\\d{2}/\\d{4} · LINE BUYER · 17\\.49 · PENDING`));
  await block.locator('button.cancel').click();
  await operatorLogin(page);
  await page.waitForSelector('#msg.ok:has-text("cancelled")');
  await page.waitForTimeout(500);
  assert.equal(dialogs.length, 1);
  assert.match(await page.locator('#msg').textContent(), new RegExp(`Web order ${order} cancelled`));
  assert.match(await block.textContent(), /CANCELLED/);
  assert.ok(!(await s.api('/api/web/orders')).some((o) => o.invoice_number === order));
  // The browser reports the operator challenge itself as a failed load; nothing else may fail.
  assert.deepEqual(page.errors.filter((e) => !/status of 401/.test(e)), []);
  await page.close();
});

test('a customer given a web PIN at the counter logs in and sees an invoice', async () => {
  const page = await s.page();
  await page.goto(s.base + '/customer');
  await page.click('#new');
  await page.fill('#record [name=customer_id]', 'jones');
  await page.fill('#record [name=name]', 'MARY JONES');
  await page.fill('#record [name=web_pin]', '4321');
  await page.click('#save');
  // A customer save sets a web PIN: operator work.
  await operatorLogin(page);
  await page.waitForSelector('#msg.ok:has-text("JONES saved")');
  // Saving again with the PIN field blank keeps the PIN.
  await page.fill('#record [name=city]', 'AKRON');
  await page.evaluate(() => document.querySelector('#msg').textContent = '');
  await page.click('#save');
  await page.waitForSelector('#msg.ok:has-text("JONES saved")');
  const { invoice_id: no } = await s.api('/api/invoice/psi', { method: 'POST', body: { customer_id: 'JONES', sale_type: '1', total_amount: 8.75,
    items: [{ part_number: 'FILTER-9', description: 'AIR FILTER', qty: 1, unit_price: 8.25, line_total: 8.25 }] } });

  await page.goto(s.base + '/web');
  await page.fill('#identifier', 'JONES');
  await page.fill('#pin', '4321');
  await page.click('#login button');
  await page.waitForSelector('#msg.ok:has-text("Welcome, MARY JONES")');
  await page.locator(`#history button:has-text("${no}")`).click();
  await page.waitForSelector('#invoice td:has-text("FILTER-9")');
  await s.shot(page, 'web-account');
  assert.deepEqual(page.errors.filter((e) => !/status of 401/.test(e)), []);
  await page.close();
});

test('the web store page works from another origin', async () => {
  // localhost and 127.0.0.1 are different origins to the browser.
  const api = s.base;
  const page = await s.page();
  await page.goto(s.base.replace('127.0.0.1', 'localhost') + '/web?api=' + encodeURIComponent(api));
  await page.fill('#identifier', 'JONES');
  await page.fill('#pin', '4321');
  await page.click('#login button');
  await page.waitForSelector('#history button');
  await page.fill('#q', 'FILTER');
  await page.press('#q', 'Enter');
  await page.locator('button.add').first().click();
  await page.click('#place');
  await page.waitForSelector('#order-done');
  assert.deepEqual(page.errors, []);
  const orders = await s.api('/api/web/orders');
  assert.ok(orders.some((o) => o.customer_name.includes('JONES') || o.customer_name.includes('MARY')), JSON.stringify(orders));
  await page.close();
});

test('a refused web login is shown in words', async () => {
  const page = await s.page();
  await page.goto(s.base + '/web');
  await page.fill('#identifier', 'NOBODY');
  await page.fill('#pin', '0000');
  await page.click('#login button');
  await page.waitForSelector('#msg.error');
  assert.match(await page.locator('#msg').textContent(), /Invalid login credentials/);
  assert.doesNotMatch(await page.locator('#msg').textContent(), /[{}]/);
  await page.close();
});

test('a backup asks for the operator login, then shows its events and finishes', async () => {
  const target = mkdtempSync(path.join(tmpdir(), 'kelvane-bak-'));
  const page = await s.page();
  await page.goto(s.base + '/xbu');
  await page.fill('#target', target);
  await page.click('#go-backup');
  // A wrong password is told and asked again; the right one runs the backup.
  await page.waitForSelector('#operator-login[open]');
  await page.fill('#op-id', 'kelvane');
  await page.fill('#op-password', 'wrong');
  await page.click('#op-login');
  await page.waitForSelector('#operator-login p:has-text("Invalid operator ID or password")');
  await page.fill('#op-password', 'Mower-42');
  await page.click('#op-login');
  await page.waitForSelector('#msg.ok:has-text("Backup finished")', { timeout: 30000 });
  const log = await page.locator('#log').textContent();
  assert.match(log, />>> CHECKPOINTING MEMORY BUFFERS/);
  assert.match(log, /COPYING: .*KELVANE\.db/);
  assert.equal(await page.locator('#bar').getAttribute('value'), '1');
  await s.shot(page, 'backup');
  assert.ok(existsSync(path.join(target, 'PRM', 'KELVANE.db')));
  // The browser reports the challenge itself as a failed load; nothing else may fail.
  assert.deepEqual(page.errors.filter((e) => !/status of 401/.test(e)), []);
  assert.equal(page.errors.length, 1);

  // The token is kept for the tab: the database scan of the settings page runs at once.
  await page.goto(s.base + '/facet');
  await page.click('#scan');
  await page.waitForSelector('#tables td:has-text("system_config")');
  assert.equal(await page.locator('#operator-login').count(), 0);
  assert.match(s.log(), />> OPERATOR AUDIT: \[KELVANE\] executed \[GET\] \/api\/system\/xbu_backup/);
  await page.close();
  rmSync(target, { recursive: true, force: true });
});

test('a backup that cannot write says what failed', async () => {
  const page = await s.page();
  await page.goto(s.base + '/xbu');
  // A file where the target directory should be: every copy fails, the walk still ends.
  await page.fill('#target', '/dev/null/kelvane-backup');
  await page.click('#go-backup');
  await operatorLogin(page);
  await page.waitForSelector('#msg.error', { timeout: 30000 });
  const msg = await page.locator('#msg').textContent();
  assert.match(msg, /^Backup failed: ERROR COPYING /);
  assert.doesNotMatch(msg, /DONE/);
  assert.equal(await page.locator('#bar').getAttribute('value'), '0');
  // The failure stays in view, on this page and on the menu, until a good backup runs.
  await page.waitForSelector('#last.alert:has-text("The last backup FAILED")');
  await page.goto(s.base + '/menu');
  await page.waitForSelector('#backupalert a[href="/xbu"]:has-text("The last backup FAILED")');
  await page.close();
});

test('a cancelled operator login writes nothing and says why', async () => {
  const page = await s.page();
  await page.goto(s.base + '/facet');
  await page.waitForSelector('#settings [name=company_name]');
  await page.fill('#settings [name=company_name]', 'NOT SAVED');
  await page.click('#save');
  await page.waitForSelector('#operator-login[open]');
  await page.click('#op-cancel');
  await page.waitForSelector('#msg.error');
  assert.match(await page.locator('#msg').textContent(), /Operator login required/);
  const settings = await s.api('/api/cntrl');
  assert.notEqual(settings.company_name, 'NOT SAVED');
  await page.close();
});
