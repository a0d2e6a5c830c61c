// Every page in its main states passes the accessibility engine without a serious or
// critical finding, every control is reached by Tab and shows where the focus is, and a sale
// is posted with the keyboard alone.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { start, operatorLogin } from './harness.mjs';

const axePath = createRequire(import.meta.url).resolve('axe-core/axe.min.js');

// Every route of the page table (the upper-case and .html forms serve the same files).
const ROUTES = ['/facet', '/menu', '/main', '/name', '/customer', '/part', '/inf', '/psi', '/ije', '/pso', '/pop', '/pi',
  '/pad', '/bin', '/ipo', '/fin', '/dfs', '/arbal', '/ich', '/xbu', '/invrep', '/csr', '/dcr', '/bf', '/pd', '/psa',
  '/fmp', '/web', '/webupd', '/pdr', '/pay', '/drawer', '/statement', '/audit', '/clerks.html'];

let s;
before(async () => {
  // Operator sessions required, so the operator login dialog can be met too.
  s = await start({ env: { KELVANE_OPERATOR_SESSIONS: 'required', KELVANE_OPERATOR_ID: 'KELVANE', KELVANE_OPERATOR_PASSWORD: 'Mower-42' } });
  const { token } = await s.api('/api/login', { method: 'POST', body: { operator_id: 'KELVANE', password: 'Mower-42' } });
  const headers = { Authorization: 'Bearer ' + token };
  await s.api('/api/part', { method: 'POST', headers, body: { part_number: 'BLADE-21', description: 'MOWER BLADE 21IN', trade_price: 24.5, quantity_on_hand: 10, cost: 12, web_store: 'Y' } });
  await s.api('/api/customer', { method: 'POST', headers, body: { customer_id: 'SMITH', name: 'JOHN SMITH', phone1: '555-0101', address: '12 ELM ROAD', credit_limit: 500, web_pin: '2468' } });
  const item = [{ part_number: 'BLADE-21', description: 'MOWER BLADE 21IN', qty: 1, unit_price: 24.5, line_total: 24.5 }];
  await s.api('/api/invoice/psi', { method: 'POST', headers, body: { customer_id: 'SMITH', sale_type: '1', total_amount: 25.97, items: item } });
  await s.api('/api/invoice/psi', { method: 'POST', headers, body: { customer_id: 'SMITH', status: 'STORED', total_amount: 24.5, items: item } });
  await s.api('/api/web/checkout', { method: 'POST', body: { customer_name: 'ANNA ROSE', customer_phone: '555-0142', items: item } });
  await s.api('/api/order/submit', { method: 'POST', headers, body: { order_number: 'PO1', part_number: 'BLADE-21', qty: 2 } });
  await s.api('/api/pd/submit', { method: 'POST', headers, body: { customer_name: 'JOHN SMITH', phone: '555-0101', pickup_date: '01/02/2026', machine_type: 'MOWER' } });
});
after(async () => { await s.close(); });

// The serious and critical findings of the engine on the page as it is now.
async function findings(page, state) {
  if (!(await page.evaluate(() => !!window.axe))) await page.addScriptTag({ path: axePath });
  const results = await page.evaluate(() => window.axe.run(document, { resultTypes: ['violations'] }));
  return results.violations.filter((v) => v.impact === 'serious' || v.impact === 'critical')
    .map((v) => `${state}: ${v.id} (${v.impact}) at ${v.nodes.slice(0, 3).map((n) => n.target.join(' ')).join(', ')}`);
}

async function open(route) {
  const page = await s.page();
  await page.goto(s.base + route);
  await page.waitForLoadState('networkidle');
  return page;
}

test('every page as it opens has no serious or critical accessibility finding', async () => {
  const all = [];
  for (const route of ROUTES) {
    const page = await open(route);
    all.push(...(await findings(page, route)));
    await page.close();
  }
  assert.deepEqual(all, []);
});

