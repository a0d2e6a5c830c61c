// Newest first across year boundaries: the customer history, the journal, the stored-invoice
// list, the web store's invoices and the web orders put this year's rows first, whatever
// the MM/DD/YYYY texts would say when compared as text.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { start } from './harness.mjs';

// Dates in three years; as text, 12/30/2024 would sort before every other one.
const DATES = ['12/30/2024', '06/01/2025', '01/10/2026', '12/14/2026'];
const NEWEST = '12/14/2026';

let s;
let posted = [];
before(async () => {
  s = await start();
  await s.api('/api/part', { method: 'POST', body: { part_number: 'OIL-1', description: 'ENGINE OIL', trade_price: 6, quantity_on_hand: 50, cost: 3 } });
  await s.api('/api/customer', { method: 'POST', body: { customer_id: 'ROSE', name: 'ANNA ROSE', phone1: '555-0142', web_pin: '2468' } });
  const item = [{ part_number: 'OIL-1', description: 'ENGINE OIL', qty: 1, unit_price: 6, line_total: 6 }];
  for (const d of DATES) {
    const { invoice_id: no } = await s.api('/api/invoice/psi', { method: 'POST', body: { customer_id: 'ROSE', sale_type: '1', total_amount: 6, items: item } });
    const { invoice_id: st } = await s.api('/api/invoice/psi', { method: 'POST', body: { customer_id: 'ROSE', status: 'STORED', total_amount: 6, items: item } });
    const { order_id: web } = await s.api('/api/web/checkout', { method: 'POST', body: { customer_name: 'ANNA ROSE', customer_phone: '555-0142', items: item } });
    s.sql(`UPDATE sales_history SET sale_date = '${d}' WHERE invoice_number IN ('${no}', '${st}', '${web}');`);
    posted.push({ date: d, no, stored: st, web });
    // Stored numbers come from the clock in seconds: one second apart keeps them apart.
    await new Promise((r) => setTimeout(r, 1100));
  }
});
after(async () => { await s.close(); });

const firstDate = (page, sel, col) => page.locator(`${sel} tbody tr`).first().locator('td').nth(col).textContent();

test('customer history opens on the newest sale', async () => {
  const page = await s.page();
  await page.goto(s.base + '/customer?customer_id=ROSE');
  await page.waitForSelector('#history tbody tr');
  const text = await page.locator('#history tbody tr').first().textContent();
  assert.ok(text.includes(NEWEST), `first history row: ${text}`);
  await page.close();
});

test('the journal and the stored-invoice list open on the newest', async () => {
  const page = await s.page();
  await page.goto(s.base + '/ije');
  await page.waitForSelector('#out tbody tr');
  assert.equal(await firstDate(page, '#out', 1), NEWEST);
  await page.goto(s.base + '/psi');
  await page.click('#recall');
  await page.waitForSelector('#storedlist tbody tr');
  assert.equal(await firstDate(page, '#storedlist', 1), NEWEST);
  await page.close();
});

test('the web store invoices and the web orders open on the newest', async () => {
  const page = await s.page();
  await page.goto(s.base + '/web');
  await page.fill('#identifier', 'ROSE');
  await page.fill('#pin', '2468');
  await page.click('#login button');
  await page.waitForSelector('#history tr td');
  assert.equal(await page.locator('#history tr').nth(1).locator('td').nth(1).textContent(), NEWEST);
  await page.goto(s.base + '/webupd');
  await page.waitForSelector('section.order');
  assert.equal(await page.locator('section.order').first().getAttribute('data-order'), posted.at(-1).web);
  await page.close();
});
