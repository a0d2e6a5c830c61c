// Money at the counter played as a clerk: the pay step on the keyboard with change, a split
// tender printed on the invoice, a payment on account with its receipt, and a Z close with
// a short drawer.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { start, stubPrint, onPaper } from './harness.mjs';

let s;
before(async () => {
  s = await start();
  await s.api('/api/part', { method: 'POST', body: { part_number: 'BELT-3', description: 'DRIVE BELT', trade_price: 20, quantity_on_hand: 50, cost: 9 } });
  await s.api('/api/customer', { method: 'POST', body: { customer_id: 'GREEN', name: 'GREEN ACRES', phone1: '555-0199' } });
});
after(async () => { await s.close(); });

// A sale of one belt at 20.00 and 6 % tax: 21.20.
async function belt(page) {
  await page.goto(s.base + '/psi');
  await page.fill('#taxrate', '6');
  await page.locator('#taxrate').dispatchEvent('input');
  const pn = page.locator('#lines .pn').first();
  await pn.fill('BELT-3');
  await pn.press('Enter');
  await page.waitForFunction(() => document.querySelector('#lines .desc').value === 'DRIVE BELT');
  assert.equal(await page.locator('#total').textContent(), '21.20');
}

const money = () => s.sql("SELECT document, method, amount_cents, tendered_cents, change_cents, reference FROM kv_money ORDER BY id;").trim().split('\n');

test('the pay step on the keyboard: cash tendered, change in large figures, Enter posts once', async () => {
  const page = await s.page();
  await belt(page);
  await page.keyboard.press('F8');
  await page.waitForSelector('#paystep[open]');
  assert.equal(await page.locator('#paytotal').textContent(), '21.20');
  // The cursor waits in the cash tendered.
  await page.keyboard.type('50');
  assert.equal(await page.locator('#changedue').textContent(), '28.80');
  const size = await page.locator('#changedue').evaluate((n) => parseFloat(getComputedStyle(n).fontSize));
  assert.ok(size >= 24, `change due in large figures (${size}px)`);
  await page.keyboard.press('Enter');
  await page.keyboard.press('Enter');
  await page.waitForSelector('#msg.ok:has-text("Posted invoice")');
  assert.equal(await page.locator('#changeshown').textContent(), 'Change due 28.80');
  await page.keyboard.press('Enter');
  await page.waitForTimeout(300);
  const no = await page.locator('#lastpost').getAttribute('data-invoice');
  assert.deepEqual(money(), [`${no}|CASH|2120|5000|2880|`]);
  assert.deepEqual(page.errors, []);
});

test('a split tender: short tenders are refused on screen, the printed invoice shows each tender', async () => {
  const page = await s.page();
  await belt(page);
  await page.click('#pay');
  await page.waitForSelector('#paystep[open]');
  await page.fill('#paystep .tamount >> nth=0', '10');
  await page.locator('#paystep .tamount').first().dispatchEvent('input');
  await page.click('#addtender');
  // The new tender takes what is left.
  assert.equal(await page.locator('#paystep .tamount').nth(1).inputValue(), '11.20');
  await page.fill('#paystep .tamount >> nth=1', '11');
  await page.locator('#paystep .tamount').nth(1).dispatchEvent('input');
  await page.fill('#paystep .tref >> nth=1', '4411');
  await page.click('#payok');
  assert.match(await page.locator('#paynote').textContent(), /come to 21\.00; the total is 21\.20/);
  await page.fill('#paystep .tamount >> nth=1', '11.20');
  await page.locator('#paystep .tamount').nth(1).dispatchEvent('input');
  await page.fill('#cashgiven', '20');
  await page.locator('#cashgiven').dispatchEvent('input');
  assert.equal(await page.locator('#changedue').textContent(), '10.00');
  await page.click('#payok');
  await page.waitForSelector('#msg.ok:has-text("Posted invoice")');
  const no = await page.locator('#lastpost').getAttribute('data-invoice');
  assert.deepEqual(money().slice(-2), [`${no}|CASH|1000|2000|1000|`, `${no}|CARD|1120|0|0|4411`]);
  await stubPrint(page);
  await page.click('#printposted');
  await page.waitForSelector('#printview .inv-tenders', { state: 'attached' });
  const paper = await onPaper(page);
  for (const line of ['Paid CASH', 'Cash tendered', 'Change', 'Paid CARD 4411', '11.20']) assert.ok(paper.text.includes(line), line);
  assert.deepEqual(page.errors, []);
});

