// Lists the server cuts at a limit say so and page on: the web orders (older ones reached
// and cancelled), the journal's month, a customer's and a part's history, the description
// lookup. Full listings show their first rows while the rest arrive.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { start } from './harness.mjs';

let s;
before(async () => {
  s = await start();
  // 1,100 invoices of C1 in March 2025 with a line of P1 each; 420 pending web orders, the
  // oldest W-5001 of 01/02/2024; 600 air filters; 60 more customers.
  s.sql(`
    INSERT INTO customers (customer_id, name) VALUES ('C1', 'ANN FIELD');
    INSERT INTO parts (part_number, description) VALUES ('P1', 'SPARK PLUG');
    WITH RECURSIVE k(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM k WHERE n < 1100)
      INSERT INTO sales_history (sale_id, invoice_number, sale_date, customer_id, final_total, status)
      SELECT 'T-' || n, CAST(10000 + n AS TEXT), printf('03/%02d/2025', 1 + n % 28), 'C1', n, 'COMPLETED' FROM k;
    INSERT INTO sales_items (sale_id, part_number, description, quantity, sell_price, line_total)
      SELECT sale_id, 'P1', 'SPARK PLUG', 1, 1, 1 FROM sales_history;
    WITH RECURSIVE k(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM k WHERE n < 420)
      INSERT INTO sales_history (sale_id, invoice_number, sale_date, customer_id, final_total, status, sale_type)
      SELECT 'WEB-T-' || n, 'W-' || (5000 + n), printf('%02d/02/2024', 1 + (n - 1) / 40), 'WEB-GUEST', n, 'PENDING', 'WEB' FROM k;
    WITH RECURSIVE k(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM k WHERE n < 600)
      INSERT INTO parts (part_number, description) SELECT printf('F%04d', n), printf('AIR FILTER %04d', n) FROM k;
    WITH RECURSIVE k(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM k WHERE n < 60)
      INSERT INTO customers (customer_id, name) SELECT printf('K%02d', n), printf('KAY %02d', n) FROM k;`);
});
after(async () => { await s.close(); });

// Holds the whole listing of `path` (a request without `limit`) until release() is called.
async function holdWhole(page, path) {
  let release;
  const released = new Promise((r) => { release = r; });
  await page.route(`**${path}*`, async (route) => {
    if (!new URL(route.request().url()).searchParams.has('limit')) await released;
    await route.continue();
  });
  return release;
}

const cutText = (page, sel) => page.locator(`${sel} .cut`).textContent().then((t) => t.trim());

test('the web orders say how many are pending, and the oldest is reached and cancelled', async () => {
  const page = await s.page();
  await page.goto(s.base + '/webupd');
  await page.waitForSelector('#msg:has-text("Showing 1–100 of 420 pending web orders.")');
  assert.equal(await cutText(page, '#cut'), 'Showing 1–100 of 420 pending web orders');
  assert.equal(await page.locator('section.order').count(), 100);
  for (let i = 0; i < 4; i++) await page.locator('#cut button.next').click().then(() => page.waitForSelector(`#cut .cut:has-text("Showing ${(i + 1) * 100 + 1}–")`));
  assert.equal(await cutText(page, '#cut'), 'Showing 401–420 of 420 pending web orders');
  assert.equal(await page.locator('#cut button.next').isDisabled(), true);
  const oldest = page.locator('section.order[data-order="W-5001"]');
  await oldest.locator('button.cancel').click();
  await oldest.locator('.status:has-text("CANCELLED")').waitFor();
  assert.equal(s.sql("SELECT status FROM sales_history WHERE invoice_number = 'W-5001';").trim(), 'CANCELLED');
  await page.locator('#cut button.prev').click();
  await page.waitForSelector('#cut .cut:has-text("Showing 301–400")');
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('the journal month, the histories and the description lookup page past their limit', async () => {
  const page = await s.page();
  await page.goto(s.base + '/ije');
  await page.fill('input[name=date]', '03/2025');
  await page.click('#run');
  await page.waitForSelector('#msg:has-text("Showing 1–1,000 of 1,100 rows.")');
  await page.click('#cut button.next');
  await page.waitForSelector('#msg:has-text("Showing 1,001–1,100 of 1,100 rows.")');
  assert.equal(await page.locator('#out tbody tr').count(), 100);

  for (const [path, sel] of [['/customer?customer_id=C1', '#history-cut'], ['/part?part_number=P1', '#history-cut']]) {
    await page.goto(s.base + path);
    await page.waitForSelector(`${sel} .cut:has-text("Showing 1–100 of 1,100 entries")`);
    await page.click(`${sel} button.next`);
    await page.waitForSelector(`${sel} .cut:has-text("Showing 101–200 of 1,100 entries")`);
    assert.equal(await page.locator('#history tbody tr').count(), 100, path);
  }

  await page.goto(s.base + '/inf');
  await page.fill('input[name=q]', 'air filter');
  await page.click('#run');
  await page.waitForSelector('#msg:has-text("Showing 1–500 of 600 rows.")');
  await page.click('#cut button.next');
  await page.waitForSelector('#msg:has-text("Showing 501–600 of 600 rows.")');
  assert.match(await page.locator('#out').textContent(), /AIR FILTER 0600/);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('a full listing shows its first rows while the rest arrive', async () => {
  const page = await s.page();
  let release = await holdWhole(page, '/api/reports/pad');
  await page.goto(s.base + '/pad');
  await page.waitForSelector('#msg:has-text("Showing the first 100 rows; loading the rest…")');
  assert.equal(await page.locator('#out tbody tr').count(), 100);
  assert.equal(await page.locator('#out tfoot').count(), 0, 'no totals before every row is in');
  release();
  await page.waitForSelector('#msg:has-text("601 rows.")');
  assert.equal(await page.locator('#out tfoot').count(), 1);

  release = await holdWhole(page, '/api/psi/customer_search');
  await page.goto(s.base + '/name');
  await page.click('#search button');
  await page.waitForSelector('#msg:has-text("Showing the first 50 customers; loading the rest…")');
  assert.equal(await page.locator('#results tbody tr').count(), 50);
  release();
  await page.waitForSelector('#msg:has-text("61 customers found.")');
  assert.deepEqual(page.errors, []);
  await page.close();
});
