#include "core/history/sqlite.h"

#include <sqlite3.h>

#include <utility>

namespace qlm_core::history::sqlite {

Error error_of(sqlite3* db) {
  return Error::storage(db ? sqlite3_errmsg(db) : "out of memory");
}

Error error_of_code(int code) {
  return Error::storage(sqlite3_errstr(code));
}

// --- Statement ---

Statement::Statement(Statement&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)), stmt_(std::exchange(other.stmt_, nullptr)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    if (stmt_) sqlite3_finalize(stmt_);
    db_ = std::exchange(other.db_, nullptr);
    stmt_ = std::exchange(other.stmt_, nullptr);
  }
  return *this;
}

Statement::~Statement() {
  if (stmt_) sqlite3_finalize(stmt_);
}

Statement& Statement::bind(int index, std::int64_t value) {
  sqlite3_bind_int64(stmt_, index, value);
  return *this;
}

Statement& Statement::bind(int index, std::optional<std::int64_t> value) {
  if (value) return bind(index, *value);
  return bind_null(index);
}

Statement& Statement::bind(int index, std::string_view value) {
  sqlite3_bind_text64(stmt_, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  return *this;
}

Statement& Statement::bind_null(int index) {
  sqlite3_bind_null(stmt_, index);
  return *this;
}

Result<bool> Statement::step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  Error e = error_of(db_);
  sqlite3_reset(stmt_);
  return e;
}

Result<int> Statement::run() {
  for (;;) {
    auto r = step();
    if (!r) return r.error();
    if (!*r) break;
  }
  return sqlite3_changes(db_);
}

void Statement::reset() {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

bool Statement::is_null(int column) const {
  return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

bool Statement::is_integer(int column) const {
  return sqlite3_column_type(stmt_, column) == SQLITE_INTEGER;
}

bool Statement::is_real(int column) const {
  return sqlite3_column_type(stmt_, column) == SQLITE_FLOAT;
}

bool Statement::is_text(int column) const {
  return sqlite3_column_type(stmt_, column) == SQLITE_TEXT;
}

double Statement::real(int column) const {
  return sqlite3_column_double(stmt_, column);
}

std::int64_t Statement::int64(int column) const {
  return sqlite3_column_int64(stmt_, column);
}

std::optional<std::int64_t> Statement::opt_int64(int column) const {
  if (is_null(column)) return std::nullopt;
  return int64(column);
}

std::string Statement::text(int column) const {
  auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  int n = sqlite3_column_bytes(stmt_, column);
  return p ? std::string(p, static_cast<std::size_t>(n)) : std::string();
}

// --- Database ---

Database::Database(Database&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)), cache_(std::move(other.cache_)) {}

Database& Database::operator=(Database&& other) noexcept {
  if (this != &other) {
    cache_.clear();
    if (db_) sqlite3_close_v2(db_);
    db_ = std::exchange(other.db_, nullptr);
    cache_ = std::move(other.cache_);
  }
  return *this;
}

Database::~Database() {
  cache_.clear();
  if (db_) sqlite3_close_v2(db_);
}

Result<Database> Database::open(const std::string& path, OpenFlags flags) {
  int mode = flags.read_only ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE;
  if (flags.create && !flags.read_only) mode |= SQLITE_OPEN_CREATE;
  mode |= SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db, mode, nullptr);
  if (rc != SQLITE_OK) {
    Error e = db ? error_of(db) : error_of_code(rc);
    sqlite3_close_v2(db);
    return e;
  }
  sqlite3_extended_result_codes(db, 0);
  Database out;
  out.db_ = db;
  return out;
}

Result<void> Database::exec(const std::string& sql) {
  char* message = nullptr;
  int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message);
  if (rc != SQLITE_OK) {
    Error e = Error::storage(message ? message : sqlite3_errstr(rc));
    sqlite3_free(message);
    return e;
  }
  return Ok{};
}

Result<Statement> Database::prepare(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
  if (rc != SQLITE_OK) return error_of(db_);
  return Statement(db_, stmt);
}

Result<Statement*> Database::cached(const std::string& sql) {
  auto it = cache_.find(sql);
  if (it == cache_.end()) {
    auto stmt = prepare(sql);
    if (!stmt) return stmt.error();
    it = cache_.emplace(sql, std::make_unique<Statement>(std::move(*stmt))).first;
  }
  it->second->reset();
  return it->second.get();
}

void Database::reset_cached() {
  for (auto& [sql, stmt] : cache_) stmt->reset();
}

void Database::set_busy_timeout_ms(int ms) {
  sqlite3_busy_timeout(db_, ms);
}

int Database::changes() const {
  return sqlite3_changes(db_);
}

bool Database::in_transaction() const {
  return sqlite3_get_autocommit(db_) == 0;
}

std::string Database::error_message() const {
  return sqlite3_errmsg(db_);
}

// --- Transaction ---

Result<Transaction> Transaction::begin(Database& db) {
  // Every transaction here writes: taking the write lock up front lets the busy timeout wait
  // out another connection, where upgrading a read would fail at once with "locked".
  auto r = db.exec("BEGIN IMMEDIATE");
  if (!r) return r.error();
  return Transaction(&db);
}

Transaction::~Transaction() {
  if (!db_) return;
  db_->reset_cached();
  if (db_->in_transaction()) (void)db_->exec("ROLLBACK");
}

Result<void> Transaction::commit() {
  db_->reset_cached();
  auto r = db_->exec("COMMIT");
  if (!r) return r;
  db_ = nullptr;
  return Ok{};
}

}  // namespace qlm_core::history::sqlite
