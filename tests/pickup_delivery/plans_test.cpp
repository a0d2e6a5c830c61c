// The pickup and delivery statements search the kv_ indexes the server builds at start-up.
#include "pickup_delivery/sql.hpp"
#include "support/explain.hpp"
#include "support/test_server.hpp"

#include <gtest/gtest.h>

namespace kv::test {
namespace {

namespace sql = kv::pickup_delivery::sql;

TEST(PickupPlans, DuePickupsSearchTheDateIndex) {
  TestServer s;
  expect_plan(s.db(), sql::due_pickups("01/01/2026"),
              {"SEARCH pd_tickets USING INDEX kv_pd_tickets_pickup_date"}, {.never = {"SCAN"}});
}

TEST(PickupPlans, ListReadsTheListIndexWithoutSorting) {
  TestServer s;
  expect_plan(s.db(), sql::list_tickets(), {"SCAN pd_tickets USING INDEX kv_pd_tickets_newest"},
              {.never = {"TEMP B-TREE"}});
}

}  // namespace
}  // namespace kv::test
