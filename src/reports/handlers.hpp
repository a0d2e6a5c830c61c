#pragma once
// Financial statements and analysis reports: the sales totals by account, the DFS report,
// the financial summary, the customer sales ranking, stock ageing and fast movers.
#include "http/response.hpp"

#include <cstdint>
#include <string_view>

namespace kv::reports {

// /api/fin-totals, /api/dfs-report, /api/financial-report (handlers_financial.cpp). Each
// reads the year's whole ledger; `whole` turns false when a figure could not be read, so
// the reply is not kept for reuse (http::ReplyCache).
http::Response handleFinTotals(const http::Request& req, bool& whole);
http::Response handleDFSReport(const http::Request& req, bool& whole);
http::Response handleFinancialReport(const http::Request& req, bool& whole);
// The three's reply when a query fails: 500 "DATABASE QUERY FAILED". Also the reply to a
// request that waited too long for a scan thread.
http::Response financial_query_failed(const http::Request& req);
// /api/reports/csr, /api/reports/psa, /api/reports/fmp (handlers_reports.cpp)
http::Response handleCSRReport(const http::Request& req);
http::Response handlePSAReport(const http::Request& req);
http::Response handleFMPReport(const http::Request& req);

// Months between a part's last sale (MM/DD/YYYY, day ignored) and the current month;
// 999 for "NEVER", 0 for a text that is not such a date or a date not in the past.
std::int64_t months_without_sale(std::string_view last_sale, std::int64_t year, std::int64_t month);

}  // namespace kv::reports
