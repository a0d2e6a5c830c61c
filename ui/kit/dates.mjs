// Dates as the routes and the ledger write them: MM/DD/YYYY.

export const pad2 = (n) => String(n).padStart(2, '0');
export function today(d = new Date()) {
  return `${pad2(d.getMonth() + 1)}/${pad2(d.getDate())}/${d.getFullYear()}`;
}

// A date typed as MM/DD/YYYY (zeros and the century may be left out) or YYYY-MM-DD, and with
// `month` also MM/YYYY or YYYY-MM, in the MM/DD/YYYY or MM/YYYY form the routes compare;
// null when it is no real date.
export function routeDate(text, { month = false } = {}) {
  const s = String(text ?? '').trim();
  const day = (y, m, d) => {
    const t = new Date(y, m - 1, d);
    return t.getFullYear() === y && t.getMonth() === m - 1 && t.getDate() === d ? `${pad2(m)}/${pad2(d)}/${y}` : null;
  };
  const ym = (y, m) => (m >= 1 && m <= 12 ? `${pad2(m)}/${y}` : null);
  let m;
  if ((m = s.match(/^(\d{1,2})\/(\d{1,2})\/(\d{2}|\d{4})$/))) return day(+(m[3].length === 2 ? '20' + m[3] : m[3]), +m[1], +m[2]);
  if ((m = s.match(/^(\d{4})-(\d{1,2})-(\d{1,2})$/))) return day(+m[1], +m[2], +m[3]);
  if (!month) return null;
  if ((m = s.match(/^(\d{1,2})\/(\d{2}|\d{4})$/))) return ym(m[2].length === 2 ? '20' + m[2] : m[2], +m[1]);
  if ((m = s.match(/^(\d{4})-(\d{1,2})$/))) return ym(m[1], +m[2]);
  return null;
}

// How a date field asks to be typed.
export const dateHint = (kind) => (kind === 'month' ? 'MM/DD/YYYY, YYYY-MM-DD, MM/YYYY or YYYY-MM' : 'MM/DD/YYYY or YYYY-MM-DD');
