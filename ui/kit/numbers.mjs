// Money and numbers: rounding to the cent, showing amounts, reading what a clerk typed.

// To the cent, half a cent away from zero: 8.745 (held as 8.74499…) is 8.75, as on a till.
export const cents = (v) => {
  const n = Number(v) || 0;
  return Math.round(Math.abs(n) * 100 + 1e-7) / 100 * Math.sign(n) || 0;
};
// Two decimals without separators: input fields, CSV and anything read back by a program.
export const money = (v) => cents(v).toFixed(2);
const AMOUNT = new Intl.NumberFormat('en-US', { minimumFractionDigits: 2, maximumFractionDigits: 2 });
// Two decimals with thousands separators, for reading on screen and on paper.
export const amount = (v) => AMOUNT.format(cents(v));
export const num = (v) => {
  const n = Number(v);
  return Number.isFinite(n) ? n : 0;
};

// Reads a number typed by a clerk: an optional sign, digits (thousands commas only in their
// places) and one decimal point. Anything else is NaN, never 0; a blank field is `blank`.
export function readAmount(text, blank = 0) {
  const s = String(text ?? '').trim();
  if (s === '') return blank;
  if (!/\d/.test(s) || !/^[+-]?(\d{1,3}(,\d{3})+|\d*)(\.\d*)?$/.test(s)) return NaN;
  return Number(s.replace(/,/g, ''));
}
