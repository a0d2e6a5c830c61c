// A posting sent again under its Idempotency-Key answers the first reply and posts once.
#include "common/clock.hpp"
#include "invoicing/fixture.hpp"

#include <fmt/format.h>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace kv::test::invoicing {
namespace {

// Builds the store schema and stocks BLADE-1 with 10 on hand; each kSale takes 2, so one posted
// sale leaves 8 and four leave 2.
void seed_part(TestDb& db) {
  takeover_schema(db);
  db.exec("INSERT INTO parts (part_number, quantity_on_hand) VALUES ('BLADE-1', 10)");
}

// The key is matched against these exact bytes, so a copy with one trailing space counts as a
// different request. The empty customer_id is still a postable sale.
const std::string kSale =
    R"({"customer_id": "", "total_amount": 40, "items": [{"part_number": "BLADE-1", "qty": 2,
        "unit_price": 20, "line_total": 40}]})";
// Also a valid sale, of one blade for 20; sent under a key already used for kSale, it must be
// refused with 422.
const std::string kOtherSale =
    R"({"customer_id": "", "total_amount": 20, "items": [{"part_number": "BLADE-1", "qty": 1,
        "unit_price": 20, "line_total": 20}]})";

HttpResponse post(TestServer& s, const std::string& body, const std::string& key) {
  return s.post("/api/invoice/psi", body, {{"Idempotency-Key", key}});
}

// Counts only SAL- rows and returns the count as text, so the tests compare it with strings such
// as "1".
std::string invoices(TestServer& s) {
  return text(s.db(), "SELECT COUNT(*) FROM sales_history WHERE sale_id LIKE 'SAL-%'");
}

// Reads the stock as a number, so a REAL value like "8.0" still equals 8.
double on_hand(TestServer& s) {
  return num(s.db(), "SELECT quantity_on_hand FROM parts WHERE part_number = 'BLADE-1'");
}

// The replay must not use up an invoice number: next_invoice_number stays at 5002 after two keyed
// sends of the same sale.
TEST(InvoiceIdempotency, ReplayAnswersTheFirstReplyAndPostsOnce) {
  TestServer s(seeded(seed_part));
  const HttpResponse first = post(s, kSale, "sale-1");
  ASSERT_EQ(first.status, 200) << first.body;
  EXPECT_EQ(first.body, "{\"invoice_id\":\"5001\",\"success\":true}\n");

  const HttpResponse again = post(s, kSale, "sale-1");
  EXPECT_EQ(again.status, first.status);
  EXPECT_EQ(again.body, first.body);
  EXPECT_EQ(again.header("Content-Type"), "application/json");
  EXPECT_EQ(invoices(s), "1");
  EXPECT_EQ(on_hand(s), 8);
  EXPECT_EQ(text(s.db(), "SELECT value FROM system_config WHERE key = 'next_invoice_number'"),
            "5002");

  // Another key, or none, posts as before.
  EXPECT_EQ(post(s, kSale, "sale-2").body, "{\"invoice_id\":\"5002\",\"success\":true}\n");
  // Two unkeyed posts take 5003 and 5004; with 5001 and 5002 that makes four sales, so stock falls
  // from 10 to 10 - 4*2 = 2.
  EXPECT_EQ(s.post("/api/invoice/psi", kSale).body, "{\"invoice_id\":\"5003\",\"success\":true}\n");
  EXPECT_EQ(s.post("/api/invoice/psi", kSale).body, "{\"invoice_id\":\"5004\",\"success\":true}\n");
  EXPECT_EQ(on_hand(s), 2);
  // A held invoice is kept under its key alike.
  const std::string held = R"({"status": "STORED", "items": []})";
  // A STORED posting with no items is also kept under its key, and its replay adds no second held
  // row.
  const HttpResponse stored = post(s, held, "hold-1");
  ASSERT_EQ(stored.status, 200);
  EXPECT_EQ(post(s, held, "hold-1").body, stored.body);
  EXPECT_EQ(text(s.db(), "SELECT COUNT(*) FROM sales_history WHERE status = 'STORED'"), "1");
}

// After the first sale under "k", each differing body is refused and changes neither the sale
// count nor the stock.
TEST(InvoiceIdempotency, SameKeyWithAnotherBodyIsRefusedAndWritesNothing) {
  TestServer s(seeded(seed_part));
  ASSERT_EQ(post(s, kSale, "k").status, 200);
  // The same sale written with other blanks is another body: the key names bytes.
  for (const std::string& body : {kOtherSale, kSale + " "}) {
    const HttpResponse r = post(s, body, "k");
    EXPECT_EQ(r.status, 422);
    EXPECT_EQ(r.body, "{\"error\": \"Idempotency-Key reused with a different request\"}\n");
  }
  EXPECT_EQ(invoices(s), "1");
  EXPECT_EQ(on_hand(s), 8);
}

