// A barcode scanner at the counter: a burst of keys ending in Enter lands in a new line's
// part number wherever the focus is, and a quantity far beyond a sale asks first.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { start } from './harness.mjs';

let s;
before(async () => {
  s = await start();
  await s.api('/api/part', { method: 'POST', body: { part_number: 'BLADE-21', description: 'MOWER BLADE 21IN', trade_price: 24.5, quantity_on_hand: 10, cost: 12 } });
  await s.api('/api/part', { method: 'POST', body: { part_number: 'PLUG-7', description: 'SPARK PLUG', trade_price: 3.08, quantity_on_hand: 100, cost: 1 } });
});
after(async () => { await s.close(); });

// A scanner: real key events stamped 5 ms apart, then Enter. The stamps are the scanner's
// own, so a busy test machine relaying them slower does not change what the page sees.
async function scan(page, code) {
  page.cdp ||= await page.context().newCDPSession(page);
  const key = (type, ch, t) => {
    const enter = ch === '\r';
    const vk = enter ? 13 : ch === '-' ? 189 : ch.toUpperCase().charCodeAt(0);
    const typed = type === 'keyDown' ? { text: ch, unmodifiedText: ch } : {};
    return page.cdp.send('Input.dispatchKeyEvent', { type, key: enter ? 'Enter' : ch, code: enter ? 'Enter' : undefined, windowsVirtualKeyCode: vk, timestamp: t, ...typed });
  };
  let t = Date.now() / 1000;
  for (const ch of code + '\r') {
    await key('keyDown', ch, t);
    await key('keyUp', ch, t + 0.002);
    t += 0.005;
  }
}
const lines = (page) => page.evaluate(() => [...document.querySelectorAll('#lines tbody tr')]
  .map((tr) => ({ pn: tr.querySelector('.pn').value, desc: tr.querySelector('.desc').value, qty: tr.querySelector('.qty').value }))
  .filter((l) => l.pn || l.desc));
async function waitLines(page, n) {
  await page.waitForFunction((k) => [...document.querySelectorAll('#lines .desc')].filter((d) => d.value).length === k, n);
}
// A page whose confirm() answers are given in order (true keeps, false refuses).
async function pageAnswering(answers) {
  const page = await s.context.newPage();
  page.errors = [];
  page.asked = [];
  page.on('pageerror', (e) => page.errors.push(String(e)));
  page.on('dialog', (d) => {
    page.asked.push(d.message());
    return d.type() === 'confirm' && answers.length && !answers.shift() ? d.dismiss() : d.accept();
  });
  return page;
}

