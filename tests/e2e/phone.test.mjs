// The web store on a phone (390×844, touch): no sideways scrolling, finger-sized buttons, the
// cart always one tap away, pictures, categories, several words in any order, few enough
// searches for the limiter, and a refusal that says how long to wait.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { start, artefacts } from './harness.mjs';

const PNG = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkaPhfDwAEhQGAhKmMIQAAAABJRU5ErkJggg==';

let s;
before(async () => {
  s = await start();
  const part = (b) => s.api('/api/part', { method: 'POST', body: { quantity_on_hand: 4, cost: 5, ...b } });
  await part({ part_number: 'BAR-18', description: 'GUIDE BAR 18IN', trade_price: 39.95 });
  await part({ part_number: '5018-HUSQVARNA-REPLACEMENT-CHAIN-LOOP', description: 'SAW CHAIN LOOP FOR 18IN BAR, LOW KICKBACK, 72 DRIVE LINKS', trade_price: 24.5 });
  for (let i = 0; i < 24; i++) await part({ part_number: `BAR-OIL-${i}`, description: `BAR AND CHAIN OIL ${i} QT`, trade_price: 7 + i / 100 });
  s.sql(`UPDATE parts SET special_id = 'CHAINSAWS' WHERE part_number IN ('BAR-18', '5018-HUSQVARNA-REPLACEMENT-CHAIN-LOOP');
         UPDATE parts SET image_url = '${PNG}' WHERE part_number = 'BAR-18';`);
});
after(async () => { await s.close(); });

const searches = (page) => {
  const urls = [];
  page.on('request', (r) => /\/api\/web\/(inventory|search)\?/.test(r.url()) && urls.push(new URL(r.url()).searchParams.get('q')));
  return urls;
};

test('the web store on a phone: search, browse, add to cart and check out by tapping', async () => {
  const page = await s.phone();
  const asked = searches(page);
  await page.goto(s.base + '/web');
  // Typed the other way round from the description, one key at a time: one search.
  await page.locator('#q').pressSequentially('bar guide', { delay: 40 });
  await page.waitForSelector('.card:has-text("GUIDE BAR 18IN")');
  assert.equal(await page.locator('.card').count(), 1);
  await page.locator('#q').fill('');
  await page.locator('#q').pressSequentially('guide bar', { delay: 40 });
  await page.waitForTimeout(800);
  assert.deepEqual(asked, ['BAR GUIDE'], 'the answer for the two words is reused');

  await page.getByRole('button', { name: 'Chainsaws' }).tap();
  await page.waitForSelector('#results-title:has-text("Category: Chainsaws")');
  assert.equal(await page.locator('.card').count(), 2);
  const img = page.locator('.card:has-text("BAR-18") img');
  assert.equal(await img.getAttribute('loading'), 'lazy');
  assert.equal(await img.getAttribute('alt'), 'GUIDE BAR 18IN');
  assert.equal(await page.locator('.card:has-text("CHAIN LOOP") .ph').count(), 1);

  await page.locator('#q').fill('oil');
  await page.locator('#q').press('Enter');
  await page.waitForSelector('#msg:has-text("24 parts found")');
  const noSideways = () => page.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth);
  assert.ok(await noSideways(), 'no horizontal scroll after a search');
  const small = await page.evaluate(() => [...document.querySelectorAll('button, input')]
    .filter((n) => n.getClientRects().length && getComputedStyle(n).visibility !== 'hidden')
    .map((n) => ({ n: n.id || n.className || n.textContent, r: n.getBoundingClientRect() }))
    .filter(({ r }) => r.height < 44 || r.width < 44).map(({ n, r }) => `${n} ${Math.round(r.width)}×${Math.round(r.height)}`));
  assert.deepEqual(small, [], 'tap targets of at least 44 px');
  await page.screenshot({ path: path.join(artefacts, 'web-phone.png') });

  // Far down the list the cart button is still on screen.
  await page.locator('.card').last().scrollIntoViewIfNeeded();
  await page.locator('.card').nth(20).getByRole('button', { name: /Add/ }).tap();
  const box = await page.locator('#cartbtn').boundingBox();
  assert.ok(box.y >= 0 && box.y + box.height <= 844, `cart button at ${JSON.stringify(box)}`);
  assert.equal(await page.locator('#cartcount').textContent(), '1');

  await page.locator('#cartbtn').tap();
  await page.locator('#c_name').fill('PAT TAPPER');
  await page.locator('#c_phone').fill('555-0123');
  assert.ok(await noSideways(), 'no horizontal scroll with a full cart');
  await page.locator('#place').tap();
  await page.waitForSelector('#order-done');
  assert.equal(await page.locator('#cartcount').textContent(), '0');
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('a refused search says how long to wait', async () => {
  // Spend the address's allowance of the minute.
  for (let i = 0; i < 21; i++) await fetch(s.base + '/api/web/inventory?q=zz');
  const page = await s.phone();
  // Every call of the limited routes (the cart's tax rate on opening among them).
  const asked = [];
  page.on('request', (r) => /\/api\/web\/(inventory|search|tax-rate)/.test(r.url()) && asked.push(r.url()));
  await page.goto(s.base + '/web');
  await page.locator('#q').fill('chain');
  await page.locator('#q').press('Enter');
  await page.waitForSelector('#msg.error:has-text("Please wait")');
  assert.match(await page.locator('#msg').textContent(), /wait (6\d|5\d) seconds/);
  await page.locator('#q').press('Enter');
  await page.waitForTimeout(300);
  assert.equal(asked.length, 1, 'no further call while waiting');
  await page.close();
});
