// Every page of the page table loads against a fresh database without a console error.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { start } from './harness.mjs';

const ROUTES = ['/facet', '/menu', '/main', '/name', '/customer', '/part', '/inf', '/psi', '/ije', '/pso', '/pop', '/pi',
  '/pad', '/bin', '/ipo', '/fin', '/dfs', '/arbal', '/ich', '/xbu', '/invrep', '/csr', '/dcr', '/bf', '/pd', '/psa',
  '/fmp', '/web', '/webupd', '/pdr', '/statement', '/pay', '/drawer'];

let s;
before(async () => { s = await start(); });
after(async () => { await s.close(); });

test('every page loads without a console error', async () => {
  const failures = [];
  for (const route of ROUTES) {
    const page = await s.page();
    const res = await page.goto(s.base + route);
    assert.equal(res.status(), 200, `${route} status`);
    await page.waitForLoadState('networkidle');
    await s.shot(page, `page${route.replace('/', '-')}`);
    const bar = await page.locator('#msg.error').count();
    if (page.errors.length || bar) failures.push(`${route}: ${page.errors.join(' | ')} ${bar ? await page.locator('#msg').textContent() : ''}`);
    await page.close();
  }
  assert.deepEqual(failures, []);
});

test('the menu links every counter page', async () => {
  const page = await s.page();
  await page.goto(s.base + '/');
  await page.waitForSelector('nav.menu a');
  const links = await page.$$eval('nav.menu a', (as) => as.map((a) => a.getAttribute('href')));
  const counter = ROUTES.filter((r) => !['/menu', '/main'].includes(r));
  for (const r of counter) if (r !== '/name') assert.ok(links.includes(r), `menu lacks ${r}`);
  await page.close();
});

test('a report exports its rows as CSV', async () => {
  const page = await s.page();
  await page.goto(s.base + '/dcr');
  await page.waitForSelector('#out table');
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#csv')]);
  const lines = (await import('node:fs')).readFileSync(await download.path(), 'utf8').trim().split(/\r\n/);
  assert.equal(lines[0], 'Figure,Amount');
  assert.match(lines[1], /^Total Cash,0\.00$/);
  assert.match(download.suggestedFilename(), /^daily-cash-report-\d{4}-\d{2}-\d{2}\.csv$/);
  assert.equal(lines.length, 14);
  await page.close();
});

test('Customers and Customer search are two pages; Manuals without manuals says so', async () => {
  const page = await s.page();
  await page.goto(s.base + '/customer');
  assert.equal(await page.locator('header.top h1').textContent(), 'Customers');
  await page.goto(s.base + '/name');
  assert.equal(await page.locator('header.top h1').textContent(), 'Customer search');
  assert.equal(await page.evaluate(() => document.activeElement.name), 'name');
  await page.goto(s.base + '/menu');
  await page.click('#manuals');
  await page.waitForSelector('#msg.error:has-text("No manuals are installed")');
  assert.equal(new URL(page.url()).pathname, '/menu');
  await page.close();
});