test('scans land in new lines whatever has the focus, and typed quantities still work', async () => {
  const page = await pageAnswering([]);
  await page.goto(s.base + '/psi');
  // Right after opening the focus is in the customer id.
  await page.waitForFunction(() => document.activeElement.id === 'customer_id');
  await scan(page, 'BLADE-21');
  await waitLines(page, 1);
  assert.equal(await page.locator('#customer_id').inputValue(), '', 'the scan is not a customer id');
  // The next scan goes straight on, without touching a key.
  await scan(page, 'PLUG-7');
  await waitLines(page, 2);
  // Scanned while the clerk sits in a quantity, a select, the name and labour.
  for (const [sel, pn] of [['#lines .qty >> nth=0', 'PLUG-7'], ['#sale_type', 'BLADE-21'], ['#customer_name', 'PLUG-7'], ['#labor', 'PLUG-7']]) {
    await page.locator(sel).focus();
    await scan(page, pn);
  }
  await waitLines(page, 6);
  assert.deepEqual((await lines(page)).map((l) => [l.pn, l.qty]),
    [['BLADE-21', '1'], ['PLUG-7', '1'], ['PLUG-7', '1'], ['BLADE-21', '1'], ['PLUG-7', '1'], ['PLUG-7', '1']]);
  assert.equal(await page.locator('#sale_type').inputValue(), '1');
  assert.equal(await page.locator('#customer_name').inputValue(), '');
  assert.equal(await page.locator('#labor').inputValue(), '0');

  // A quantity typed by hand: Arrow Up from the empty part number reaches the line above.
  await page.keyboard.press('ArrowUp');
  await page.keyboard.type('3', { delay: 90 });
  await page.keyboard.press('Enter');
  assert.equal((await lines(page))[5].qty, '3');
  assert.equal(await page.locator('#subtotal').textContent(), (24.5 * 2 + 3.08 * 6).toFixed(2));
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('a scan into a quantity never becomes the quantity, and a huge quantity asks before it is kept', async () => {
  const page = await pageAnswering([false, true]);
  await page.goto(s.base + '/psi');
  await page.locator('#lines .pn').first().fill('PLUG-7');
  await page.locator('#lines .pn').first().press('Enter');
  await waitLines(page, 1);
  await page.keyboard.press('ArrowUp');
  await scan(page, '539141777');
  // An unknown code is still a new line, never 539,141,777 plugs.
  await page.waitForFunction(() => document.querySelectorAll('#lines .pn')[1].value === '539141777');
  assert.equal(await page.locator('#lines .qty').first().inputValue(), '1');

  // Typed by hand it asks; refused, the quantity goes back to 1 and nothing is posted.
  // Filled rather than typed: on a loaded machine typed keys can arrive bunched like a scan.
  await page.locator('#lines .qty').first().fill('5000');
  await page.locator('#lines .qty').first().press('Enter');
  assert.equal(await page.locator('#lines .qty').first().inputValue(), '1');
  assert.match(page.asked.at(-1), /Quantity 5000 for PLUG-7/);
  // Kept when the clerk says so, and asked only once.
  await page.locator('#lines .qty').first().fill('1200');
  await page.locator('#lines .qty').first().press('Enter');
  assert.equal(await page.locator('#lines .qty').first().inputValue(), '1200');
  const asked = page.asked.length;
  await page.locator('#lines tbody tr').nth(1).locator('.danger').click();
  await page.keyboard.press('F9');
  await page.waitForSelector('#lastpost:has-text("Posted invoice")');
  assert.equal(page.asked.length, asked);
  assert.equal((await s.api('/api/part?part_number=PLUG-7')).quantity_on_hand, 100 - 1200);
  assert.deepEqual(page.errors, []);
  await page.close();
});

// The keys of the two everyday sales, pressed one by one and counted.
test('a cash sale and an account sale by keyboard alone', async () => {
  await s.api('/api/customer', { method: 'POST', body: { customer_id: 'ACME', name: 'ACME LAWN CARE', phone1: '555-0100' } });
  // The balance column comes with the first posting; this store has none yet.
  try { s.sql('ALTER TABLE customers ADD COLUMN account_balance REAL DEFAULT 0.0;'); } catch { /* already there */ }
  s.sql("UPDATE customers SET account_balance = 10 WHERE customer_id = 'ACME';");
  const page = await pageAnswering([]);
  let keys = 0;
  // At a person's pace (a burst as fast as a scanner's would be taken for a scan).
  const press = async (...seq) => { for (const k of seq) { await page.keyboard.press(k); keys++; await page.waitForTimeout(70); } };
  const type = async (text) => { for (const ch of text) await press(ch); };
  const sale = async (customerKeys) => {
    keys = 0;
    await page.goto(s.base + '/psi');
    await page.waitForFunction(() => document.activeElement.id === 'customer_id');
    await customerKeys();
    await type('BLADE-21');
    await press('Enter');
    await waitLines(page, 1);
    await press('ArrowUp', '2', 'F9');
    await page.waitForSelector('#lastpost:has-text("Posted invoice")');
    return keys;
  };
  const cash = await sale(() => press('Enter'));
  const account = await sale(async () => {
    await type('ACME');
    await press('Enter');
    await page.waitForFunction(() => document.activeElement.id === 'sale_type');
    await press('Enter', 'Enter', 'Enter', 'Enter');
  });
  const acme = await s.api('/api/customer?customer_id=ACME');
  assert.equal(acme.account_balance, 61.94, 'the account sale is charged: 10 + 2 × 24.50 + 6 % tax');
  console.log(`keystrokes: cash sale ${cash}, account sale ${account}`);
  assert.deepEqual([cash, account], [13, 21]);
  assert.deepEqual(page.errors, []);
  await page.close();
});