TEST(InvoiceIdempotency, KeysOutOfBoundsAreRefusedAndRefusalsKeepNoKey) {
  TestServer s(seeded(seed_part));
  struct Case {
    std::string key;
    int status;
  };
  // The limit is 128 bytes: 128 letters pass and 129 fail. Empty keys, keys with a space or tab,
  // and non-ASCII bytes are refused; a UUID-style key passes.
  const Case cases[] = {
      {std::string(128, 'a'), 200},
      {std::string(129, 'a'), 400},
      {"", 400},
      {"two words", 400},
      {"tab\there", 400},
      {"caf\xc3\xa9", 400},
      {"9f1c2a4e-7b3d-4e8a-b1c5-0d6e2f3a4b5c", 200},
  };
  int posted = 0;
  for (const Case& c : cases) {
    const HttpResponse r = post(s, kSale, c.key);
    EXPECT_EQ(r.status, c.status) << c.key << ": " << r.body;
    if (c.status == 400) {
      EXPECT_EQ(r.body, "{\"error\": \"Invalid Idempotency-Key\"}\n");
    }
    // The bool adds 1 for each accepted case, so posted ends at 2: the 128-letter key and the
    // UUID.
    posted += c.status == 200;
  }
  EXPECT_EQ(invoices(s), std::to_string(posted));

  // A refused body writes nothing and keeps no key, so the corrected sale may use it.
  EXPECT_EQ(post(s, "{not json", "retry").status, 400);
  // The malformed body under "retry" got 400 and no key was stored, so the valid sale under the
  // same key posts normally.
  EXPECT_EQ(post(s, kSale, "retry").status, 200);
  EXPECT_EQ(invoices(s), std::to_string(posted + 1));
}

// Both servers share one TempDir root, so the second server opens the store the first one wrote,
// key table included.
TEST(InvoiceIdempotency, KeyOutlivesARestart) {
  TempDir root;
  std::string first;
  {
    TestServerOptions options = seeded(seed_part);
    options.root = root.path();
    TestServer s(options);
    first = post(s, kSale, "before-restart").body;
    ASSERT_EQ(first, "{\"invoice_id\":\"5001\",\"success\":true}\n");
  }
  // No seeding here, so the second server finds only the first server's store and its saved key.
  TestServerOptions options;
  options.root = root.path();
  TestServer s(options);
  EXPECT_EQ(post(s, kSale, "before-restart").body, first);
  EXPECT_EQ(post(s, kOtherSale, "before-restart").status, 422);
  EXPECT_EQ(invoices(s), "1");
  EXPECT_EQ(on_hand(s), 8);
}

// Eight threads race with one key. Every reply must be 5001, with exactly one sale, one item line
// and 2 blades taken.
TEST(InvoiceIdempotency, ConcurrentRequestsWithOneKeyPostOnce) {
  TestServer s(seeded(seed_part));
  constexpr int kClients = 8;
  std::vector<HttpResponse> replies(kClients);
  std::vector<std::thread> threads;
  for (int i = 0; i < kClients; ++i)
    threads.emplace_back([&, i] { replies[i] = post(s, kSale, "same-click"); });
  for (auto& t : threads) t.join();
  for (const HttpResponse& r : replies) {
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "{\"invoice_id\":\"5001\",\"success\":true}\n");
  }
  EXPECT_EQ(invoices(s), "1");
  EXPECT_EQ(text(s.db(), "SELECT COUNT(*) FROM sales_items"), "1");
  EXPECT_EQ(on_hand(s), 8);
}

// Copies the 'today' row under two new keys with created_at set back in time: 24h+2min for day-old
// and 23h for hours-old. Only day-old is past the one-day cut.
TEST(InvoiceIdempotency, KeysOlderThanADayAreDroppedByTheNextKeyedPosting) {
  TestServer s(seeded(seed_part));
  ASSERT_EQ(post(s, kSale, "today").status, 200);
  const std::int64_t now = unix_seconds(std::chrono::system_clock::now());
  for (const auto& [key, age] : {std::pair{"day-old", 24 * 3600 + 120}, {"hours-old", 23 * 3600}})
    s.db().exec(fmt::format(
        "INSERT INTO kv_idempotency_keys (route, key, request_hash, status, content_type, body, "
        "created_at) SELECT route, '{}', request_hash, status, content_type, body, {} "
        "FROM kv_idempotency_keys WHERE key = 'today'",
        key, now - age));
  // An unkeyed posting leaves the table alone.
  ASSERT_EQ(s.post("/api/invoice/psi", kSale).status, 200);
  // The unkeyed post above left all three rows in place: today, day-old and hours-old.
  EXPECT_EQ(text(s.db(), "SELECT COUNT(*) FROM kv_idempotency_keys"), "3");
  ASSERT_EQ(post(s, kOtherSale, "next").status, 200);
  EXPECT_EQ(text(s.db(),
                 "SELECT group_concat(key, ' ') FROM (SELECT key FROM "
                 "kv_idempotency_keys ORDER BY key)"),
            "hours-old next today");
  // The kept one still answers.
  EXPECT_EQ(post(s, kSale, "hours-old").body, "{\"invoice_id\":\"5001\",\"success\":true}\n");
}

}  // namespace
}  // namespace kv::test::invoicing
