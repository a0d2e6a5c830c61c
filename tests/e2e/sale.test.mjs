// A counter sale typed on the keyboard, from part lookup to the posted invoice and its
// journal entry; a stored invoice recalled and posted; a sale posted once however often Post
// is pressed; number fields typed over; the checks at the counter; the printed invoice.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { start, stubPrint, onPaper, artefacts } from './harness.mjs';

let s;
before(async () => {
  s = await start();
  await s.api('/api/part', { method: 'POST', body: { part_number: 'BLADE-21', description: 'MOWER BLADE 21IN', trade_price: 24.5, quantity_on_hand: 10, cost: 12 } });
  // A fresh store has the address columns from its first start.
  await s.api('/api/customer', { method: 'POST', body: { customer_id: 'SMITH', name: 'JOHN SMITH', phone1: '555-0101', address: '12 ELM ROAD', city: 'AKRON', state: 'OH', zip: '44301' } });
  await s.api('/api/part', { method: 'POST', body: { part_number: 'PLUG-7', description: 'SPARK PLUG', trade_price: 3.08, quantity_on_hand: 100, cost: 1 } });
});

// Types a part number and waits for its lookup to fill the line.
async function lookUp(page, pn, row = 0) {
  const input = page.locator('#lines .pn').nth(row);
  await input.fill(pn);
  await input.press('Enter');
  await page.waitForFunction((r) => document.querySelectorAll('#lines .desc')[r].value !== '', row);
}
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
  // The lookup leaves the cursor in a new line's part number; Arrow Up reaches the quantity.
  await page.keyboard.press('ArrowUp');
  await page.keyboard.type('2');
  await page.keyboard.press('Enter');
  await page.keyboard.press('Enter');
  assert.equal(await page.locator('#subtotal').textContent(), '49.00');
  await page.fill('#labor', '30');
  await page.locator('#labor').dispatchEvent('input');
  assert.equal(await page.locator('#total').textContent(), (49 + 30 + 2.94).toFixed(2));
  await page.click('#post');
  await page.waitForSelector('#msg.ok:has-text("posted")');
  const no = await page.locator('#lastpost').getAttribute('data-invoice');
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

