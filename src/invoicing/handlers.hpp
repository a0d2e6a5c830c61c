#pragma once
// Counter invoicing: posting and storing invoices, the stored-invoice search, the invoice
// journal, and the daily and summary sales reports.
#include "http/response.hpp"
#include "ledger/carried.hpp"

namespace kv::invoicing {

// /api/invoice/psi (handlers_invoice.cpp)
http::Response handlePostInvoicePSI(const http::Request& req);
// /api/invoice/stored (handlers_stored.cpp)
http::Response handleStoredInvoicesSearch(const http::Request& req);
// /api/journal/search, /api/journal/details (handlers_journal.cpp)
http::Response handleJournalSearch(const http::Request& req);
http::Response handleJournalDetails(const http::Request& req);
// /api/invoice/void, /api/invoice/voids (handlers_void.cpp)
http::Response handleVoidInvoice(const http::Request& req);
http::Response handleVoidsSearch(const http::Request& req);
// /api/returns, /api/returns/lines (handlers_returns.cpp)
http::Response handleReturn(const http::Request& req);
http::Response handleReturnableLines(const http::Request& req);
// /api/reports/daily, /api/reports/parts, /api/reports/summary (handlers_reports.cpp)
// Reads the report year's whole ledger; `whole` turns false when a figure could not be
// read, so the reply is not kept for reuse (http::ReplyCache).
// The year's sums are kept in `year` and carried forward over the entries added since.
struct YearSums {
  ledger::CarriedSums totals;
  ledger::CarriedSums retail_and_cost;
};
http::Response handleDailyReport(const http::Request& req, bool& whole, YearSums& year);
http::Response handleDailyPartsReport(const http::Request& req);
http::Response handleSummaryReport(const http::Request& req);
// /api/journal/clerks: {invoice number: clerk id} for the comma-separated ?invoices= (at
// most 1000) whose clerk is recorded (handlers_clerks.cpp).
http::Response handleInvoiceClerks(const http::Request& req);
// /api/reports/clerks: the period of ?date= (as the daily reports read it) by clerk.
http::Response handleClerkSalesReport(const http::Request& req);
// /api/drawer (X report), /api/drawer/close (Z close), /api/drawer/closes (a stored
// close), /api/reports/tenders (a day's money by tender) (handlers_drawer.cpp)
http::Response handleDrawer(const http::Request& req);
http::Response handleDrawerClose(const http::Request& req);
http::Response handleDrawerCloses(const http::Request& req);
http::Response handleTendersReport(const http::Request& req);
// /api/invoice/tenders: how a posted invoice was paid (its money rows), for its printout.
http::Response handleInvoiceTenders(const http::Request& req);
// The daily cash and summary replies when every query fails: all figures 0. Also the
// reply to a request that waited too long for a scan thread.
http::Response daily_report_failed(const http::Request& req);
http::Response summary_report_failed(const http::Request& req);

}  // namespace kv::invoicing
