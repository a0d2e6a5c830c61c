#pragma once
// The statements of an account's statement (handlers_statement.cpp), beside their decoders.
#include "store/columns.hpp"
#include "store/db.hpp"
#include "store/row_reader.hpp"

#include <boost/describe.hpp>

#include <cstdint>
#include <string>
#include <string_view>

namespace kv::customers::sql {

// The account's name and balance today, matched on `key` (ledger::CustomerKeys::invoice,
// the key postings move the balance by); a table without account_balance owes nothing.
store::Statement account_of(std::string_view key, const store::ColumnSet& columns,
                            const std::string& id);
struct Account {
  std::string name;
  double balance = 0;
};
BOOST_DESCRIBE_STRUCT(Account, (), (name, balance))
inline constexpr auto read_account = store::read_record<Account, store::kTrimmedOrEmpty>;

// Every account whose balance is not zero, by key.
store::Statement accounts_with_balance(std::string_view key, const store::ColumnSet& columns);

// What moved the account's balance, any date: its standing charge sales (sale type "2",
// returns left out) from the ledger, its payments and account refunds from the drawer.
// Each: date (MM/DD/YYYY), kind, document, amount in cents as it moves the balance.
store::Statement balance_moves(const std::string& id);
struct BalanceMove {
  std::string date;
  std::string kind;  // CHARGE, PAYMENT or RETURN
  std::string document;
  std::int64_t cents = 0;
};
BOOST_DESCRIBE_STRUCT(BalanceMove, (), (date, kind, document, cents))
inline constexpr auto read_balance_move = store::read_record<BalanceMove, store::kTrimmedOrEmpty>;

}  // namespace kv::customers::sql
