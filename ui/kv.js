// The counter pages' kit, one import for every page: the modules under kit/ hold one role
// each (API calls, numbers and dates, tables, CSV, printing, charts, event streams, the
// report and record pages).
export { $, $$, el } from './kit/dom.mjs';
export { errorWords, ApiError, operatorLogin, api, apiPage, settings } from './kit/api.mjs';
export { say, guard } from './kit/status.mjs';
export { cents, money, amount, num, readAmount } from './kit/numbers.mjs';
export { today, routeDate } from './kit/dates.mjs';
export { newKey } from './kit/keys.mjs';
export { markField, selectOnFocus, enterMovesOn, formValues } from './kit/fields.mjs';
export { labelOf, table, details } from './kit/tables.mjs';
export { cutText, serverPages } from './kit/paging.mjs';
export { csvText, download, csvName } from './kit/csv.mjs';
export { setPrintSource, printSheet, reportSheet } from './kit/print.mjs';
export { barChart } from './kit/charts.mjs';
export { stream } from './kit/events.mjs';
export { frame } from './kit/frame.mjs';
export { reportPage, reportTools } from './kit/report_page.mjs';
export { clerksOf, withClerks } from './kit/clerks.mjs';
export { invoiceSheet, customerBlock, journalInvoice, printPosted, paperChoice } from './kit/invoice.mjs';
// Served by the server from its page table, so a page is added in one place.
export { PAGES } from './kit/pages.mjs';
export { recordPage } from './kit/record_page.mjs';
// Every counter page signs its clerk in and locks when left idle (the web store page does
// not load this kit): importing the kit starts it.
export { whenSignedIn } from './kit/lock.mjs';
