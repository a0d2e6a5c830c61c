// Who sold: the clerk of each invoice, read beside the ledger's own replies.
import { api } from './api.mjs';

// At most this many numbers to one request (the route takes up to 1000).
const CHUNK = 500;

// { invoice number: clerk id } of the given numbers that name their clerk.
export async function clerksOf(numbers) {
  const unique = [...new Set(numbers.filter(Boolean))];
  const found = {};
  for (let i = 0; i < unique.length; i += CHUNK) {
    Object.assign(found, await api('/api/journal/clerks', { query: { invoices: unique.slice(i, i + CHUNK).join(',') } }));
  }
  return found;
}

// The rows with `clerk` set from their invoice_number ('' when none is recorded).
export async function withClerks(rows) {
  if (!Array.isArray(rows) || !rows.length) return rows;
  const clerks = await clerksOf(rows.map((r) => r.invoice_number));
  return rows.map((r) => ({ ...r, clerk: clerks[r.invoice_number] || '' }));
}