// The states a clerk or a shopper spends the day in, each reached as they reach it.
const STATES = [
  ['/psi with a customer, a line and a warning', async (page) => {
    await page.fill('#customer_id', 'smith');
    await page.press('#customer_id', 'Enter');
    await page.waitForFunction(() => document.querySelector('#customer_name').value === 'JOHN SMITH');
    await page.locator('#lines .pn').first().fill('BLADE-21');
    await page.locator('#lines .pn').first().press('Enter');
    await page.waitForFunction(() => document.querySelector('#lines .desc').value !== '');
    await page.locator('#lines .qty').first().fill('20');
    await page.locator('#lines .qty').first().dispatchEvent('input');
  }, '/psi'],
  ['/psi with the stored invoices listed', async (page) => {
    await page.click('#recall');
    await page.waitForSelector('#storedlist table');
  }, '/psi'],
  ['/psi with an unknown customer', async (page) => {
    await page.fill('#customer_id', 'NOBODY');
    await page.press('#customer_id', 'Enter');
    await page.waitForSelector('#custwarn:not([hidden])');
  }, '/psi'],
  ['/part with a part loaded', async (page) => page.waitForSelector('#msg.ok'), '/part?part_number=BLADE-21'],
  ['/customer with an account loaded', async (page) => page.waitForSelector('#msg.ok'), '/customer?customer_id=SMITH'],
  ['/name with a search result', async (page) => {
    await page.keyboard.type('SMITH');
    await page.keyboard.press('Enter');
    await page.waitForSelector('table.grid tbody tr');
  }, '/name'],
  ['/ije with an invoice open', async (page) => {
    await page.click('#run');
    await page.locator('#out tr.pick').first().click();
    await page.waitForSelector('#detail td:has-text("BLADE-21")');
  }, '/ije'],
  ['/inf with results', async (page) => {
    await page.fill('input[name=q]', 'blade');
    await page.click('#run');
    await page.waitForSelector('#out table');
  }, '/inf'],
  ['/pop with a PO open', async (page) => {
    await page.locator('#list tr.pick').first().click();
    await page.waitForSelector('#lines table');
  }, '/pop'],
  ['/ipo with a PO open', async (page) => {
    await page.locator('#list tr.pick').first().click();
    await page.waitForSelector('#lines input');
  }, '/ipo'],
  ['/pi with uncounted parts', async (page) => {
    await page.click('#unc button[type=submit]');
    await page.waitForSelector('#out table');
  }, '/pi'],
  ['/pd with a ticket', async (page) => page.waitForSelector('table.grid tbody tr'), '/pd'],
  ['/pdr with a ticket', async (page) => page.waitForSelector('table.grid tbody tr'), '/pdr'],
  ['/webupd with an order', async (page) => page.waitForSelector('section.order'), '/webupd'],
  ['/dcr with a report', async (page) => page.waitForSelector('#out table'), '/dcr'],
  ['/web with results and the cart', async (page) => {
    await page.fill('#q', 'blade');
    await page.press('#q', 'Enter');
    await page.waitForSelector('.card:has-text("MOWER BLADE")');
    await page.locator('.card button').first().click();
    await page.click('#cartbtn');
  }, '/web'],
  ['/web logged in with the history', async (page) => {
    await page.fill('#identifier', 'SMITH');
    await page.fill('#pin', '2468');
    await page.press('#pin', 'Enter');
    await page.waitForSelector('#history table');
  }, '/web'],
  ['the operator login dialog', async (page) => {
    await page.click('#delete');
    await page.waitForSelector('#operator-login[open]');
  }, '/part?part_number=BLADE-21'],
];

test('every page in its working states has no serious or critical accessibility finding', async () => {
  const all = [];
  for (const [state, reach, route] of STATES) {
    const page = await open(route);
    try {
      await reach(page);
      all.push(...(await findings(page, state)));
    } catch (e) {
      all.push(`${state}: not reached (${e.message.split('\n')[0]})`);
    }
    await page.close();
  }
  assert.deepEqual(all, []);
});

