#pragma once
// The store's own Database over a file in a fresh temporary directory, removed after the
// test. Header-only: the store's unit tests link no test support library.
#include "store/db.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace kv::test {

class TempDb : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    db_ = store::Database::open(path_, error);
    ASSERT_TRUE(db_);
    ASSERT_TRUE(db_->ping(error)) << error;
  }
  void TearDown() override {
    if (db_) db_->close();
    db_.reset();
  }

  // Runs a statement that must succeed.
  void run(store::Lease& l, const std::string& sql, const store::Params& params = {}) {
    store::ExecResult r = l.exec(sql, params);
    ASSERT_TRUE(r.ok) << sql << ": " << r.error;
  }
  // The first column of the first row as text ("NULL" for a null, "" for no row).
  std::string scalar(store::Lease& l, const std::string& sql, const store::Params& params = {}) {
    store::Cursor c = l.query(sql, params);
    if (!c.next()) return c.ok() ? "" : "ERROR: " + c.error();
    return c.row().is_null(0) ? "NULL" : c.row().text(0).value_or("?");
  }

  TempDir temp_;
  const std::string dir_ = temp_.path();
  const std::string path_ = dir_ + "/test.db";
  std::shared_ptr<store::Database> db_;
};

}  // namespace kv::test