test('a sale is posted once however often Post is pressed', async () => {
  const page = await s.page();
  const keys = [];
  page.on('request', (r) => r.url().endsWith('/api/invoice/psi') && keys.push(r.headers()['idempotency-key']));
  const before = (await s.api('/api/part?part_number=PLUG-7')).quantity_on_hand;
  await page.goto(s.base + '/psi');
  await lookUp(page, 'PLUG-7');
  await page.locator('#post').dblclick();
  await page.keyboard.press('Enter');
  await page.waitForSelector('#lastpost:has-text("Posted invoice")');
  await page.keyboard.press('Enter');
  await page.waitForTimeout(300);
  const no = await page.locator('#lastpost').getAttribute('data-invoice');
  assert.equal((await s.api('/api/part?part_number=PLUG-7')).quantity_on_hand, before - 1, 'stock lowered once');
  const today = await page.evaluate(() => new Date().toLocaleDateString('en-US', { month: '2-digit', day: '2-digit', year: 'numeric' }));
  const plugs = (await s.api('/api/reports/parts?date=' + encodeURIComponent(today))).filter((l) => l.part_number === 'PLUG-7');
  assert.deepEqual(plugs.map((l) => l.invoice_number), [no], 'one invoice holds the line');
  // The form is a new sale, and the next sale gets a key of its own.
  assert.equal(await page.locator('#lines .pn').first().inputValue(), '');
  assert.equal(await page.locator('#invno').textContent(), 'New invoice');
  assert.ok(keys.length >= 1 && keys[0], 'the post carries an Idempotency-Key');
  await lookUp(page, 'PLUG-7');
  await page.click('#store');
  await page.waitForSelector('#msg.ok:has-text("stored as")');
  assert.notEqual(keys.at(-1), keys[0]);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('typing into a filled number field replaces it, and nonsense is refused by name', async () => {
  const page = await s.page();
  await page.goto(s.base + '/psi');
  await lookUp(page, 'PLUG-7');
  const price = page.locator('#lines .price').first();
  assert.equal(await price.inputValue(), '3.08');
  await price.click();
  await page.keyboard.type('2.50');
  await page.locator('#labor').click();
  await page.keyboard.type('45');
  await page.keyboard.press('Tab');
  await page.keyboard.type('10');
  assert.equal(await price.inputValue(), '2.50');
  assert.equal(await page.locator('#labor').inputValue(), '45');
  assert.equal(await page.locator('#delivery').inputValue(), '10');
  assert.equal(await page.locator('#total').textContent(), (2.5 + 45 + 10 + 0.15).toFixed(2));

  // What the old page made of typing after the filled price.
  await price.fill('3.082.50');
  await price.dispatchEvent('input');
  assert.equal(await price.getAttribute('aria-invalid'), 'true');
  await page.click('#post');
  await page.waitForSelector('#msg.error');
  assert.match(await page.locator('#msg').textContent(), /Price on line 1 is not a number: "3\.082\.50"/);
  assert.equal(await page.locator('#lastpost').isHidden(), true, 'nothing posted');
  assert.equal(await page.evaluate(() => document.activeElement.classList.contains('price')), true);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('the counter warns of short stock, an unknown customer and an unsaved sale, and still sells', async () => {
  const page = await s.page();
  await page.goto(s.base + '/psi');
  await page.fill('#customer_id', 'NOBODY');
  await page.press('#customer_id', 'Enter');
  await page.waitForSelector('#custwarn:has-text("NOBODY is not on file")');
  await lookUp(page, 'BLADE-21');
  const onhand = (await s.api('/api/part?part_number=BLADE-21')).quantity_on_hand;
  await page.keyboard.press('ArrowUp');
  await page.keyboard.type(String(onhand + 91));
  await page.waitForSelector(`#stockwarn:has-text("only ${onhand} on hand")`);
  assert.equal(await page.locator('#lines tr.over').count(), 1);

  // Leaving now asks first.
  const dialogs = [];
  page.on('dialog', (d) => dialogs.push(d.type()));
  await page.goto(s.base + '/menu');
  assert.deepEqual(dialogs, ['beforeunload']);

  await page.goto(s.base + '/psi');
  await page.fill('#customer_id', 'NOBODY');
  await page.press('#customer_id', 'Enter');
  await page.click('#cashsale');
  assert.equal(await page.locator('#customer_id').inputValue(), '');
  await lookUp(page, 'BLADE-21');
  await page.keyboard.press('ArrowUp');
  await page.keyboard.type(String(onhand + 1));
  await page.waitForSelector('#stockwarn:not([hidden])');
  await page.click('#post');
  await page.waitForSelector('#lastpost:has-text("Posted invoice")');
  assert.equal((await s.api('/api/part?part_number=BLADE-21')).quantity_on_hand, -1);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('the printed invoice carries the store, the date, the customer and the total, and prints again from the journal', async () => {
  await s.api('/api/cntrl', { method: 'POST', body: { company_name: 'GREEN ACRES POWER', store_address: '400 MILL STREET\nAKRON, OH 44308', store_phone: '330-555-0188' } });
  const page = await s.page();
  await page.goto(s.base + '/psi');
  await page.fill('#customer_id', 'SMITH');
  await page.press('#customer_id', 'Enter');
  await page.waitForFunction(() => document.querySelector('#customer_name').value === 'JOHN SMITH');
  await page.selectOption('#sale_type', '2');
  await page.fill('#make', 'HUSQVARNA');
  await page.fill('#model', 'YTH24V48');
  await page.fill('#work_desc', 'BLADES SHARPENED');
  await lookUp(page, 'PLUG-7');
  await page.keyboard.press('ArrowUp');
  await page.keyboard.type('2');
  await page.locator('#labor').click();
  await page.keyboard.type('30');
  const total = await page.locator('#total').textContent();
  await page.click('#post');
  await page.waitForSelector('#lastpost:has-text("Posted invoice")');
  const no = await page.locator('#lastpost').getAttribute('data-invoice');
  const date = await page.evaluate(() => new Date().toLocaleDateString('en-US', { month: '2-digit', day: '2-digit', year: 'numeric' }));

  const check = (paper) => {
    assert.equal(paper.printed, 1);
    assert.equal(paper.controls, 0, 'no form controls on paper');
    for (const want of ['GREEN ACRES POWER', '400 MILL STREET', '330-555-0188', `Invoice ${no}`, date, 'JOHN SMITH', 'Account SMITH',
      '12 ELM ROAD', 'AKRON, OH 44301', 'HUSQVARNA YTH24V48', 'BLADES SHARPENED', 'SPARK PLUG', 'Labour', '30.00', 'Charge account', total]) {
      assert.ok(paper.text.includes(want), `paper lacks ${want}:\n${paper.text}`);
    }
  };
  await stubPrint(page);
  await page.click('#printposted');
  await page.waitForSelector('#printview .invoice', { state: 'attached' });
  check(await onPaper(page, path.join(artefacts, 'printed-invoice.png')));

  await page.goto(s.base + '/ije');
  await page.fill('input[name=invoice]', no);
  await page.click('#run');
  await page.locator('#out tr.pick').first().click();
  await stubPrint(page);
  await page.click('#reprint');
  await page.waitForSelector('#printview .invoice', { state: 'attached' });
  check(await onPaper(page));
  assert.deepEqual(page.errors, []);
  await page.close();
});
