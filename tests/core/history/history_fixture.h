/*
 * Shared fixture for the history tests. SetUp makes a folder with a random name, open() creates or
 * reopens the store in it, and TearDown removes everything. The SQL helpers work on the store's
 * own connection, so a test must call open() before using them.
 */
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "core/history/history.h"
#include "core/history/schema.h"

namespace history_test {

// A fresh history file in its own temporary folder.
class HistoryTest : public ::testing::Test {
 protected:
  static constexpr std::int64_t kNow = 1700000000;

  void SetUp() override {
    std::random_device rd;
    dir_ = std::filesystem::temp_directory_path() /
           ("tarvik-history-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(dir_);
    path_ = (dir_ / "history.sqlite").string();
  }
  void TearDown() override {
    // The database has to be closed before its folder is removed.
    store_.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  // The returned reference is valid until the next open() or store_.reset(), which destroys the
  // store behind it.
  qlm_core::history::History& open(std::int64_t now = kNow) {
    auto h = qlm_core::history::History::open(path_, now);
    EXPECT_TRUE(h.ok()) << (h.ok() ? "" : h.error().text());
    store_ = std::make_unique<qlm_core::history::History>(std::move(*h));
    return *store_;
  }

  // Runs a query returning one integer on the store's connection.
  std::int64_t scalar(const std::string& sql) {
    auto stmt = store_->database().prepare(sql);
    EXPECT_TRUE(stmt.ok());
    auto row = stmt->step();
    EXPECT_TRUE(row.ok() && *row) << sql;
    return stmt->int64(0);
  }

  std::string text_of(const std::string& sql) {
    auto stmt = store_->database().prepare(sql);
    EXPECT_TRUE(stmt.ok());
    auto row = stmt->step();
    EXPECT_TRUE(row.ok() && *row) << sql;
    return stmt->text(0);
  }

  // ASSERT leaves only this helper; the calling test carries on after a failure.
  void exec(const std::string& sql) {
    auto r = store_->database().exec(sql);
    ASSERT_TRUE(r.ok()) << r.error().text();
  }

  std::filesystem::path dir_;
  std::string path_;
  std::unique_ptr<qlm_core::history::History> store_;
};

}  // namespace history_test
