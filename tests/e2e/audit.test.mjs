// Who sold and who changed: the journal, the printed invoice, the daily reports and the
// audit trail page show the signed-in clerk.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { start, stubPrint, onPaper, operatorLogin } from './harness.mjs';

let s;
let sold;
let unsigned;
before(async () => {
  s = await start({ env: { KELVANE_OPERATOR_ID: 'KELVANE', KELVANE_OPERATOR_PASSWORD: 'Mower-42' } });
  const { token } = await s.api('/api/login', { method: 'POST', body: { operator_id: 'KELVANE', password: 'Mower-42' } });
  const who = { Authorization: `Bearer ${token}` };
  await s.api('/api/part', { method: 'POST', headers: who, body: { part_number: 'BLADE-1', description: 'MOWER BLADE', trade_price: 20, cost: 9, quantity_on_hand: 5 } });
  await s.api('/api/part', { method: 'POST', headers: who, body: { part_number: 'BLADE-1', trade_price: 22 } });
  const sale = (headers, total) => s.api('/api/invoice/psi', { method: 'POST', headers, body: { total_amount: total, subtotal: total,
    items: [{ part_number: 'BLADE-1', description: 'MOWER BLADE', qty: 1, unit_price: total, line_total: total }] } });
  sold = (await sale(who, 22)).invoice_id;
  unsigned = (await sale({}, 20)).invoice_id;
});
after(async () => { await s.close(); });

test('the journal, the printed invoice, the reports and the audit trail name the clerk', async () => {
  const page = await s.page();
  await page.goto(s.base + '/ije');
  const row = page.locator('#out tbody tr', { hasText: sold });
  await row.locator('td:has-text("KELVANE")').waitFor();
  assert.equal(await page.locator('#out tbody tr', { hasText: unsigned }).locator('td:has-text("KELVANE")').count(), 0);
  await row.click();
  await page.waitForSelector('#reprint');
  await stubPrint(page);
  await page.click('#reprint');
  await page.waitForSelector('#printview .inv-clerk', { state: 'attached' });
  const paper = await onPaper(page);
  assert.match(paper.text, /Clerk KELVANE/);

  await page.goto(s.base + '/invrep');
  await page.locator('#out tbody tr', { hasText: sold }).locator('td:has-text("KELVANE")').waitFor();

  await page.goto(s.base + '/dcr');
  const clerks = page.locator('#byclerk tbody tr');
  await clerks.first().waitFor();
  assert.match(await clerks.filter({ hasText: 'KELVANE' }).innerText(), /22\.00/);
  assert.match(await clerks.filter({ hasText: '(not recorded)' }).innerText(), /20\.00/);

  // The trail's page is on the menu and lists the price change with its values.
  await page.goto(s.base + '/menu');
  await page.click('nav.menu a[href="/audit"]');
  const change = page.locator('#out tbody tr', { hasText: 'trade_price' });
  await change.waitFor();
  const text = await change.innerText();
  assert.match(text, /KELVANE/);
  assert.match(text, /BLADE-1/);
  assert.match(text, /20\s+22/);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('under required sessions the trail asks for the login first', async () => {
  const t = await start({ env: { KELVANE_OPERATOR_SESSIONS: 'required', KELVANE_OPERATOR_ID: 'KELVANE', KELVANE_OPERATOR_PASSWORD: 'Mower-42' } });
  try {
    const page = await t.page();
    await page.goto(t.base + '/audit');
    await operatorLogin(page);
    await page.waitForSelector('#out');
    await page.locator('#out:has-text("Nothing to show.")').waitFor();
    await page.close();
  } finally {
    await t.close();
  }
});
