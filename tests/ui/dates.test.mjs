// Dates typed on the pages, in the MM/DD/YYYY form the routes compare.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { today, routeDate } from '../../ui/kit/dates.mjs';

test('today is MM/DD/YYYY with zeros', () => {
  assert.equal(today(new Date(2026, 0, 5)), '01/05/2026');
  assert.equal(today(new Date(2026, 11, 31, 23, 59)), '12/31/2026');
});

test('routeDate reads real days in either order, and months only when asked', () => {
  const cases = [
    ['12/15/2026', '12/15/2026', '12/15/2026'],
    ['1/5/2026', '01/05/2026', '01/05/2026'],
    ['1/5/26', '01/05/2026', '01/05/2026'],
    [' 2026-12-15 ', '12/15/2026', '12/15/2026'],
    ['2026-3-7', '03/07/2026', '03/07/2026'],
    ['02/29/2024', '02/29/2024', '02/29/2024'],
    ['02/29/2025', null, null],
    ['2026-02-30', null, null],
    ['13/01/2026', null, null],
    ['12/2026', null, '12/2026'],
    ['3/26', null, '03/2026'],
    ['2026-03', null, '03/2026'],
    ['13/2026', null, null],
    ['2026-00', null, null],
    ['12/15/026', null, null],
    ['', null, null],
    ['yesterday', null, null],
  ];
  for (const [text, day, month] of cases) {
    assert.equal(routeDate(text), day, `day ${JSON.stringify(text)}`);
    assert.equal(routeDate(text, { month: true }), month, `month ${JSON.stringify(text)}`);
  }
});
