// The counter's smaller pages at work: the count list on paper, Enter that saves, a pickup
// ticket filled from the account, the lookup by words with prices, a model number that is
// no amount, the backup folder that works here, the receipt printer, a reload while a sale
// travels, and the web history on a phone.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { start, stubPrint, onPaper, artefacts } from './harness.mjs';

let s;
let posted;
before(async () => {
  s = await start();
  const part = (b) => s.api('/api/part', { method: 'POST', body: { quantity_on_hand: 10, cost: 5, ...b } });
  await part({ part_number: 'BLADE-21', description: 'MOWER BLADE 21IN', trade_price: 24.5, cost: 1234.5 });
  await part({ part_number: 'AF-1', description: 'AIR FILTER KOHLER', trade_price: 12.5, quantity_on_hand: 0 });
  await part({ part_number: 'AF-2', description: 'FILTER, AIR FOAM', trade_price: 1300, quantity_on_hand: 0 });
  await part({ part_number: 'OF-1', description: 'OIL FILTER', trade_price: 7, quantity_on_hand: 0 });
  await s.api('/api/customer', { method: 'POST', body: { customer_id: 'SMITH', name: 'JOHN SMITH', phone1: '555-0101', address: '12 ELM ROAD',
    city: 'AKRON', state: 'OH', zip: '44301', web_pin: '2468' } });
  const items = [{ part_number: 'BLADE-21', description: 'MOWER BLADE 21IN', qty: 1, unit_price: 24.5, line_total: 24.5 }];
  ({ invoice_id: posted } = await s.api('/api/invoice/psi', { method: 'POST', body: { customer_id: 'SMITH', sale_type: '1', make: 'HUSQVARNA',
    model: '20333', work_desc: 'REPLACED THE BLADE, SHARPENED THE OTHER, CHANGED THE OIL AND THE AIR FILTER', items,
    subtotal: 24.5, tax_amount: 1.47, total_amount: 25.97 } }));
});
after(async () => { await s.close(); });

test('the uncounted list shows money with separators and prints its parameters and totals', async () => {
  const page = await s.page();
  await page.goto(s.base + '/pi');
  await page.fill('#ubin', '');
  await page.click('#unc button[type=submit]');
  await page.waitForSelector('#out table');
  const row = await page.locator('#out tbody tr:has-text("BLADE-21") td').allTextContents();
  // Nine on hand (one sold) at 1,234.50.
  assert.ok(row.includes('1,234.50') && row.includes('11,110.50'), `cost and extended as money: ${row}`);
  await stubPrint(page);
  await page.click('#print');
  const paper = await onPaper(page);
  assert.match(paper.text, /Counted before: \d{4}-\d{2}-\d{2} · Bin: ALL · Source: ALL/);
  assert.match(paper.text, /Total\s+9\s+11,110\.50/);
  await page.close();
});

test('Enter on the last field saves: a count on /pi, a PO line on /pop (which starts in the PO number)', async () => {
  const page = await s.page();
  await page.goto(s.base + '/pi');
  await page.keyboard.type('OF-1');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => document.querySelector('#desc').value !== '');
  for (const key of ['4', 'Enter', 'B', '7', 'Enter']) await page.keyboard.press(key);
  await page.waitForSelector('#msg.ok:has-text("Count of OF-1 saved: 4")');
  assert.equal((await s.api('/api/part?part_number=OF-1')).bin_location, 'B7');

  await page.goto(s.base + '/pop');
  await page.waitForLoadState('networkidle');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'order_number');
  await page.keyboard.type('PO7');
  await page.keyboard.press('Enter');
  await page.keyboard.type('AF-1');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => document.querySelector('#desc').value !== '');
  await page.keyboard.type('3');
  await page.keyboard.press('Enter');
  await page.keyboard.type('RO-12');
  await page.keyboard.press('Enter');
  await page.waitForSelector('#msg.ok:has-text("Line added to PO PO7")');
  await page.waitForSelector('#lines td:has-text("AF-1")');
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('a pickup ticket takes name, phone and address from the customer id', async () => {
  const page = await s.page();
  await page.goto(s.base + '/pd');
  await page.fill('#customer_id', 'smith');
  await page.press('#customer_id', 'Enter');
  await page.waitForFunction(() => document.querySelector('#customer_name').value !== '');
  const got = await page.evaluate(() => ['customer_name', 'phone', 'address'].map((n) => document.forms.ticket.elements[n].value));
  assert.deepEqual(got, ['JOHN SMITH', '555-0101', '12 ELM ROAD, AKRON, OH 44301']);
  // What the clerk typed is kept.
  await page.goto(s.base + '/pd');
  await page.fill('input[name=phone]', '555-9999');
  await page.fill('#customer_id', 'SMITH');
  await page.press('#customer_id', 'Enter');
  await page.waitForFunction(() => document.querySelector('#customer_name').value !== '');
  assert.equal(await page.inputValue('input[name=phone]'), '555-9999');
  await page.close();
});

test('the lookup by description finds every word in any order and shows the price', async () => {
  const page = await s.page();
  await page.goto(s.base + '/inf');
  await page.fill('input[name=q]', 'air filter');
  await page.press('input[name=q]', 'Enter');
  await page.waitForSelector('#out table');
  const rows = await page.locator('#out tbody tr').evaluateAll((trs) => trs.map((tr) => [...tr.cells].map((c) => c.textContent)));
  assert.deepEqual(rows.map((r) => r[0]).sort(), ['AF-1', 'AF-2']);
  const head = await page.locator('#out thead th').allTextContents();
  const price = head.indexOf('Price');
  assert.ok(price >= 0, `a price column: ${head}`);
  assert.deepEqual(rows.map((r) => r[price]).sort(), ['1,300.00', '12.50']);
  await page.close();
});