test('a payment on account with its receipt; more than owed is asked about once', async () => {
  // A charge sale puts 21.20 on the account.
  await s.api('/api/invoice/psi', { method: 'POST', body: { customer_id: 'GREEN', sale_type: '2', total_amount: 21.2, items: [] } });
  const page = await s.page();
  await page.goto(s.base + '/pay?customer_id=GREEN');
  await page.waitForSelector('#account:has-text("owes 21.20")');
  await page.fill('#amount', '30');
  await page.selectOption('#method', 'CHECK');
  await page.fill('#reference', '1007');
  await page.press('#reference', 'Enter');
  await page.waitForSelector('#overpay:not([hidden])');
  assert.match(await page.locator('#overpaytext').textContent(), /30\.00 is more than the balance of 21\.20/);
  assert.equal(s.sql('SELECT COUNT(*) FROM kv_payments;').trim(), '0');
  await page.click('#confirmover');
  await page.waitForSelector('#msg.ok:has-text("Payment P-000001 taken")');
  const receipt = await page.locator('#receipt').innerText();
  for (const t of ['Payment receipt P-000001', 'GREEN ACRES (GREEN)', 'CHECK 1007', '30.00', '21.20', '-8.80']) assert.ok(receipt.includes(t), t);
  await page.waitForSelector('#history td:has-text("P-000001")');
  await stubPrint(page);
  await page.click('#printreceipt');
  const paper = await onPaper(page);
  assert.equal(paper.printed, 1);
  assert.ok(paper.text.includes('Payment receipt P-000001'));
  const c = await s.api('/api/customer?customer_id=GREEN');
  assert.ok(Math.abs(c.account_balance + 8.8) < 1e-9, String(c.account_balance));
  // The browser logs the refusal it was asked about; nothing else.
  assert.deepEqual(page.errors.filter((e) => !/status of 409/.test(e)), []);
});

test('a Z close with a short drawer', async () => {
  const page = await s.page();
  await page.goto(s.base + '/drawer');
  // Cash: 21.20 + 10.00; card 11.20; check 30.00 (the payment).
  await page.waitForSelector('#lines tr[data-method=CASH] .expected:has-text("31.20")');
  await page.fill('#lines tr[data-method=CASH] input', '30.20');
  await page.locator('#lines tr[data-method=CASH] input').dispatchEvent('input');
  assert.equal(await page.locator('#lines tr[data-method=CASH] .overshort').textContent(), '-1.00');
  await page.fill('#lines tr[data-method=CARD] input', '11.20');
  await page.fill('#lines tr[data-method=CHECK] input', '30');
  await page.fill('#next_float', '25');
  await page.click('#closez');
  await page.waitForSelector('#heading:has-text("Z close 1")');
  assert.match(await page.locator('#msg').textContent(), /CASH short 1\.00/);
  assert.equal(s.sql('SELECT method, expected_cents, counted_cents FROM kv_drawer_counts ORDER BY rowid;').trim(),
    'CASH|3120|3020\nCHECK|3000|3000\nCARD|1120|1120\nOTHER|0|0');
  // The next drawer opens with the float.
  await page.click('#xreport');
  await page.waitForSelector('#heading:has-text("X report")');
  assert.equal(await page.locator('#lines tr[data-method=CASH] .expected').textContent(), '25.00');
  await page.click('#lastclose');
  await page.waitForSelector('#heading:has-text("Z close 1")');
  await stubPrint(page);
  await page.click('#print');
  const paper = await onPaper(page);
  assert.ok(paper.text.includes('Z close 1'));
  assert.deepEqual(page.errors, []);
});
