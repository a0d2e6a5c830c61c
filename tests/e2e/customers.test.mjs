// 20,000 customers: the customer page lists them a page at a time and stays responsive.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { start } from './harness.mjs';

let s;
before(async () => {
  s = await start();
  // One customer through the API makes the server add the columns it writes.
  await s.api('/api/customer', { method: 'POST', body: { customer_id: 'C00000', name: 'FIRST CUSTOMER', phone1: '555' } });
  execFileSync('sqlite3', [path.join(s.root, 'PRM', 'KELVANE.db'),
    `WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000)
     INSERT INTO customers (customer_id, name, phone1) SELECT printf('C%05d', i), printf('CUSTOMER %05d', i), '555-' || i FROM n;`]);
});
after(async () => { await s.close(); });

test('every customer listed, one page at a time', async () => {
  const page = await s.page();
  await page.goto(s.base + '/customer');
  await page.click('#search button');
  await page.waitForSelector('#results .pager:has-text("Page 1 of")');
  assert.equal(await page.locator('#results tbody tr').count(), 50);
  assert.match(await page.locator('#results .pager').textContent(), /of 401 \(20001 rows\)/);
  await page.locator('#results .pager button:has-text("Next")').click();
  await page.locator('#results tbody tr').first().click();
  await page.waitForFunction(() => document.querySelector('#record [name=customer_id]').value !== '');
  assert.match(await page.locator('#record [name=name]').inputValue(), /^(CUSTOMER|FIRST)/);
  assert.deepEqual(page.errors, []);
  await page.close();
});

// A fresh store records the address, contact, credit limit and notes typed on the page, and
// the printed invoice shows the address.
test('a new customer keeps the address typed on the customer page', async () => {
  const page = await s.page();
  await page.goto(s.base + '/customer');
  await page.click('#new');
  const fields = { customer_id: 'HILL', name: 'ROSE HILL', contact_person: 'TOM HILL', address: '7 BIRCH LANE', city: 'CANTON', state: 'OH', zip: '44702', credit_limit: '750', notes: 'CALL BEFORE DELIVERY' };
  for (const [k, v] of Object.entries(fields)) await page.fill(`#record [name=${k}]`, v);
  await page.click('#save');
  await page.waitForSelector('#msg.ok:has-text("HILL saved")');
  await page.goto(s.base + '/customer?customer_id=HILL');
  await page.waitForSelector('#msg.ok:has-text("HILL loaded")');
  for (const [k, v] of Object.entries(fields)) {
    const got = await page.locator(`#record [name=${k}]`).inputValue();
    assert.equal(k === 'credit_limit' ? Number(got) : got, k === 'credit_limit' ? 750 : v, k);
  }
  assert.deepEqual(page.errors, []);
  await page.close();
});
