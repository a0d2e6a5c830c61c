// /api/ar-balances: the accounts receivable list.
#include "customers/handlers.hpp"
#include "customers/sql.hpp"
#include "http/listing.hpp"
#include "store/db.hpp"

namespace kv::customers {

http::Response handleARBalances(const http::Request& /*req*/) {
  auto conn = store::db()->acquire();
  return http::listing(conn, sql::all_customers(), sql::read_receivable, "ARBAL QUERY ERROR");
}

}  // namespace kv::customers
