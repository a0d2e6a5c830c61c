// The pickup schedule reads in pickup-date order, whatever order the tickets were written
// in, and marks the pending pickups whose day has passed.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { start } from './harness.mjs';

let s;
const day = (offset) => {
  const d = new Date();
  d.setDate(d.getDate() + offset);
  return d.toLocaleDateString('en-US', { month: '2-digit', day: '2-digit', year: 'numeric' });
};
before(async () => {
  s = await start();
  await s.api('/api/pd/list');
  // Written in this order: the dates of the schedule once read 12/17, 12/30, 12/18, 12/23, 12/09.
  const tickets = [['T1', 0, 'PENDING'], ['T2', 13, 'PENDING'], ['T3', 1, 'PENDING'], ['T4', 6, 'PENDING'], ['T5', -8, 'PENDING'], ['T6', -3, 'CLOSED'], ['T7', -1, 'PENDING']];
  s.sql(tickets.map(([id, off, status], i) => `INSERT INTO pd_tickets (ticket_id, customer_id, customer_name, phone, address, make, model, work_desc, pickup_date, status, created_at)
    VALUES ('${id}', '', 'CUSTOMER ${id}', '555', '1 ROAD', 'HUSQ', 'YTH', 'SERVICE', '${day(off)}', '${status}', '2026-01-01 10:0${i}:00');`).join('\n'));
});
after(async () => { await s.close(); });

test('the schedule is in pickup-date order with overdue pickups marked', async () => {
  const page = await s.page();
  await page.goto(s.base + '/pdr');
  await page.selectOption('#which', 'all');
  await page.waitForSelector('#out tbody tr');
  const rows = await page.locator('#out tbody tr').evaluateAll((trs) => trs.map((tr) => [...tr.cells].slice(0, 4).map((c) => c.textContent)));
  assert.deepEqual(rows.map((r) => r[0]), ['T5', 'T6', 'T7', 'T1', 'T3', 'T4', 'T2']);
  assert.deepEqual(rows.filter((r) => r[2] === 'OVERDUE').map((r) => r[0]), ['T5', 'T7'], 'a closed ticket is not overdue; today is not');
  assert.deepEqual(page.errors, []);
  await page.close();
});
