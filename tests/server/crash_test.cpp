// The server killed (SIGKILL) while returns and voids are under way, then started again
// over the same database: every acknowledged return and void is there whole, and none is
// there by halves (stock, the account, the links and the drawer agree with the ledger).
#include "support/http_client.hpp"
#include "support/ledger.hpp"
#include "support/replies.hpp"
#include "support/server_process.hpp"
#include "support/test_server.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <random>
#include <thread>

namespace kv::test {
namespace {

using namespace std::chrono_literals;

constexpr int kInvoices = 60;
constexpr int kRounds = 5;

// Sale k (5001 + k) is voided when k is even, else one of its two units comes back to the
// account.
struct Acknowledged {
  std::mutex lock;
  std::vector<int> voids;
  std::vector<int> returns;
};

std::string number(int k) {
  return std::to_string(5001 + k);
}

// Returns and voids from sale `next` on until the server goes; the sale after the last one
// tried.
int work(int port, int next, Acknowledged& acked) {
  HttpConnection c(port);
  for (; next < kInvoices; ++next) {
    if (next % 2 == 0) {
      auto r = c.try_request("POST", "/api/invoice/void",
                             R"({"invoice_number":")" + number(next) + R"(","reason":"TEST"})");
      if (!r) return next + 1;
      if (r->status == 200) {
        std::lock_guard g(acked.lock);
        acked.voids.push_back(next);
      }
      continue;
    }
    auto lines = c.try_request("GET", "/api/returns/lines?invoice=" + number(next));
    if (!lines) return next;
    const auto item = parse(*lines).as_array().at(0).at("item_id");
    auto r = c.try_request(
        "POST", "/api/returns",
        fmt::format(
            R"({{"invoice_number":"{}","refund_method":"ACCOUNT","lines":[{{"item_id":{},"qty":1}}]}})",
            number(next), jnum(item)));
    if (!r) return next + 1;
    if (r->status == 200) {
      std::lock_guard g(acked.lock);
      acked.returns.push_back(next);
    }
  }
  return next;
}

std::string one(TestDb& db, const std::string& sql) {
  return db.scalar(sql).value_or("<NULL>");
}

void expect_whole(TestDb& db, const Acknowledged& acked) {
  for (int k : acked.voids) {
    EXPECT_EQ(
        one(db, "SELECT status FROM sales_history WHERE invoice_number = '" + number(k) + "'"),
        "VOID");
  }
  for (int k : acked.returns) {
    EXPECT_EQ(
        one(db, "SELECT COUNT(*) FROM kv_return_lines WHERE original_number = '" + number(k) + "'"),
        "1");
  }
  // Stock and the account follow the standing entries exactly.
  EXPECT_EQ(one(db,
                "SELECT 1000 - (SELECT SUM(i.quantity) FROM sales_items i JOIN sales_history h "
                "ON h.sale_id = i.sale_id WHERE h.status != 'VOID') = quantity_on_hand FROM parts"),
            "1");
  EXPECT_EQ(one(db,
                "SELECT ABS((SELECT SUM(final_total) FROM sales_history WHERE status != 'VOID' "
                "AND sale_type = '2') - account_balance) < 0.001 FROM customers"),
            "1");
  // Each void has its reason, each return its link and its refund, and nothing else is there.
  EXPECT_EQ(one(db, "SELECT COUNT(*) FROM sales_history WHERE status = 'VOID'"),
            one(db, "SELECT COUNT(*) FROM kv_voids"));
  EXPECT_EQ(one(db,
                "SELECT COUNT(*) FROM sales_history h WHERE final_total < 0 AND "
                "(SELECT COUNT(*) FROM kv_return_lines r WHERE r.return_number = "
                "h.invoice_number) = 1 AND (SELECT COUNT(*) FROM kv_money m WHERE m.document "
                "= h.invoice_number AND m.kind = 'REFUND') = 1"),
            one(db, "SELECT COUNT(*) FROM kv_return_lines"));
  EXPECT_EQ(one(db, "SELECT COUNT(*) FROM sales_history WHERE final_total < 0"),
            one(db, "SELECT COUNT(*) FROM kv_return_lines"));
}

TEST(Crash, KilledDuringReturnsAndVoidsLosesNothingAndHalvesNothing) {
  TempDir dir;
  const std::string root = dir.path() + "/root";
  std::filesystem::create_directories(root + "/PRM");
  {
    TestDb db(root + "/PRM/KELVANE.db");
    takeover_schema(db);
    db.exec(
        "INSERT INTO parts (part_number, description, quantity_on_hand) VALUES ('P1', 'BELT', "
        "1000); INSERT INTO customers (customer_id, name) VALUES ('C1', 'ANN');");
  }
  {
    ServerProcess first(root);
    HttpConnection c(first.port());
    for (int k = 0; k < kInvoices; ++k)
      ASSERT_EQ(c.request("POST", "/api/invoice/psi",
                          R"({"customer_id":"C1","sale_type":"2","subtotal":20,"total_amount":20,
                             "items":[{"part_number":"P1","qty":2,"unit_price":10,"line_total":20}]})")
                    .status,
                200);
  }

  Acknowledged acked;
  std::mt19937 random(20261218);
  int next = 0;
  for (int round = 0; round < kRounds && next < kInvoices; ++round) {
    ServerProcess server(root);
    int reached = next;
    std::thread worker([&] { reached = work(server.port(), next, acked); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50 + random() % 400));
    server.kill9();
    worker.join();
    next = reached;
    TestDb db(root + "/PRM/KELVANE.db");
    SCOPED_TRACE(fmt::format("round {}, up to sale {}", round, next));
    expect_whole(db, acked);
  }
  std::printf("acknowledged %zu voids and %zu returns over %d kills\n", acked.voids.size(),
              acked.returns.size(), kRounds);
  EXPECT_GT(acked.voids.size() + acked.returns.size(), 0u);
}

}  // namespace
}  // namespace kv::test