test('a model of digits shows as typed in the journal, not as an amount', async () => {
  const page = await s.page();
  await page.goto(s.base + '/ije');
  await page.fill('input[name=invoice]', String(posted));
  await page.click('#run');
  await page.locator('#out tr.pick').first().click();
  await page.waitForSelector('#detail th:has-text("Model")');
  assert.equal(await page.locator('#detail tr:has(th:text-is("Model")) td').textContent(), '20333');
  assert.equal(await page.locator('#detail tr:has(th:text-is("Total")) td').textContent(), '25.97');
  await page.close();
});

test('the backup page proposes a folder that works here and keeps the stored drive', async () => {
  await s.api('/api/cntrl', { method: 'POST', body: { backup_drive: 'E:\\D3BACKUP' } });
  const page = await s.page();
  await page.goto(s.base + '/xbu');
  await page.waitForSelector('#drivenote:not([hidden])');
  const target = await page.inputValue('#target');
  assert.match(target, /^\/.*-BACKUP$/);
  assert.match(await page.locator('#drivenote').textContent(), /E:\\D3BACKUP cannot be used on this machine/);
  assert.equal((await s.api('/api/cntrl')).backup_drive, 'E:\\D3BACKUP');
  await page.click('#go-backup');
  await page.waitForSelector('#msg.ok:has-text("Backup finished")');
  await page.click('#keep-target');
  await page.waitForSelector('#msg.ok:has-text("timed backup now goes to")');
  assert.equal((await s.api('/api/cntrl')).backup_drive, target);
  await page.close();
});

test('an invoice on the 80 mm receipt printer fits its 302 px, chosen once per terminal', async () => {
  const page = await s.page();
  await page.goto(s.base + '/ije');
  await page.fill('input[name=invoice]', String(posted));
  await page.click('#run');
  await page.locator('#out tr.pick').first().click();
  await page.selectOption('#paper', 'receipt');
  // The choice stays with the terminal: the point of sale offers it too.
  await page.goto(s.base + '/psi');
  assert.equal(await page.inputValue('#paper'), 'receipt');
  await page.goto(s.base + '/ije');
  await page.fill('input[name=invoice]', String(posted));
  await page.click('#run');
  await page.locator('#out tr.pick').first().click();
  await stubPrint(page);
  await page.click('#reprint');
  await page.waitForFunction(() => window.printed === 1);
  await page.setViewportSize({ width: 302, height: 900 });
  const paper = await onPaper(page, path.join(artefacts, 'receipt-80mm.png'));
  assert.match(paper.text, /MOWER BLADE 21IN/);
  await page.emulateMedia({ media: 'print' });
  const widest = await page.evaluate(() => Math.max(...[...document.querySelectorAll('#printview *')].map((n) => n.getBoundingClientRect().right)));
  assert.ok(widest <= 302, `the receipt reaches ${widest} px`);
  assert.ok(await page.evaluate(() => document.documentElement.scrollWidth <= 302));
  await page.close();
});

test('a page reloaded while its sale travels shows the posted invoice, posted once', async () => {
  const page = await s.page();
  // The sale reaches the server, but its answer never reaches the page, which is reloaded.
  let reached;
  const arrived = new Promise((r) => (reached = r));
  await page.route('**/api/invoice/psi', async (route) => {
    const req = route.request();
    const r = await fetch(req.url(), { method: 'POST', headers: req.headers(), body: req.postData() });
    reached(await r.json());
  }, { times: 1 });
  await page.goto(s.base + '/psi');
  await page.press('#customer_id', 'Enter');
  await page.keyboard.type('BLADE-21');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => document.querySelector('#lines .desc').value !== '');
  await page.keyboard.press('F9');
  const first = await arrived;
  await page.reload();
  await page.waitForSelector('#lastpost:not([hidden])');
  assert.equal(await page.locator('#lastpost').getAttribute('data-invoice'), String(first.invoice_id));
  const journal = await s.api('/api/journal/search?date=' + encodeURIComponent(new Date().toLocaleDateString('en-US', { month: '2-digit', day: '2-digit', year: 'numeric' })));
  assert.equal(journal.filter((j) => j.invoice_number === String(first.invoice_id) || j.invoice_number === first.invoice_id).length, 1);
  assert.equal(journal.length, 2, 'the seeded invoice and this one');
  await page.close();
});

test('web history dates are never broken on a phone', async () => {
  const page = await s.phone();
  await page.goto(s.base + '/web');
  await page.fill('#identifier', 'SMITH');
  await page.fill('#pin', '2468');
  await page.press('#pin', 'Enter');
  await page.waitForSelector('#history table');
  const lines = await page.evaluate(() => [...document.querySelectorAll('#history tr')].slice(1).map((tr) => {
    const range = document.createRange();
    range.selectNodeContents(tr.cells[1]);
    return new Set([...range.getClientRects()].map((r) => Math.round(r.top))).size;
  }));
  assert.ok(lines.length >= 1);
  assert.deepEqual(lines, lines.map(() => 1), 'each date on one line');
  await page.close();
});
