// Money and numbers as the pages round, show and read them.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { cents, money, amount, num, readAmount } from '../../ui/kit/numbers.mjs';

test('cents rounds half a cent away from zero, as a till does', () => {
  const cases = [
    [8.745, 8.75], [-8.745, -8.75], [1.005, 1.01], [0.004, 0], [2.675, 2.68],
    ['12.345', 12.35], ['', 0], [null, 0], ['abc', 0], [-0.001, 0],
  ];
  for (const [v, want] of cases) assert.equal(cents(v), want, `cents(${JSON.stringify(v)})`);
  assert.ok(Object.is(cents(-0.001), 0), 'no negative zero');
});

test('money has two decimals and no separators; amount adds thousands separators', () => {
  const cases = [
    [1234.5, '1234.50', '1,234.50'], [-1234.567, '-1234.57', '-1,234.57'], [0, '0.00', '0.00'],
    [1234567.891, '1234567.89', '1,234,567.89'], ['x', '0.00', '0.00'], [8.745, '8.75', '8.75'],
  ];
  for (const [v, m, a] of cases) {
    assert.equal(money(v), m, `money(${v})`);
    assert.equal(amount(v), a, `amount(${v})`);
  }
});

test('num reads a finite number or 0', () => {
  for (const [v, want] of [['2.5', 2.5], [7, 7], ['x', 0], [Infinity, 0], [NaN, 0], [null, 0]]) assert.equal(num(v), want, `num(${v})`);
});

test('readAmount takes only what a clerk means as a number', () => {
  const cases = [
    ['12', 12], [' 12.50 ', 12.5], ['-5', -5], ['+.5', 0.5], ['1,234.50', 1234.5], ['1,234,567', 1234567], ['7.', 7],
    ['3.082.50', NaN], ['12,34', NaN], ['1234,567', NaN], ['.', NaN], ['-', NaN], ['abc', NaN], ['1e3', NaN], ['$5', NaN], ['5 5', NaN],
  ];
  for (const [text, want] of cases) assert.equal(readAmount(text), want, `readAmount(${JSON.stringify(text)})`);
  assert.equal(readAmount('   '), 0, 'blank is 0 by default');
  assert.ok(Number.isNaN(readAmount('', NaN)), 'blank as asked');
  assert.equal(readAmount(undefined, 6), 6);
});
