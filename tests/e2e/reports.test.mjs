// Reports a store can hand to its accountant: every row on paper with the report's name,
// parameters and date; money with two decimals; readable columns in a sensible order;
// totals; a CSV named after the report and its day; ISO dates understood.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { start, stubPrint, onPaper } from './harness.mjs';

let s;
before(async () => {
  s = await start();
  // 130 parts in stock that never sold (one of them sells below): more than the 100 rows a page of the screen shows.
  await s.api('/api/part', { method: 'POST', body: { part_number: 'AGE-000', description: 'OLD STOCK 000', trade_price: 2, quantity_on_hand: 1, cost: 0.1 } });
  s.sql(`WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 129)
         INSERT INTO parts (part_number, description, quantity_on_hand, cost, trade_price) SELECT printf('AGE-%03d', i), printf('OLD STOCK %03d', i), 3, 0.1, 2 FROM n;`);
  // Two charge sales whose sum is no round binary fraction (881.81 would show as 881.8100000000002).
  await s.api('/api/customer', { method: 'POST', body: { customer_id: 'ACME', name: 'ACME LAWN CARE', phone1: '555-0100', email: 'acme@example.com' } });
  for (const total of [440.9, 440.91]) {
    await s.api('/api/invoice/psi', { method: 'POST', body: { customer_id: 'ACME', sale_type: '2', subtotal: total, total_amount: total,
      items: [{ part_number: 'AGE-001', description: 'OLD STOCK 001', qty: 0.7, unit_price: total / 0.7, line_total: total }] } });
  }
});
after(async () => { await s.close(); });

test('a printed report holds every row with its name, parameters and the date printed', async () => {
  const page = await s.page();
  await page.goto(s.base + '/psa');
  await page.waitForSelector('#out .pager:has-text("Page 1 of 2")');
  assert.equal(await page.locator('#out tbody tr').count(), 100);
  await stubPrint(page);
  await page.click('#print');
  const paper = await onPaper(page);
  assert.equal(paper.rows, 129);
  assert.match(paper.text, /Stock ageing/);
  assert.match(paper.text, /Months without sale: 12 · Source: ALL · Stock type: ALL/);
  assert.match(paper.text, /Printed \d{2}\/\d{2}\/\d{4} \d{2}:\d{2}/);
  assert.equal(paper.controls, 0);
  // The stock value total: 128 × 3 × 0.10 + 1 × 0.10 (AGE-001 sold today and is not listed).
  assert.match(paper.text, /Total[^\n]*38\.50/);
  await page.close();
});

test('AR balances: account, name, phone, balance, last payment; money with two decimals on screen and in CSV', async () => {
  const page = await s.page();
  await page.goto(s.base + '/arbal');
  await page.waitForSelector('#out tbody tr');
  const heads = await page.locator('#out thead th').allTextContents();
  assert.deepEqual(heads, ['Account', 'Name', 'Phone', 'Balance', 'Last payment']);
  const row = await page.locator('#out tbody tr').first().locator('td').allTextContents();
  assert.deepEqual(row.slice(0, 4), ['ACME', 'ACME LAWN CARE', '555-0100', '881.81']);
  assert.match(await page.locator('#out tfoot').textContent(), /Total.*881\.81/);
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#csv')]);
  assert.match(download.suggestedFilename(), /^accounts-receivable-balances-\d{4}-\d{2}-\d{2}\.csv$/);
  const lines = readFileSync(await download.path(), 'utf8').trim().split(/\r\n/);
  const cols = lines[0].split(',');
  assert.deepEqual(cols.slice(0, 5), ['Account', 'Name', 'Phone', 'Balance', 'Last payment']);
  assert.equal(new Set(cols).size, cols.length, 'no column twice');
  assert.ok(cols.includes('Email') && cols.includes('Sales this year'));
  assert.match(lines[1], /^ACME,ACME LAWN CARE,555-0100,881\.81,/);
  assert.doesNotMatch(lines[1], /\.\d{3,}/);
  await page.close();
});

test('a day typed as YYYY-MM-DD runs the report for that day, named after it', async () => {
  const page = await s.page();
  const iso = await page.evaluate(() => new Date().toLocaleDateString('sv-SE'));
  await page.goto(s.base + '/invrep');
  await page.fill('input[name=date]', iso);
  await page.click('#run');
  await page.waitForSelector('#out tbody tr');
  assert.match(await page.locator('input[name=date]').inputValue(), /^\d{2}\/\d{2}\/\d{4}$/);
  const heads = await page.locator('#out thead th').allTextContents();
  assert.deepEqual(heads.slice(0, 5), ['Date', 'Invoice', 'Customer', 'Part number', 'Description']);
  assert.equal(await page.locator('#out tbody tr').count(), 2);
  assert.match(await page.locator('#out tfoot').textContent(), /881\.81/);
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#csv')]);
  assert.equal(download.suggestedFilename(), `daily-parts-report-${iso}.csv`);
  await page.fill('input[name=date]', '2026-13-45');
  await page.click('#run');
  await page.waitForSelector('#msg.error:has-text("is not a date")');
  await page.close();
});
