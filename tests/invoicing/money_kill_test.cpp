// Money written while the server is killed (SIGKILL, as a power cut): every acknowledged
// sale with its tenders, payment on account and drawer close is on disk whole, and
// nothing is on disk by halves.
#include "invoicing/fixture.hpp"
#include "support/http_client.hpp"
#include "support/server_process.hpp"

#include <fmt/format.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace kv::test::invoicing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::string_view kSale =
    R"({"customer_id":"C100","sale_type":"1","total_amount":10,"cash_tendered":20,
        "tenders":[{"method":"CASH","amount":6},{"method":"ACCOUNT","amount":4}],
        "items":[{"part_number":"P1","qty":1,"unit_price":10,"line_total":10}]})";
constexpr std::string_view kPayment = R"({"customer_id":"C100","amount":1.25,"method":"CASH"})";
constexpr std::string_view kClose = R"({"counted":[{"method":"CASH","amount":3}]})";

struct Acknowledged {
  std::mutex m;
  std::set<std::string> invoices, payments, closes;
};

// Three counters posting sales, taking payments and closing the drawer until the server
// dies under them.
void counters_until_killed(ServerProcess& server, std::chrono::milliseconds after,
                           Acknowledged& acked) {
  std::vector<std::thread> counters;
  for (int c = 0; c < 3; ++c)
    counters.emplace_back([&, c] {
      HttpConnection conn(server.port());
      for (int i = 0;; ++i) {
        const bool close = c == 2 && i % 5 == 4;
        const bool payment = !close && (c + i) % 2 == 1;
        const std::string_view target = close     ? "/api/drawer/close"
                                        : payment ? "/api/payments"
                                                  : "/api/invoice/psi";
        auto r = conn.try_request("POST", target, close ? kClose : payment ? kPayment : kSale);
        if (!r) return;
        if (r->status != 200) continue;
        const auto reply = parse(*r).as_object();
        std::lock_guard lock(acked.m);
        if (close)
          acked.closes.insert(fmt::format("{}", jnum(reply.at("close_id"))));
        else if (payment)
          acked.payments.insert(jstr(reply.at("payment").at("number")));
        else
          acked.invoices.insert(jstr(reply.at("invoice_id")));
      }
    });
  std::this_thread::sleep_for(after);
  server.kill9();
  for (std::thread& t : counters) t.join();
}

std::set<std::string> column(TestDb& db, std::string_view sql) {
  std::set<std::string> out;
  for (const auto& row : db.rows(sql)) out.insert(row.at(0).value_or(""));
  return out;
}

TEST(MoneyKill, AcknowledgedWritesAreWholeAndNoneIsHalved) {
  TempDir dir;
  const std::string root = dir.path() + "/root";
  fs::create_directories(root + "/PRM");
  fs::create_directories(root + "/PRG/MANUALS");
  const std::string db_path = root + "/PRM/KELVANE.db";
  {
    TestDb db(db_path);
    takeover_schema(db);
    db.exec(
        "INSERT INTO parts (part_number, description, quantity_on_hand) VALUES "
        "('P1', 'BELT', 100000);"
        "INSERT INTO customers (customer_id, name, account_balance) VALUES ('C100', 'JANE', 0)");
  }
  Acknowledged acked;
  for (auto after : {400ms, 900ms, 1500ms}) {
    ServerProcess server(root);
    counters_until_killed(server, after, acked);
  }
  ASSERT_FALSE(acked.invoices.empty());
  ASSERT_FALSE(acked.payments.empty());

  TestDb db(db_path);
  auto includes = [](const std::set<std::string>& all, const std::set<std::string>& part) {
    return std::ranges::includes(all, part);
  };
  // Nothing acknowledged is lost.
  EXPECT_TRUE(includes(column(db, "SELECT invoice_number FROM sales_history"), acked.invoices));
  EXPECT_TRUE(includes(column(db, "SELECT number FROM kv_payments"), acked.payments));
  EXPECT_TRUE(includes(column(db, "SELECT id FROM kv_drawer_closes"), acked.closes));
  // Nothing is halved: each sale has its line, its stock and all its tenders; each money
  // row its document; each payment its money; each close its four counts; and the account
  // moved by exactly its tenders and payments.
  const char* halves[] = {
      "SELECT COUNT(*) FROM sales_history h WHERE (SELECT COUNT(*) FROM sales_items i "
      "WHERE i.sale_id = h.sale_id) <> 1",
      "SELECT COUNT(*) FROM sales_history h WHERE (SELECT IFNULL(SUM(amount_cents), 0) "
      "FROM kv_money m WHERE m.document = h.invoice_number) <> 1000",
      "SELECT COUNT(*) FROM kv_money m WHERE kind = 'SALE' AND NOT EXISTS "
      "(SELECT 1 FROM sales_history h WHERE h.invoice_number = m.document)",
      "SELECT COUNT(*) FROM kv_payments p WHERE (SELECT SUM(amount_cents) FROM kv_money m "
      "WHERE m.document = p.number AND m.kind = 'PAYMENT') IS NOT p.amount_cents",
      "SELECT COUNT(*) FROM kv_money m WHERE kind = 'PAYMENT' AND NOT EXISTS "
      "(SELECT 1 FROM kv_payments p WHERE p.number = m.document)",
      "SELECT COUNT(*) FROM kv_drawer_closes z WHERE (SELECT COUNT(*) FROM kv_drawer_counts c "
      "WHERE c.close_id = z.id) <> 4",
      "SELECT COUNT(*) FROM parts WHERE quantity_on_hand + (SELECT COUNT(*) FROM sales_items) "
      "<> 100000",
      "SELECT COUNT(*) FROM customers WHERE ROUND(account_balance * 100) <> "
      "(SELECT SUM(amount_cents) FROM kv_money WHERE method = 'ACCOUNT') - "
      "(SELECT IFNULL(SUM(amount_cents), 0) FROM kv_payments)",
  };
  for (const char* sql : halves) EXPECT_EQ(db.scalar(sql), "0") << sql;

  // And the server starts again over it, its drawer counting on from the last close.
  ServerProcess again(root);
  HttpConnection conn(again.port());
  auto x = parse(conn.get("/api/drawer")).as_object();
  EXPECT_EQ(jnum(x.at("last_money_id")),
            std::stod(db.scalar("SELECT IFNULL(MAX(id), 0) FROM kv_money").value()));
}

}  // namespace
}  // namespace kv::test::invoicing
