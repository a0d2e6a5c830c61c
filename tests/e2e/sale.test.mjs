// A counter sale typed on the keyboard, from part lookup to the posted invoice and its
// journal entry; a stored invoice recalled and posted.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { start } from './harness.mjs';

let s;
before(async () => {
  s = await start();
  await s.api('/api/part', { method: 'POST', body: { part_number: 'BLADE-21', description: 'MOWER BLADE 21IN', trade_price: 24.5, quantity_on_hand: 10, cost: 12 } });
  await s.api('/api/customer', { method: 'POST', body: { customer_id: 'SMITH', name: 'JOHN SMITH', phone1: '555-0101' } });
});
after(async () => { await s.close(); });

test('counter sale from part lookup to journal', async () => {
  const page = await s.page();
  await page.goto(s.base + '/psi');
  await page.fill('#customer_id', 'smith');
  await page.press('#customer_id', 'Enter');
  await page.waitForFunction(() => document.querySelector('#customer_name').value === 'JOHN SMITH');
  const pn = page.locator('#lines .pn').first();
  await pn.fill('blade-21');
  await pn.press('Enter');
  await page.waitForFunction(() => document.querySelector('#lines .desc').value === 'MOWER BLADE 21IN');
  // The lookup leaves the cursor in the quantity field.
  await page.keyboard.type('2');
  await page.keyboard.press('Enter');
  await page.keyboard.press('Enter');
  assert.equal(await page.locator('#subtotal').textContent(), '49.00');
  await page.fill('#labor', '30');
  await page.locator('#labor').dispatchEvent('input');
  assert.equal(await page.locator('#total').textContent(), (49 + 30 + 2.94).toFixed(2));
  await page.click('#post');
  await page.waitForSelector('#msg.ok:has-text("posted")');
  const no = await page.locator('#sale').getAttribute('data-posted');
  assert.match(no, /^\d+$/);
  await s.shot(page, 'sale-posted');
  assert.deepEqual(page.errors, []);

  const part = await s.api('/api/part?part_number=BLADE-21');
  assert.equal(part.quantity_on_hand, 8);

  await page.goto(s.base + '/ije');
  await page.fill('input[name=invoice]', no);
  await page.click('#run');
  await page.locator('#out tr.pick').first().click();
  await page.waitForSelector('#detail td:has-text("BLADE-21")');
  assert.match(await page.locator('#detail').textContent(), /JOHN SMITH/);
  await s.shot(page, 'journal-detail');
  await page.close();
});

test('stored invoice recalled and posted', async () => {
  const page = await s.page();
  await page.goto(s.base + '/psi');
  const pn = page.locator('#lines .pn').first();
  await pn.fill('BLADE-21');
  await pn.press('Enter');
  await page.waitForFunction(() => document.querySelector('#lines .desc').value !== '');
  await page.fill('#make', 'HUSQVARNA');
  await page.click('#store');
  const msg = await page.waitForSelector('#msg.ok:has-text("stored as")');
  const stored = (await msg.textContent()).match(/stored as (\S+?)\./)[1];

  await page.click('#recall');
  await page.locator(`#storedlist tr.pick:has-text("${stored}")`).click();
  assert.equal(await page.locator('#make').inputValue(), 'HUSQVARNA');
  assert.equal(await page.locator('#lines .pn').first().inputValue(), 'BLADE-21');
  await page.click('#post');
  await page.waitForSelector('#msg.ok:has-text("posted")');
  const left = await s.api('/api/invoice/stored');
  assert.ok(!left.some((x) => x.invoice_id === stored), 'the stored invoice is gone once posted');
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('a refused change is shown to the clerk in words', async () => {
  const page = await s.page();
  await page.goto(s.base + '/part?part_number=BLADE-21');
  await page.waitForSelector('#msg.ok:has-text("BLADE-21 loaded")');
  await page.waitForSelector('#history td:has-text("IN")');
  await page.click('#delete');
  await page.waitForSelector('#msg.error');
  const text = await page.locator('#msg').textContent();
  assert.match(text, /QTY on hand must be zero to delete/);
  assert.doesNotMatch(text, /[{}"]/);
  await page.close();
});
