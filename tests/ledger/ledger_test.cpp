/*
 * Exercises the ledger module against a fresh temporary database migrated by ledger::migrate. It
 * covers sale ids and clock-based stored numbers, how the next posted invoice number is chosen
 * from the config counter or the highest posted number, writing and deleting entries and
 * maintenance entries, the SQL fragments that select revenue headers and part lines, and the
 * search for a free clock number. The fixture's add_header writes bare headers so a test can shape
 * the ledger row by row. The tests that do not use the fixture call only functions that need no
 * database.
 */
#include "ledger/ledger.hpp"

#include "ledger/schema.hpp"
#include "support/temp_db.hpp"

#include <gtest/gtest.h>

#include <set>

namespace kv::ledger {
namespace {

using store::Lease;
using store::One;
using store::Params;
using store::Statement;

// Each test gets its own migrated database; SetUp runs the migration before any test body takes a
// lease.
class LedgerTest : public test::TempDb {
 protected:
  void SetUp() override {
    TempDb::SetUp();
    Lease l = db_->acquire();
    ledger::migrate(l, std::nullopt);
  }
  // Writes a header with just an id, number and status. Passing std::monostate stores NULL, which
  // the filter tests rely on.
  void add_header(Lease& l, const std::string& sale_id, const store::Param& number,
                  const store::Param& status = std::string("COMPLETED")) {
    run(l, "INSERT INTO sales_history (sale_id, invoice_number, status) VALUES (?, ?, ?)",
        {sale_id, number, status});
  }
};

TEST(LedgerIds, SaleIdsAndStoredNumbers) {
  std::string a = make_sale_id(kSale);
  std::string b = make_sale_id(kSale);
  // A sale id is "SAL-" followed by 19 digits, and a later id compares higher as a number.
  ASSERT_EQ(a.rfind("SAL-", 0), 0u);
  EXPECT_EQ(a.size(), 4u + 19u);
  EXPECT_LT(std::stoll(a.substr(4)), std::stoll(b.substr(4)));
  EXPECT_EQ(make_sale_id(kPoDelete).rfind("DEL-PO-", 0), 0u);

  struct Case {
    std::int64_t secs;
    const char* want;
  } cases[] = {
      {1700000042, "S-00042"}, {1700012345, "S-12345"}, {1800000003, "S-00003"},
      {1799999999, "S-99999"}, {100000, "S-00000"},     {7, "S-00007"},
  };
  // A stored number is "S-" and the last five digits of the seconds, zero-padded: 1700012345 gives
  // S-12345, 100000 gives S-00000 and 7 gives S-00007.
  for (const Case& c : cases) EXPECT_EQ(stored_number(c.secs), c.want) << c.secs;
}

TEST_F(LedgerTest, NextPostedNumberFromTheCounter) {
  struct Case {
    store::Param counter;
    std::int64_t want;
  } cases[] = {
      {std::string("INV-5123"), 5123},
      {std::string("5123"), 5123},
      {std::string(" 5200 \n"), 5200},
      {std::string("abc"), 5001},
      {std::string("12abc"), 12},
      // Out of the series, or held by the ledger: one above the highest posted number.
      {std::string("-5"), 7001},
      {std::string("0"), 7001},
      {std::string("7000"), 7001},
      {std::string("1000000000"), 7001},
      {std::string("INV-INV-9"), 5001},
      {std::string("99999999999999999999"), 5001},
      {std::int64_t{6000}, 6000},
  };
  Lease l = db_->acquire();
  // Ignored while the counter names a number of the series that no row holds.
  add_header(l, "SAL-1", std::string("7000"));
  // Each case replaces the whole counter row while the ledger keeps only the 7000 header.
  for (const Case& c : cases) {
    run(l, "DELETE FROM system_config");
    run(l, "INSERT INTO system_config (key, value) VALUES ('next_invoice_number', ?)", {c.counter});
    // value_or(-1) turns a missing value into -1, which matches no expected number.
    EXPECT_EQ(next_posted_number(l).value.value_or(-1), c.want);
  }
}

TEST_F(LedgerTest, NextPostedNumberFromTheLedger) {
  Lease l = db_->acquire();
  EXPECT_EQ(next_posted_number(l).value.value_or(-1), 5001);  // empty ledger, no counter
  // A ledger of maintenance entries alone (a part created before the first sale) is no
  // reason to start the series at 1.
  add_header(l, "MNT-0", std::string("MAINT"));
  EXPECT_EQ(next_posted_number(l).value.value_or(-1), 5001);
  // A takeover ledger's own low numbers carry on.
  add_header(l, "SAL-0", std::string("1200"));
  // With 1200 as the only posted number, the series carries on at 1201 rather than 5001.
  EXPECT_EQ(next_posted_number(l).value.value_or(-1), 1201);
  run(l, "DELETE FROM sales_history");

  for (int n = 5001; n <= 5010; ++n) add_header(l, "SAL-" + std::to_string(n), std::to_string(n));
  add_header(l, "STR-1", std::string("S-99999"), std::string("STORED"));
  add_header(l, "WEB-1", std::string("W-9000"), std::string("PENDING"));
  add_header(l, "MNT-1", std::string("MAINT"));
  add_header(l, "RCV-1", std::string("RCV-77"));
  add_header(l, "YTD-2024", std::string("YTD-INIT"));
  // 5011 shows that the S-, W-, MAINT, RCV- and YTD-INIT headers count for nothing; only 5001 to
  // 5010 do.
  EXPECT_EQ(next_posted_number(l).value.value_or(-1), 5011);

  // An empty or NULL counter counts as missing.
  run(l, "INSERT INTO system_config (key, value) VALUES ('next_invoice_number', '  ')");
  EXPECT_EQ(next_posted_number(l).value.value_or(-1), 5011);
  run(l, "UPDATE system_config SET value = NULL");
  EXPECT_EQ(next_posted_number(l).value.value_or(-1), 5011);

  add_header(l, "SAL-X", std::string("INV-5020"));
  // A posted number with the INV- prefix counts by its digits: 5020 gives 5021.
  EXPECT_EQ(next_posted_number(l).value.value_or(-1), 5021);
}

TEST_F(LedgerTest, SetNextPostedNumberRewritesTheCounter) {
  Lease l = db_->acquire();
  run(l, "INSERT INTO system_config (key, value) VALUES ('next_invoice_number', 'INV-5123')");
  // The prefixed counter is rewritten as plain digits and stored as text.
  set_next_posted_number(l, 5124);
  EXPECT_EQ(scalar(l, "SELECT value FROM system_config WHERE key = 'next_invoice_number'"), "5124");
  EXPECT_EQ(scalar(l, "SELECT typeof(value) FROM system_config"), "text");
  set_next_posted_number(l, 5125);
  // A second write updates the same row instead of adding one.
  EXPECT_EQ(scalar(l, "SELECT COUNT(*) || ':' || MAX(value) FROM system_config"), "1:5125");
  EXPECT_EQ(next_posted_number(l).value.value_or(-1), 5125);
}

TEST_F(LedgerTest, MaintenanceEntries) {
  Lease l = db_->acquire();
  // With an empty clerk, no kv_entry_clerks row is written for CST-1.
  write_maintenance_entry(l, "", "CST-1", "03/05/2024", "CUSTOMER PROFILE CREATED");
  write_maintenance_entry(l, "JO", "MNT-2", "03/05/2024", "PART INITIAL CREATION",
                          MaintenanceLine{"P-100", "INITIAL ACQUISITION ENTRY", 4, 12.5});
  // Only a named clerk is recorded, beside the ledger's own rows.
  EXPECT_EQ(scalar(l, "SELECT GROUP_CONCAT(sale_id || '|' || clerk_id) FROM kv_entry_clerks"),
            "MNT-2|JO");
  // A maintenance header's number is always MAINT, its customer column holds the description, and
  // its total is 0.
  EXPECT_EQ(
      scalar(l,
             "SELECT GROUP_CONCAT(sale_id || '|' || invoice_number || '|' || sale_date || '|' "
             "|| customer_id || '|' || final_total || '|' || status, ';') FROM sales_history"),
      "CST-1|MAINT|03/05/2024|CUSTOMER PROFILE CREATED|0.0|COMPLETED;"
      "MNT-2|MAINT|03/05/2024|PART INITIAL CREATION|0.0|COMPLETED");
  // The line keeps quantity 4 and price 12.5, but its total is 0.
  EXPECT_EQ(scalar(l,
                   "SELECT GROUP_CONCAT(sale_id || '|' || part_number || '|' || description || '|' "
                   "|| quantity || '|' || sell_price || '|' || line_total) FROM sales_items"),
            "MNT-2|P-100|INITIAL ACQUISITION ENTRY|4.0|12.5|0.0");
}

// Each kind fills the header columns it always has; the rest keep their defaults, which
// a taken-over database may declare differently.
TEST_F(LedgerTest, EachKindOfEntryWritesItsOwnColumns) {
  Lease l = db_->acquire();
  const struct {
    EntryKind kind;
    const char* header;
  } cases[] = {
      {EntryKind::Sale, "ST|M|X|W|T|1.0|2.0|3.0|4.0|5.0"},
      {EntryKind::Stored, "ST|M|X|W|T|1.0|2.0|3.0|4.0|5.0"},
      {EntryKind::WebOrder, "ST|-|-|-|T|1.0|0.0|0.0|4.0|5.0"},
      {EntryKind::Opening, "ST|-|-|-|-|1.0|2.0|3.0|4.0|5.0"},
      {EntryKind::Receipt, "COMPLETED|-|-|-|-|0.0|0.0|0.0|0.0|5.0"},
      {EntryKind::Maintenance, "COMPLETED|-|-|-|-|0.0|0.0|0.0|0.0|5.0"},
  };
  for (const auto& c : cases) {
    const std::string id = "E-" + std::to_string(int(c.kind));
    SCOPED_TRACE(id);
    const Entry e{.kind = c.kind,
                  .sale_id = id,
                  .invoice_number = "N" + id,
                  .sale_date = "01/02/2025",
                  .customer_id = "C1",
                  .final_total = 5,
                  .tax_amount = 4,
                  .status = "ST",
                  .make = "M",
                  .model = "X",
                  .work_desc = "W",
                  .sale_type = "T",
                  .subtotal = 1,
                  .labor_charges = 2,
                  .delivery_charges = 3,
                  .lines = {{"P1", "ONE", 2, 1.5, 3}, {"P2", "TWO", 1, 4, 4}}};
    ASSERT_TRUE(write_entry(l, e));
    EXPECT_EQ(scalar(l,
                     "SELECT IFNULL(status, '-') || '|' || IFNULL(make, '-') || '|' || "
                     "IFNULL(model, '-') || '|' || IFNULL(work_desc, '-') || '|' || "
                     "IFNULL(sale_type, '-') || '|' || subtotal || '|' || labor_charges || '|' || "
                     "delivery_charges || '|' || tax_amount || '|' || final_total FROM "
                     "sales_history WHERE sale_id = ? AND invoice_number = ? AND sale_date = "
                     "'01/02/2025' AND customer_id = 'C1'",
                     {id, "N" + id}),
              c.header);
    // Lines are written the same way for every kind.
    EXPECT_EQ(scalar(l,
                     "SELECT GROUP_CONCAT(part_number || ' ' || description || ' ' || quantity || "
                     "' ' || sell_price || ' ' || line_total, ';') FROM sales_items WHERE "
                     "sale_id = ?",
                     {id}),
              "P1 ONE 2.0 1.5 3.0;P2 TWO 1.0 4.0 4.0");
  }
  // By invoice number every entry under it goes, lines first; by id only the one.
  ASSERT_TRUE(write_entry(l, {.kind = EntryKind::Stored,
                              .sale_id = "E-9",
                              .invoice_number = "NE-0",
                              .lines = {{"P3", "", 1, 1, 1}},
                              .clerk_id = "JO"}));
  EXPECT_EQ(scalar(l, "SELECT clerk_id FROM kv_entry_clerks WHERE sale_id = 'E-9'"), "JO");
  ASSERT_TRUE(delete_entries(l, "NE-0"));
  EXPECT_EQ(scalar(l, "SELECT COUNT(*) FROM kv_entry_clerks"), "0");  // its clerk row went too
  ASSERT_TRUE(delete_entry(l, "E-1"));
  EXPECT_EQ(scalar(l,
                   "SELECT GROUP_CONCAT(sale_id) FROM (SELECT sale_id FROM sales_history "
                   "ORDER BY sale_id)"),
            "E-2,E-3,E-4,E-5");
  EXPECT_EQ(scalar(l, "SELECT COUNT(*) FROM sales_items WHERE sale_id IN ('E-0', 'E-1', 'E-9')"),
            "0");
}

TEST(RevenueFilter, FragmentTexts) {
  // The default uses alias h with every option on. Turning all three options off leaves only the
  // three number exclusions.
  EXPECT_EQ(revenue_filter(),
            "h.invoice_number != 'MAINT' AND h.invoice_number NOT LIKE 'S-%' AND h.invoice_number "
            "NOT LIKE 'RCV-%' AND h.status != 'STORED' AND h.invoice_number != 'YTD-INIT' AND "
            "h.status IS NOT 'VOID'");
  EXPECT_EQ(revenue_filter("sh", {.held_status = false, .opening = false, .void_status = false}),
            "sh.invoice_number != 'MAINT' AND sh.invoice_number NOT LIKE 'S-%' AND "
            "sh.invoice_number NOT LIKE 'RCV-%'");
  EXPECT_EQ(parts_lines_filter(), "i.part_number NOT IN ('SYS:LABOR', 'SYS:DELIVERY')");
}

TEST_F(LedgerTest, RevenueFilterVariantsSelectTheRightRows) {
  Lease l = db_->acquire();
  struct Row {
    const char* id;
    store::Param number;
    store::Param status;
  } rows[] = {
      {"posted", std::string("5001"), std::string("COMPLETED")},
      {"web_pending", std::string("W-5001"), std::string("PENDING")},
      {"web_cancelled", std::string("W-5002"), std::string("CANCELLED")},
      {"maint_lower", std::string("maint"), std::string("COMPLETED")},
      {"maint", std::string("MAINT"), std::string("COMPLETED")},
      {"rcv_lower", std::string("rcv-12"), std::string("COMPLETED")},
      {"stored_number", std::string("s-123"), std::string("COMPLETED")},
      {"stored_status", std::string("5002"), std::string("STORED")},
      {"opening", std::string("YTD-INIT"), std::string("COMPLETED")},
      {"null_number", std::monostate{}, std::string("COMPLETED")},
      {"null_status", std::string("5003"), std::monostate{}},
      {"voided", std::string("5004"), std::string("VOID")},
  };
  for (const Row& r : rows) add_header(l, r.id, r.number, r.status);

  auto selected = [&](const std::string& filter) {
    std::set<std::string> ids;
    store::Cursor c = l.query("SELECT sale_id FROM sales_history h WHERE " + filter);
    while (c.next()) ids.insert(*c.row().text(0));
    EXPECT_TRUE(c.ok()) << c.error();
    return ids;
  };
  using Ids = std::set<std::string>;
  // Only "maint" in lower case passes, because != is case-sensitive while LIKE ignores ASCII case
  // and drops rcv-12 and s-123. NULL makes the != tests unknown, which drops null_number, and
  // drops null_status under the STORED check.
  EXPECT_EQ(selected(revenue_filter()),
            (Ids{"posted", "web_pending", "web_cancelled", "maint_lower"}));
  EXPECT_EQ(selected(revenue_filter("h", {.opening = false})),
            (Ids{"posted", "web_pending", "web_cancelled", "maint_lower", "opening"}));
  // With the held check off, NULL status passes, because the VOID check uses IS NOT.
  EXPECT_EQ(selected(revenue_filter("h", {.held_status = false})),
            (Ids{"posted", "web_pending", "web_cancelled", "maint_lower", "stored_status",
                 "null_status"}));
  EXPECT_EQ(selected(revenue_filter("h", {.held_status = false, .opening = false})),
            (Ids{"posted", "web_pending", "web_cancelled", "maint_lower", "stored_status",
                 "opening", "null_status"}));
  // The journal lists voided invoices.
  EXPECT_EQ(selected(revenue_filter("h", {.void_status = false})),
            (Ids{"posted", "web_pending", "web_cancelled", "maint_lower", "voided"}));
}

TEST_F(LedgerTest, PartsLinesFilterLeavesChargesOut) {
  Lease l = db_->acquire();
  run(l,
      "INSERT INTO sales_items (sale_id, part_number) VALUES ('A', 'P1'), ('A', 'SYS:LABOR'), "
      "('A', 'SYS:DELIVERY'), ('A', 'SYS:YTD-PARTS')");
  // Only the labor and delivery pseudo-parts are left out; other SYS: names such as SYS:YTD-PARTS
  // stay.
  EXPECT_EQ(scalar(l, "SELECT GROUP_CONCAT(part_number) FROM sales_items i WHERE " +
                          parts_lines_filter()),
            "P1,SYS:YTD-PARTS");
}

// A number is free when the lookup finds no row; the search wraps at 100000 and hands out
// nothing when a lookup fails or every number is taken.
TEST_F(LedgerTest, FreeClockNumberStepsPastTakenNumbers) {
  Lease l = db_->acquire();
  add_header(l, "A", std::string("S-00042"));
  add_header(l, "B", std::string("S-00043"));
  add_header(l, "C", std::string("S-99999"));
  // The unary + turns the capture-less lambda into a plain function pointer.
  const auto ledger_row = +[](const std::string& number) {
    return Statement{"SELECT 1 FROM sales_history WHERE invoice_number = ?", {number}};
  };
  struct Case {
    std::int64_t now;
    std::optional<std::string> want;
  } cases[] = {
      {1700000041, "S-00041"},
      {1700000042, "S-00044"},
      {1799999999, "S-00000"},
  };
  for (const Case& c : cases) {
    const One<std::string> got = free_clock_number(l, kStoredNumber, c.now, ledger_row);
    EXPECT_EQ(got.value, c.want) << c.now;
    EXPECT_EQ(got.error, "") << c.now;
  }

  const One<std::string> failed = free_clock_number(
      l, "PD-", 7, +[](const std::string&) {
        return Statement{"SELECT 1 FROM no_such_table", {}};
      });
  EXPECT_FALSE(failed.value);
  EXPECT_NE(failed.error, "");
  // SELECT 1 finds a row for every number, so all are taken. The result has no value, as on
  // failure, but its error is empty.
  const One<std::string> full = free_clock_number(
      l, "PD-", 7, +[](const std::string&) {
        return Statement{"SELECT 1", {}};
      });
  EXPECT_FALSE(full.value);
  EXPECT_EQ(full.error, "");
}

}  // namespace
}  // namespace kv::ledger
