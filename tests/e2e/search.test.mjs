// The web store's search by several words: every part holding all of them, in any order,
// counted and paged by the server.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { start } from './harness.mjs';

let s;
before(async () => {
  s = await start();
  await s.api('/api/part', { method: 'POST', body: { part_number: 'SAW-000', description: 'CHAIN SAW 000', trade_price: 199, quantity_on_hand: 1, cost: 90 } });
  // 620 parts hold both words (in either order, or one in the part number), 900 only CHAIN:
  // more than the 500 rows the single-word search stops at.
  s.sql(`WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1519)
         INSERT INTO parts (part_number, description, trade_price, quantity_on_hand, web_store)
         SELECT CASE WHEN i % 3 = 0 AND i < 620 THEN printf('SAW-%03d', i) ELSE printf('P%04d', i) END,
                CASE WHEN i >= 620 THEN printf('CHAIN GUARD %d', i) WHEN i % 3 = 0 THEN printf('CHAIN LOOP %d', i)
                     WHEN i % 3 = 1 THEN printf('SAW CHAIN %d', i) ELSE printf('CHAIN FOR SAW %d', i) END, 10, 1, 'Y' FROM n;`);
});
after(async () => { await s.close(); });

test('several words find every part holding them all, paged with the count', async () => {
  const page = await s.page();
  await page.goto(s.base + '/web');
  await page.fill('#q', 'chain saw');
  await page.press('#q', 'Enter');
  await page.waitForSelector('#found-count:has-text("Showing 48 of 620 parts")');
  assert.equal(await page.locator('.card').count(), 48);
  await page.click('#more');
  await page.waitForSelector('#found-count:has-text("Showing 96 of 620 parts")');
  const texts = await page.locator('.card').allTextContents();
  assert.equal(new Set(texts).size, 96, 'no part twice');
  for (const t of texts) assert.ok(/CHAIN/.test(t) && /SAW/.test(t), t);
  // The other order asks nothing new.
  await page.fill('#q', 'saw chain');
  await page.press('#q', 'Enter');
  await page.waitForSelector('#found-count:has-text("Showing 48 of 620 parts")');
  assert.deepEqual(page.errors, []);
  await page.close();
});
