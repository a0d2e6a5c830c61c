#pragma once
// A database file in a fresh temporary directory, removed after the test.
#include "store/db.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace kv::store::testing {

class TempDb : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/kv_store_test_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    path_ = dir_ + "/test.db";
    std::string error;
    db_ = Database::open(path_, error);
    ASSERT_TRUE(db_);
    ASSERT_TRUE(db_->ping(error)) << error;
  }
  void TearDown() override {
    if (db_) db_->close();
    db_.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  // Runs a statement that must succeed.
  void run(Lease& l, const std::string& sql, const Params& params = {}) {
    ExecResult r = l.exec(sql, params);
    ASSERT_TRUE(r.ok) << sql << ": " << r.error;
  }
  // The first column of the first row as text ("NULL" for a null, "" for no row).
  std::string scalar(Lease& l, const std::string& sql, const Params& params = {}) {
    Cursor c = l.query(sql, params);
    if (!c.next()) return c.ok() ? "" : "ERROR: " + c.error();
    return c.row().is_null(0) ? "NULL" : c.row().text(0).value_or("?");
  }

  std::string dir_;
  std::string path_;
  std::shared_ptr<Database> db_;
};

}  // namespace kv::store::testing
