// Starts a server over a fresh data root and drives headless Chromium against it.
import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync, mkdirSync, rmSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const here = path.dirname(fileURLToPath(import.meta.url));
export const repo = path.resolve(here, '../..');
export const artefacts = process.env.KELVANE_E2E_ARTEFACTS || path.join(repo, 'build', 'e2e');
mkdirSync(artefacts, { recursive: true });

function freePort() {
  return new Promise((resolve, reject) => {
    const s = createServer();
    s.once('error', reject);
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });
}

async function waitUp(url, child, log) {
  for (let i = 0; i < 200; i++) {
    if (child.exitCode !== null) throw new Error(`server exited (${child.exitCode}):\n${log()}`);
    try {
      const r = await fetch(url);
      if (r.status) return;
    } catch { /* not listening yet */ }
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error(`server did not come up:\n${log()}`);
}

// One server and one browser for a test file; call close() in after().
export async function start({ env = {} } = {}) {
  const bin = process.env.KELVANE_SERVER;
  if (!bin) throw new Error('KELVANE_SERVER must name the server binary');
  const root = mkdtempSync(path.join(tmpdir(), 'kelvane-e2e-'));
  mkdirSync(path.join(root, 'PRM'), { recursive: true });
  mkdirSync(path.join(root, 'PRG', 'MANUALS'), { recursive: true });
  const port = await freePort();
  let output = '';
  const child = spawn(bin, ['--port', String(port), '--root', root, '--web-root', path.join(repo, 'ui')], {
    cwd: repo,
    env: { ...process.env, ...env },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  child.stdout.on('data', (d) => (output += d));
  child.stderr.on('data', (d) => (output += d));
  const base = `http://127.0.0.1:${port}`;
  await waitUp(`${base}/api/cntrl`, child, () => output);
  const browser = await chromium.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox'],
  });
  const context = await browser.newContext({ viewport: { width: 1280, height: 900 } });
  return {
    base,
    root,
    log: () => output,
    context,
    // A page that records console errors and uncaught exceptions.
    async page() {
      const page = await context.newPage();
      page.errors = [];
      page.on('console', (m) => m.type() === 'error' && page.errors.push(m.text()));
      page.on('pageerror', (e) => page.errors.push(String(e)));
      page.on('dialog', (d) => d.accept());
      return page;
    },
    async api(p, { method = 'GET', body, headers = {} } = {}) {
      const r = await fetch(base + p, { method, body: body && JSON.stringify(body), headers: { ...(body ? { 'Content-Type': 'application/json' } : {}), ...headers } });
      const text = await r.text();
      if (!r.ok) throw new Error(`${method} ${p}: ${r.status} ${text}`);
      return text.trim() ? JSON.parse(text) : null;
    },
    shot(page, name) {
      return page.screenshot({ path: path.join(artefacts, `${name}.png`), fullPage: true });
    },
    // Runs SQL on the server's database directly (fixtures the API cannot make, such as old dates).
    sql(statements) {
      return execFileSync('sqlite3', [path.join(root, 'PRM', 'KELVANE.db'), statements], { encoding: 'utf8' });
    },
    // A page in a phone-sized touch browser (390×844, as an iPhone 12-14 shows a page).
    async phone() {
      const ctx = await browser.newContext({ viewport: { width: 390, height: 844 }, isMobile: true, hasTouch: true, deviceScaleFactor: 2 });
      const page = await ctx.newPage();
      page.errors = [];
      page.on('console', (m) => m.type() === 'error' && page.errors.push(m.text()));
      page.on('pageerror', (e) => page.errors.push(String(e)));
      page.on('dialog', (d) => d.accept());
      return page;
    },
    async close() {
      await browser.close().catch(() => {});
      child.kill('SIGTERM');
      await new Promise((r) => (child.exitCode !== null ? r() : child.once('exit', r)));
      rmSync(root, { recursive: true, force: true });
    },
  };
}

// Keeps the print dialog from opening so what a Print button prepared stays in the page.
export async function stubPrint(page) {
  await page.evaluate(() => {
    window.printed = 0;
    window.print = () => { window.printed++; };
  });
}

// What paper would show: the page under print media, its visible text and how many form
// controls are still visible (and a screenshot of it, given a path). Call after a Print button (with stubPrint) has run.
export async function onPaper(page, shotPath) {
  await page.emulateMedia({ media: 'print' });
  if (shotPath) await page.screenshot({ path: shotPath, fullPage: true });
  const paper = await page.evaluate(() => ({
    printed: window.printed,
    text: document.body.innerText,
    controls: [...document.querySelectorAll('input, select, textarea, button')].filter((n) => n.getClientRects().length > 0).length,
    rows: document.querySelectorAll('#printview tbody tr').length,
  }));
  await page.emulateMedia({ media: null });
  return paper;
}

// Answers the pages' operator-login dialog (a route answered 401 under operator sessions).
export async function operatorLogin(page, id = 'kelvane', password = 'Mower-42') {
  await page.waitForSelector('#operator-login[open]');
  await page.fill('#op-id', id);
  await page.fill('#op-password', password);
  await page.click('#op-login');
}
