// A held invoice recalled at two counters posts once: the second counter is told which
// invoice the sale became, and nothing is taken from stock twice.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { start } from './harness.mjs';

let s;
before(async () => {
  s = await start();
  await s.api('/api/part', { method: 'POST', body: { part_number: 'BELT-9', description: 'DRIVE BELT', trade_price: 18, quantity_on_hand: 5, cost: 9 } });
});
after(async () => { await s.close(); });

async function recall(page, stored) {
  await page.goto(s.base + '/psi');
  await page.click('#recall');
  await page.locator(`#storedlist tr.pick:has-text("${stored}")`).click();
  await page.waitForSelector('#msg.ok:has-text("recalled")');
}

test('a held invoice recalled at two counters posts once', async () => {
  const held = await s.api('/api/invoice/psi', { method: 'POST', body: {
    status: 'STORED', subtotal: 18, tax_amount: 1.08, total_amount: 19.08,
    items: [{ part_number: 'BELT-9', description: 'DRIVE BELT', qty: 1, unit_price: 18, line_total: 18 }],
  } });
  const first = await s.page();
  const second = await s.page();
  await recall(first, held.invoice_id);
  await recall(second, held.invoice_id);

  await first.click('#post');
  const posted = (await (await first.waitForSelector('#msg.ok:has-text("Posted invoice")')).textContent()).match(/Posted invoice (\d+)/)[1];
  await second.click('#post');
  const refused = await second.waitForSelector('#msg.error');
  assert.match(await refused.textContent(), new RegExp(`${held.invoice_id} was already posted as invoice ${posted}`));

  const part = await s.api('/api/part?part_number=BELT-9');
  assert.equal(part.quantity_on_hand, 4, 'the belt left the shelf once');
  assert.equal(s.sql("SELECT COUNT(*) FROM sales_history WHERE sale_id LIKE 'SAL-%';").trim(), '1');
  await first.close();
  await second.close();
});
