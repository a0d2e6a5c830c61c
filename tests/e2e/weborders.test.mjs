// A guest's web order: the page asks for a name and a phone, the shopper's note reaches the
// counter, and the web orders page shows the tax between the lines and the total.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { start } from './harness.mjs';

let s;
before(async () => {
  s = await start();
  await s.api('/api/part', { method: 'POST', body: { part_number: 'CHAIN-3', description: 'SAW CHAIN 18IN', trade_price: 21.63, quantity_on_hand: 9, cost: 9, web_store: 'Y' } });
  await s.api('/api/cntrl', { method: 'POST', body: { tax_rate: '8.25' } });
});
after(async () => { await s.close(); });

test('a guest order needs a name and a phone, carries a note, and adds up on the web orders page', async () => {
  const page = await s.page();
  await page.goto(s.base + '/web');
  await page.fill('#q', 'chain');
  await page.press('#q', 'Enter');
  await page.locator('button.add').first().click();
  await page.locator('button.add').first().click();
  await page.locator('button.add').first().click();
  await page.locator('button.add').first().click();
  await page.waitForSelector('#cart:has-text("Tax (8.25%)")');
  // Neither name nor phone: the page says what is missing and sends nothing.
  await page.click('#place');
  await page.waitForSelector('#msg.error:has-text("your name and a phone number")');
  await page.fill('#c_name', 'DANA FIELD');
  await page.click('#place');
  await page.waitForSelector('#msg.error:has-text("a phone number")');
  assert.deepEqual(await s.api('/api/web/orders'), []);

  await page.fill('#c_phone', '555-0160');
  await page.fill('#c_note', 'Please call before 5 pm');
  await page.click('#place');
  const done = await page.waitForSelector('#order-done');
  const order = (await done.textContent()).match(/(W-\d+)/)[1];
  // 4 × 21.63 = 86.52; 8.25 % tax 7.1379 is 7.14; 93.66 in all, to the cent.
  const [pending] = await s.api('/api/web/orders');
  assert.equal(pending.final_total, 93.66);

  await page.goto(s.base + '/webupd');
  const block = page.locator(`section.order[data-order="${order}"]`);
  await block.locator('td:has-text("CHAIN-3")').waitFor();
  await block.locator('.sums:has-text("Tax")').waitFor();
  assert.equal(await block.locator('.sums').textContent(), 'Parts 86.52 · Tax 7.14 · Order total 93.66');
  assert.match(await block.locator('.contact').textContent(), /Note: Please call before 5 pm/);
  assert.deepEqual(page.errors, []);
  await page.close();
});
