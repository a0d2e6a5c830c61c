// What a report's cells, CSV file, cut and error lines say, without a browser.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { csvText, csvName } from '../../ui/kit/csv.mjs';
import { cellText, labelOf } from '../../ui/kit/tables.mjs';
import { errorWords } from '../../ui/kit/api.mjs';
import { today } from '../../ui/kit/dates.mjs';
import { cutText } from '../../ui/kit/paging.mjs';

test('cells show money with separators and other fractions to two decimals', () => {
  const cases = [
    [1234.5, { money: true }, '1,234.50'], ['12.5', { money: true }, '12.50'], [' ', { money: true }, ' '],
    ['n/a', { money: true }, 'n/a'], [2.5, {}, '2.5'], [7, {}, '7'], [1 / 3, {}, '0.33'], [null, {}, ''],
    [{ a: 1 }, {}, '{"a":1}'], ['00123', {}, '00123'],
  ];
  for (const [v, col, want] of cases) assert.equal(cellText(v, col), want, `cellText(${JSON.stringify(v)})`);
  assert.equal(labelOf('part_number'), 'Part Number');
});

test('CSV holds every column, money without separators, quoted where needed', () => {
  const rows = [
    { name: 'SMITH, JOHN', total: 1234.5, qty: 1 / 3, note: 'say "hi"\nthen go', lines: [1] },
    { name: 'CASH SALE', total: null, qty: 2, note: null, lines: [] },
  ];
  assert.equal(csvText(rows, ['name', { key: 'total', money: true }, 'qty', 'note']),
    'Name,Total,Qty,Note\r\n"SMITH, JOHN",1234.50,0.3333,"say ""hi""\nthen go"\r\nCASH SALE,,2,\r\n');
  // Without columns: the first row's own keys, nested lists left out.
  assert.equal(csvText(rows.slice(1)), 'Name,Total,Qty,Note\r\nCASH SALE,,2,\r\n');
  assert.equal(csvText([], [{ key: 'a', label: 'Amount, $' }]), '"Amount, $"\r\n');
});

test('a CSV file is named after its report and its day or month', () => {
  const iso = today().replace(/^(\d{2})\/(\d{2})\/(\d{4})$/, '$3-$1-$2');
  const cases = [
    ['Daily cash report', '12/15/2026', 'daily-cash-report-2026-12-15.csv'],
    ['Sales summary', '03/2026', 'sales-summary-2026-03.csv'],
    ['AR balances (all)', '', `ar-balances-all-${iso}.csv`],
    ['***', 'not a date', `report-${iso}.csv`],
  ];
  for (const [name, date, want] of cases) assert.equal(csvName(name, date), want);
});

test('error replies read as a sentence with the server\'s own words', () => {
  const cases = [
    [400, '{"error": "Invalid payload"}\n', 'The server refused the request: Invalid payload'],
    [405, 'METHOD NOT ALLOWED\n', 'That action is not allowed here: METHOD NOT ALLOWED'],
    [500, '{"message": "disk full"}', 'The server could not complete the request: disk full'],
    [404, '', 'Not found'],
    [418, '[]', 'Server error 418: []'],
  ];
  for (const [status, text, want] of cases) assert.equal(errorWords(status, text), want);
});

test('a cut listing says which rows it shows of how many', () => {
  const cases = [
    [0, 42, 42, 'rows', '42 rows'],
    [0, 0, 0, 'entries', '0 entries'],
    [0, 100, 420, 'pending web orders', 'Showing 1–100 of 420 pending web orders'],
    [400, 20, 420, 'pending web orders', 'Showing 401–420 of 420 pending web orders'],
    [0, 1000, 2838, 'rows', 'Showing 1–1,000 of 2,838 rows'],
    [500, 0, 420, 'rows', 'None of 420 rows from 501 on'],
  ];
  for (const [offset, shown, total, noun, want] of cases) assert.equal(cutText(offset, shown, total, noun), want);
});
