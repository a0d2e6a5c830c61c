// Charge accounts and the tax rate at the counter: an account's sale is charged to it and
// warned over its limit, a charge to nobody is refused, and the rate shown is the rate the
// store charges, at the counter and in the web cart.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { start } from './harness.mjs';

let s;
before(async () => {
  s = await start();
  await s.api('/api/part', { method: 'POST', body: { part_number: 'BLADE-21', description: 'MOWER BLADE 21IN', trade_price: 24.5, quantity_on_hand: 50, cost: 12, web_store: 'Y' } });
  await s.api('/api/customer', { method: 'POST', body: { customer_id: 'ACME', name: 'ACME LAWN CARE', phone1: '555-0100' } });
  await s.api('/api/customer', { method: 'POST', body: { customer_id: 'WALKIN', name: 'PAT WALKER', phone1: '555-0101' } });
  // The balance column comes with the first posting; this store has none yet.
  s.sql('ALTER TABLE customers ADD COLUMN account_balance REAL DEFAULT 0.0;');
  s.sql("UPDATE customers SET account_balance = 400, credit_limit = 500 WHERE customer_id = 'ACME';");
});
after(async () => { await s.close(); });

async function lookUp(page, pn) {
  const input = page.locator('#lines .pn').last();
  await input.fill(pn);
  await input.press('Enter');
  await page.waitForFunction((p) => [...document.querySelectorAll('#lines .desc')].some((d) => d.value && d.closest('tr').querySelector('.pn').value === p), pn);
}
async function customer(page, id) {
  await page.fill('#customer_id', id);
  await page.press('#customer_id', 'Enter');
  await page.waitForSelector('#msg.ok:has-text("balance")');
}
const balance = async (id) => (await s.api(`/api/customer?customer_id=${id}`)).account_balance;

test('an account with credit is charged, warned over its limit; a walk-in stays cash', async () => {
  const page = await s.page();
  await page.goto(s.base + '/psi');
  await customer(page, 'WALKIN');
  assert.equal(await page.locator('#sale_type').inputValue(), '1');
  await page.goto(s.base + '/psi');
  await customer(page, 'acme');
  assert.equal(await page.locator('#sale_type').inputValue(), '2', 'a charge account proposes sale type 2');
  await lookUp(page, 'BLADE-21');
  assert.equal(await page.locator('#creditwarn').isHidden(), true);
  await page.keyboard.press('ArrowUp');
  await page.keyboard.type('4', { delay: 80 });
  await page.keyboard.press('Enter');
  // 400 owed + 4 × 24.50 and 6 % tax = 503.88 > 500.
  await page.waitForSelector('#creditwarn:has-text("Over the credit limit")');
  assert.match(await page.locator('#creditwarn').textContent(), /503\.88, limit 500\.00/);
  await page.click('#post');
  await page.waitForSelector('#lastpost:has-text("Posted invoice")');
  assert.equal(await balance('ACME'), 503.88);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('a charge sale to an account not on file is refused by the page and the server', async () => {
  const page = await s.page();
  await page.goto(s.base + '/psi');
  await page.fill('#customer_id', 'NOBODY');
  await page.press('#customer_id', 'Enter');
  await page.waitForSelector('#custwarn:has-text("NOBODY is not on file")');
  await page.selectOption('#sale_type', '2');
  await lookUp(page, 'BLADE-21');
  for (let press = 0; press < 2; press++) {
    await page.click('#post');
    await page.waitForSelector('#msg.error:has-text("charge account NOBODY is not on file")');
    await page.evaluate(() => { document.querySelector('#msg').className = ''; });
  }
  assert.equal(await page.locator('#lastpost').isHidden(), true);
  const r = await fetch(s.base + '/api/invoice/psi', { method: 'POST', headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ customer_id: 'NOBODY', sale_type: '2', total_amount: 25.97, items: [{ part_number: 'BLADE-21', qty: 1, unit_price: 24.5, line_total: 24.5 }] }) });
  assert.equal(r.status, 400);
  assert.match(await r.text(), /Charge account NOBODY is not on file/);
  assert.equal((await s.api('/api/part?part_number=BLADE-21')).quantity_on_hand, 46);
  await page.close();
});

test('the counter posts at the rate the store charges now, and a blank rate is refused', async () => {
  await s.api('/api/cntrl', { method: 'POST', body: { tax_rate: '8.25' } });
  const page = await s.page();
  await page.goto(s.base + '/psi');
  await page.waitForFunction(() => document.querySelector('#taxrate').value === '8.25');
  await lookUp(page, 'BLADE-21');
  // The rate changes while the sale is on screen: Post shows the new total first.
  await s.api('/api/cntrl', { method: 'POST', body: { tax_rate: '7' } });
  await page.click('#post');
  await page.waitForSelector('#msg.error:has-text("tax rate is now 7 %")');
  assert.equal(await page.locator('#taxrate').inputValue(), '7');
  // 24.50 + 7 % tax (1.715, a half cent, up) = 26.22.
  assert.equal(await page.locator('#total').textContent(), '26.22');
  await page.click('#post');
  await page.waitForSelector('#lastpost:has-text("Posted invoice")');
  const no = await page.locator('#lastpost').getAttribute('data-invoice');
  const [head] = await s.api(`/api/journal/search?invoice=${no}`);
  assert.equal(head.final_total, 26.22);

  // A blank rate is no rate.
  await lookUp(page, 'BLADE-21');
  await page.fill('#taxrate', '');
  await page.locator('#taxrate').dispatchEvent('input');
  await page.click('#post');
  await page.waitForSelector('#msg.error:has-text("Tax rate is blank")');
  assert.equal(await page.locator('#lastpost').getAttribute('data-invoice'), no, 'nothing more posted');
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('the web cart shows the rate the checkout charges', async () => {
  await s.api('/api/cntrl', { method: 'POST', body: { tax_rate: '8.25' } });
  const page = await s.page();
  await page.goto(s.base + '/web');
  await page.fill('#q', 'blade');
  await page.press('#q', 'Enter');
  await page.locator('button.add').first().click();
  await page.waitForSelector('#cart:has-text("Tax (8.25%)")');
  assert.equal(await page.locator('#carttotal').textContent(), (24.5 * 1.0825).toFixed(2));
  assert.deepEqual(page.errors, []);
  await page.close();
});