// The controls a clerk can use on the page now, by a name that tells them apart.
const CONTROL_NAME = (n) => n.id || n.getAttribute('name') || n.getAttribute('aria-label') || n.textContent.trim().slice(0, 20) || n.tagName;
async function controls(page) {
  return page.evaluate((nameSrc) => {
    const name = eval(nameSrc);
    // While a modal dialog is open (the login a page asks for first), the page behind it is
    // inert: only the dialog's controls are in the Tab order.
    const modal = document.querySelector('dialog[open]:modal');
    return [...document.querySelectorAll('a[href], button, input, select, textarea, [tabindex]')]
      .filter((n) => n.getClientRects().length && !n.disabled && n.tabIndex >= 0 && (!modal || modal.contains(n)))
      .map(name);
  }, CONTROL_NAME.toString());
}

test('every control of every page is reached by Tab and shows a clear focus', async () => {
  const problems = [];
  for (const route of ROUTES) {
    const page = await open(route);
    const wanted = await controls(page);
    await page.evaluate(() => document.activeElement && document.activeElement.blur());
    const reached = new Map();
    for (let i = 0; i < wanted.length + 5; i++) {
      await page.keyboard.press('Tab');
      const seen = await page.evaluate((nameSrc) => {
        const n = document.activeElement;
        if (!n || n === document.body) return null;
        const c = getComputedStyle(n);
        // A ring of 2 px or more, or a shadow drawn around the control.
        const ring = (c.outlineStyle !== 'none' && parseFloat(c.outlineWidth) >= 2) || c.boxShadow !== 'none';
        return { name: eval(nameSrc)(n), ring };
      }, CONTROL_NAME.toString());
      if (seen) reached.set(seen.name, seen.ring);
    }
    for (const name of wanted) {
      if (!reached.has(name)) problems.push(`${route}: ${name} is not reached by Tab`);
      else if (!reached.get(name)) problems.push(`${route}: ${name} shows no clear focus`);
    }
    await page.close();
  }
  assert.deepEqual(problems, []);
});

// Presses keys and counts them, a word typed as one key per character.
async function keys(page, list) {
  let n = 0;
  for (const k of list) {
    if (k.length > 1 && !/^(Enter|Tab|F9|ArrowUp|ArrowDown|Space|Shift\+Tab)$/.test(k)) {
      // At a person's pace: a burst as fast as a scanner would be taken for a scan.
      await page.keyboard.type(k, { delay: 80 });
      n += k.length;
    } else {
      await page.keyboard.press(k);
      n += 1;
    }
    await page.waitForTimeout(150);
  }
  return n;
}

test('a cash sale and an account sale are posted with the keyboard alone', async () => {
  const page = await open('/psi');
  assert.match(await page.locator('#keys').textContent(), /F9/, 'the keys are listed on the page');
  // Cash: a blank customer id and Enter, the part and Enter, Enter to the charges, F9.
  const cash = await keys(page, ['Enter', 'BLADE-21', 'Enter', 'Enter', 'F9']);
  await page.waitForSelector('#msg.ok:has-text("Posted invoice")');
  // Account: the id and Enter (sale type 2 is proposed), Enter through make, model and work,
  // the part and Enter, Enter to the charges, F9.
  await page.waitForFunction(() => document.activeElement.id === 'customer_id');
  const account = await keys(page, ['SMITH', 'Enter', 'Enter', 'Enter', 'Enter', 'Enter', 'BLADE-21', 'Enter', 'Enter', 'F9']);
  await page.waitForSelector('#msg.ok:has-text("Posted invoice")');
  const [last] = await s.api('/api/customer/history?customer_id=SMITH');
  assert.ok(last, 'the account sale is on the account');
  const smith = await s.api('/api/customer?customer_id=SMITH');
  assert.equal(smith.account_balance, 25.97, 'charged to the account');
  console.log(`keystrokes: cash sale ${cash}, account sale ${account}`);
  assert.deepEqual(page.errors, []);
  await page.close();
});
