// Listings the server cuts at a limit, walked a server page at a time, saying so.
import { el } from './dom.mjs';
import { apiPage } from './api.mjs';

const count = new Intl.NumberFormat('en-US');

// What a page of a listing shows: every row ("42 rows") or where the cut is
// ("Showing 101–200 of 420 rows").
export function cutText(offset, shown, total, noun = 'rows') {
  if (offset === 0 && shown >= total) return `${count.format(total)} ${noun}`;
  if (!shown) return `None of ${count.format(total)} ${noun} from ${count.format(offset + 1)} on`;
  return `Showing ${count.format(offset + 1)}–${count.format(offset + shown)} of ${count.format(total)} ${noun}`;
}

// Fetches the listing from `offset` (0 first), hands its rows to draw(rows, page) and fills
// `nav` with what is shown and buttons to the pages before and after. Resolves with
// { rows, total, text } of the page drawn. Each button fetches its page through `go`, which
// the caller may wrap (to report a failure).
export function serverPages(nav, { path, query = {}, method, noun = 'rows', draw, wrap = (fn) => fn() }) {
  let size = 0;
  const go = async (offset) => {
    const page = await apiPage(path, { query: { ...query, offset }, method });
    size = Math.max(size, page.rows.length);
    const text = cutText(offset, page.rows.length, page.total, noun);
    await draw(page.rows, { ...page, offset, text });
    const cut = page.total > page.rows.length;
    nav.replaceChildren(...(cut ? [
      el('button', { type: 'button', class: 'prev', disabled: offset === 0, onclick: () => wrap(() => go(Math.max(0, offset - size))) }, `◀ Previous ${count.format(size)}`),
      el('span', { class: 'cut', role: 'status', text: ` ${text} ` }),
      el('button', { type: 'button', class: 'next', disabled: offset + page.rows.length >= page.total, onclick: () => wrap(() => go(offset + size)) },
        `Next ${count.format(Math.max(0, Math.min(size, page.total - offset - page.rows.length)))} ▶`),
    ] : []));
    nav.hidden = !cut;
    return { ...page, offset, text };
  };
  return go(0);
}
