#pragma once
// Sums over the ledger carried forward while entries are only added. A sale, a receipt or
// a web order appends its header and lines; the sums of a statement taken before it go on
// from where its walk stopped, adding the new rows in the order the whole walk would
// reach them, so the same additions in the same order give the very same doubles. Any
// other change (a row updated or deleted, a part's number, cost or type changed, a part
// added or removed, another file restored) has the sums taken afresh.
#include "store/db.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kv::ledger {

// Bumped by triggers on every change but an added ledger row, by whatever process makes it.
inline constexpr std::string_view kLedgerRewrites = "kv_ledger_rewrites";

// Creates the counter and its triggers when missing (start-up).
void ensure_rewrite_counter(store::Lease& conn);

// Where the ledger stood: its last header and line (rowid and sale_id) and the rewrite
// count. Read inside the same read transaction as the figures it stands for.
struct LedgerMark {
  std::int64_t header = 0;
  std::string header_sale;
  std::int64_t line = 0;
  std::string line_sale;
  std::int64_t rewrites = 0;
  bool operator==(const LedgerMark&) const = default;
};
std::optional<LedgerMark> ledger_mark(store::Lease& conn);

// Holds a read transaction on `conn` for its lifetime, so a mark and the figures read
// after it see one state of the file.
class ReadSnapshot {
 public:
  explicit ReadSnapshot(store::Lease& conn);
  ReadSnapshot(const ReadSnapshot&) = delete;
  ReadSnapshot& operator=(const ReadSnapshot&) = delete;
  ~ReadSnapshot();
  bool ok() const { return ok_; }

 private:
  store::Lease& conn_;
  bool ok_ = false;
};

// One statement of one row of sums (SUM or TOTAL over ledger rows), kept with its mark.
class CarriedSums {
 public:
  // Builds the statement that goes on from `kept` (the sums at `from`) over the rows added
  // since, or nullopt when those rows do not all come after the kept ones in the whole
  // walk's order.
  using Carry = std::function<std::optional<store::Statement>(
      store::Lease& conn, const LedgerMark& from, const store::Params& kept)>;

  // The sums of `whole` at `mark` (taken inside the caller's ReadSnapshot). `walk` names
  // the plan steps whose order `carry` follows: when the planner walks otherwise, the sums
  // are never carried. nullopt when the statement fails.
  std::optional<store::Params> get(store::Lease& conn, const LedgerMark& mark,
                                   const store::Statement& whole,
                                   const std::vector<std::string>& walk, const Carry& carry);

 private:
  struct Kept {
    std::weak_ptr<store::Database> handle;
    LedgerMark mark;
    store::Params sums;
  };
  // Statements held at most (one per report date asked for); all go when it is reached.
  static constexpr std::size_t kMaxKept = 16;
  std::mutex mu_;
  std::map<std::string, Kept> kept_;  // by statement text and arguments
};

}  // namespace kv::ledger
