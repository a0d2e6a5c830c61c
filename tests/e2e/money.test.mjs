// The day's money played as a clerk would: a partial return to card from the journal,
// printed; a void with its reason under the operator's login; the menu's figures of the day.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { start, operatorLogin, stubPrint, onPaper } from './harness.mjs';

let s;
before(async () => {
  s = await start({ env: { KELVANE_OPERATOR_SESSIONS: 'required', KELVANE_OPERATOR_ID: 'KELVANE', KELVANE_OPERATOR_PASSWORD: 'Mower-42' } });
  s.sql(`INSERT INTO parts (part_number, description, quantity_on_hand, trade_price) VALUES ('BLADE-1', 'MOWER BLADE', 10, 20), ('FILTER-2', 'AIR FILTER', 5, 10);
         INSERT INTO customers (customer_id, name) VALUES ('ACME', 'ACME LAWN CARE');`);
  for (const qty of [3, 1]) {
    await s.api('/api/invoice/psi', { method: 'POST', body: { customer_id: 'ACME', customer_name: 'ACME LAWN CARE', sale_type: '1', subtotal: 20 * qty + 10, total_amount: 20 * qty + 10,
      items: [{ part_number: 'BLADE-1', description: 'MOWER BLADE', qty, unit_price: 20, line_total: 20 * qty }, { part_number: 'FILTER-2', description: 'AIR FILTER', qty: 1, unit_price: 10, line_total: 10 }] } });
  }
});
after(async () => { await s.close(); });

const openInvoice = async (page, number) => {
  await page.goto(s.base + '/ije');
  await page.waitForSelector('#out tbody tr');
  await page.locator('#out tbody tr').filter({ has: page.locator('td:first-child', { hasText: new RegExp(`^${number}$`) }) }).click();
  await page.waitForSelector(`#detail h2:has-text("Invoice ${number}")`);
};

test('a partial return to card: lines and quantities picked, posted as its own invoice, printed', async () => {
  const page = await s.page();
  await openInvoice(page, '5001');
  await page.waitForSelector('#return-lines');
  await page.getByLabel('Quantity of BLADE-1 to return').fill('2');
  await page.selectOption('#refund-method', 'CARD');
  await page.fill('#refund-reference', '4411');
  await page.click('#return');
  await page.waitForSelector('#msg.ok:has-text("Return 5003 posted: 40.00 refunded (CARD).")');
  // The journal lists the return; its print shows the lines that came back.
  await page.waitForSelector('#out tbody tr:has-text("5003")');
  await stubPrint(page);
  await page.click('#print-return');
  await page.waitForFunction(() => window.printed > 0);
  const paper = await onPaper(page);
  assert.match(paper.text, /Invoice 5003/);
  assert.match(paper.text, /RETURN OF INVOICE 5001/);
  assert.match(paper.text, /-2\tBLADE-1\tMOWER BLADE\t20\.00\t-40\.00/);
  assert.match(paper.text, /Total\t-40\.00/);
  // No more than what is left may come back: the page offers one more blade only.
  await openInvoice(page, '5001');
  assert.equal(await page.getByLabel('Quantity of BLADE-1 to return').getAttribute('max'), '1');
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('a void asks for the reason and the operator, then shows the invoice struck through', async () => {
  const page = await s.page();
  await openInvoice(page, '5002');
  await page.click('#void');
  await page.waitForSelector('#msg.error:has-text("Type the reason")');
  await page.fill('#void-reason', 'RUNG UP TWICE');
  await page.click('#void');
  await operatorLogin(page);
  await page.waitForSelector('#void-note:has-text("VOID — RUNG UP TWICE")');
  const row = page.locator('#out tbody tr').filter({ has: page.locator('td:first-child', { hasText: /^5002$/ }) });
  assert.equal(await row.getAttribute('class'), 'void pick');
  assert.equal(await row.locator('td').first().evaluate((td) => getComputedStyle(td).textDecorationLine), 'line-through');
  // A void offers neither the void nor a return again.
  assert.equal(await page.locator('#void-form, #return-form').count(), 0);
  await page.waitForSelector('#msg.ok:has-text("Invoice 5002 voided.")');
  const stock = s.sql("SELECT quantity_on_hand FROM parts WHERE part_number = 'BLADE-1';").trim();
  assert.equal(stock, '9.0');  // 10 - 3 + 2 returned; the void gave back its 1
  // The one error is the operator challenge the login answered.
  assert.deepEqual(page.errors.filter((e) => !/status of 401/.test(e)), []);
  await page.close();
});

test('the menu shows the day at a glance', async () => {
  const page = await s.page();
  await page.goto(s.base + '/');
  await page.waitForSelector('#home-sales');
  assert.match(await page.locator('#home-sales').textContent(), /Sales\s*1 \(70\.00\)/);
  assert.match(await page.locator('#home-returns').textContent(), /Returns\s*1/);
  assert.match(await page.locator('#home-voids').textContent(), /Voids\s*1/);
  assert.match(await page.locator('#tender-card').textContent(), /CARD\s*-40\.00/);
  assert.match(await page.locator('#tender-cash').textContent(), /CASH\s*70\.00/);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('a statement from the customer page, and the print run of every account with a balance, one page each', async () => {
  const today = new Date().toLocaleDateString('en-US', { month: '2-digit', day: '2-digit', year: 'numeric' });
  s.sql(`UPDATE customers SET account_balance = 125 WHERE customer_id = 'ACME';
         INSERT INTO customers (customer_id, name, account_balance) VALUES ('BOB', 'BOB JONES', 50);
         INSERT INTO sales_history (sale_id, invoice_number, sale_date, customer_id, final_total, status, sale_type)
           VALUES ('SAL-1', '4999', '${today}', 'ACME', 125, 'COMPLETED', '2');`);
  const page = await s.page();
  await page.goto(s.base + '/customer');
  await page.fill('#key', 'ACME');
  await page.press('#key', 'Enter');
  await page.waitForFunction(() => document.querySelector('#key').value === 'ACME');
  await page.click('#statement');
  await page.waitForSelector('section.statement');
  assert.match(await page.locator('section.statement .opening').textContent(), /Opening balance 0\.00/);
  assert.match(await page.locator('section.statement .closing').textContent(), /Closing balance 125\.00/);
  assert.deepEqual(await page.locator('section.statement tbody tr').first().locator('td').allTextContents(),
    [today, 'CHARGE', '4999', '125.00', '125.00']);
  await stubPrint(page);
  await page.click('#print');
  const paper = await onPaper(page);
  assert.equal(paper.printed, 1);
  assert.match(paper.text, /Statement/);
  assert.match(paper.text, /ACME ACME LAWN CARE/);
  assert.equal(paper.controls, 0);

  await page.fill('#customer_id', '');
  await page.click('#run');
  await page.waitForSelector('#msg.ok:has-text("2 statements, one page each.")');
  assert.deepEqual(await page.locator('section.statement .account').allTextContents(), ['ACME ACME LAWN CARE', 'BOB BOB JONES']);
  await page.emulateMedia({ media: 'print' });
  assert.equal(await page.locator('section.statement').first().evaluate((n) => getComputedStyle(n).breakAfter), 'page');
  await page.emulateMedia({ media: null });
  assert.deepEqual(page.errors, []);
  await page.close();
});
