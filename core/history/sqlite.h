#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

struct sqlite3;
struct sqlite3_stmt;

namespace qlm_core::history::sqlite {

class Database;

// One prepared statement. Parameters are 1-based like SQLite's; a bound value never
// becomes SQL text.
class Statement {
 public:
  Statement() = default;
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  Statement& bind(int index, std::int64_t value);
  Statement& bind(int index, std::optional<std::int64_t> value);
  Statement& bind(int index, std::string_view value);
  Statement& bind_null(int index);

  // Steps once: true while a row is available.
  [[nodiscard]] Result<bool> step();
  // Runs to completion and returns the number of rows changed.
  [[nodiscard]] Result<int> run();
  // Clears bindings and rewinds so a cached statement can be used again.
  void reset();

  bool is_null(int column) const;
  std::int64_t int64(int column) const;
  std::optional<std::int64_t> opt_int64(int column) const;
  std::string text(int column) const;
  bool is_integer(int column) const;
  bool is_real(int column) const;
  bool is_text(int column) const;
  double real(int column) const;

 private:
  friend class Database;
  Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
};

// A connection with a cache of prepared statements keyed by their SQL text.
class Database {
 public:
  struct OpenFlags {
    bool create = true;
    bool read_only = false;
  };

  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;
  Database(Database&& other) noexcept;
  Database& operator=(Database&& other) noexcept;
  ~Database();

  // Opens without SQLite's own connection mutex: callers serialise use with their lock. A
  // connection that may write gathers its log writes into few system calls; each commit is
  // in the file when it returns.
  static Result<Database> open(const std::string& path, OpenFlags flags);
  static Result<Database> open(const std::string& path) { return open(path, OpenFlags{}); }

  // Runs one or more statements without results (not cached).
  Result<void> exec(const std::string& sql);
  // A fresh statement (not cached).
  Result<Statement> prepare(std::string_view sql);
  // A cached statement, reset and ready; valid until the next cached() call with the same
  // text or until the connection closes.
  Result<Statement*> cached(const std::string& sql);

  // Rewinds every cached statement so none keeps a read cursor open.
  void reset_cached();

  void set_busy_timeout_ms(int ms);
  int changes() const;
  bool in_transaction() const;
  std::string error_message() const;
  sqlite3* handle() const { return db_; }

 private:
  Database() = default;
  sqlite3* db_ = nullptr;
  std::map<std::string, std::unique_ptr<Statement>, std::less<>> cache_;
};

// Rewinds the connection's cached statements when a read call ends.
struct RewindGuard {
  Database& db;
  ~RewindGuard() { db.reset_cached(); }
};

// A write transaction (the write lock taken at its start) that rolls back unless committed.
class [[nodiscard]] Transaction {
 public:
  static Result<Transaction> begin(Database& db);
  Transaction(Transaction&& other) noexcept : db_(other.db_) { other.db_ = nullptr; }
  Transaction& operator=(Transaction&&) = delete;
  Transaction(const Transaction&) = delete;
  ~Transaction();
  Result<void> commit();

 private:
  explicit Transaction(Database* db) : db_(db) {}
  Database* db_;
};

// The library's message for a failed call on this connection, as a storage error.
Error error_of(sqlite3* db);
Error error_of_code(int code);

}  // namespace qlm_core::history::sqlite
