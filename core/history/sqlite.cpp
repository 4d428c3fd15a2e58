#include "core/history/sqlite.h"

#include <sqlite3.h>

#include <cstdlib>
#include <cstring>
#include <utility>

namespace qlm_core::history::sqlite {

namespace {

// Write-ahead log writes gathered into one system call per run of frames.
//
// The library writes each log frame as two calls, a 24-byte frame header and then the
// page, so a batch that dirties a thousand pages costs two thousand writes. This layer
// over the default file system keeps consecutive header-and-page pairs of a log file in a
// buffer and writes them at once: after the page of a commit frame (a header whose "size
// after commit" field, bytes 4 to 7, is not zero) before that write returns, so a
// transaction is in the file before the library publishes it; before any other operation
// on the file; and whenever the buffer fills. Every other write (the log header, rewrites
// in place, any other shape) goes straight through after the buffer, so the file sees
// the same bytes in the same order.
constexpr int kFrameHeader = 24;
// The default file system cuts one write at 128 KiB; a run stays below that.
constexpr std::size_t kBufferBytes = 120 << 10;
constexpr const char* kVfsName = "tarvik-log";

struct LogFile {
  sqlite3_file base;
  sqlite3_file* real;
  char* buffer;
  std::size_t used;
  sqlite3_int64 start;
  bool after_header;  // the last buffered write was a frame header
  bool commit;        // and it marked a commit frame
};

// The library's own file follows this one in the memory it hands out; it needs 8-byte
// alignment.
static_assert(sizeof(LogFile) % 8 == 0);

sqlite3_vfs* real_vfs(sqlite3_vfs* vfs) {
  return static_cast<sqlite3_vfs*>(vfs->pAppData);
}

LogFile* log_of(sqlite3_file* f) {
  return reinterpret_cast<LogFile*>(f);
}

int flush(LogFile* f) {
  f->after_header = false;
  f->commit = false;
  if (f->used == 0) return SQLITE_OK;
  const int amount = static_cast<int>(f->used);
  f->used = 0;
  return f->real->pMethods->xWrite(f->real, f->buffer, amount, f->start);
}

int log_close(sqlite3_file* file) {
  LogFile* f = log_of(file);
  const int rc = flush(f);
  std::free(f->buffer);
  f->buffer = nullptr;
  const int closed = f->real->pMethods->xClose(f->real);
  return rc != SQLITE_OK ? rc : closed;
}

int log_read(sqlite3_file* file, void* out, int amount, sqlite3_int64 offset) {
  LogFile* f = log_of(file);
  if (int rc = flush(f); rc != SQLITE_OK) return rc;
  return f->real->pMethods->xRead(f->real, out, amount, offset);
}

int log_write(sqlite3_file* file, const void* data, int amount, sqlite3_int64 offset) {
  LogFile* f = log_of(file);
  const auto size = static_cast<std::size_t>(amount);
  const bool follows = f->used > 0 && offset == f->start + static_cast<sqlite3_int64>(f->used);
  const bool header = amount == kFrameHeader && !f->after_header;
  const bool page = f->after_header && follows && amount > kFrameHeader;
  if (!header && !page) {
    if (int rc = flush(f); rc != SQLITE_OK) return rc;
    return f->real->pMethods->xWrite(f->real, data, amount, offset);
  }
  // A header starts a new run unless it continues this one with room left.
  if (header && (!follows || f->used + size > kBufferBytes)) {
    if (int rc = flush(f); rc != SQLITE_OK) return rc;
  }
  if (f->used + size > kBufferBytes) {
    // A page larger than the room left: everything goes out in order now.
    if (int rc = flush(f); rc != SQLITE_OK) return rc;
    return f->real->pMethods->xWrite(f->real, data, amount, offset);
  }
  if (f->used == 0) f->start = offset;
  std::memcpy(f->buffer + f->used, data, size);
  f->used += size;
  if (header) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    f->after_header = true;
    f->commit = (bytes[4] | bytes[5] | bytes[6] | bytes[7]) != 0;
    return SQLITE_OK;
  }
  f->after_header = false;
  if (f->commit) return flush(f);
  return SQLITE_OK;
}

int log_truncate(sqlite3_file* file, sqlite3_int64 size) {
  LogFile* f = log_of(file);
  if (int rc = flush(f); rc != SQLITE_OK) return rc;
  return f->real->pMethods->xTruncate(f->real, size);
}

int log_sync(sqlite3_file* file, int flags) {
  LogFile* f = log_of(file);
  if (int rc = flush(f); rc != SQLITE_OK) return rc;
  return f->real->pMethods->xSync(f->real, flags);
}

int log_file_size(sqlite3_file* file, sqlite3_int64* size) {
  LogFile* f = log_of(file);
  if (int rc = flush(f); rc != SQLITE_OK) return rc;
  return f->real->pMethods->xFileSize(f->real, size);
}

int log_lock(sqlite3_file* file, int level) {
  LogFile* f = log_of(file);
  if (int rc = flush(f); rc != SQLITE_OK) return rc;
  return f->real->pMethods->xLock(f->real, level);
}

int log_unlock(sqlite3_file* file, int level) {
  LogFile* f = log_of(file);
  if (int rc = flush(f); rc != SQLITE_OK) return rc;
  return f->real->pMethods->xUnlock(f->real, level);
}

int log_check_reserved(sqlite3_file* file, int* out) {
  LogFile* f = log_of(file);
  return f->real->pMethods->xCheckReservedLock(f->real, out);
}

int log_file_control(sqlite3_file* file, int op, void* arg) {
  LogFile* f = log_of(file);
  if (int rc = flush(f); rc != SQLITE_OK) return rc;
  return f->real->pMethods->xFileControl(f->real, op, arg);
}

int log_sector_size(sqlite3_file* file) {
  LogFile* f = log_of(file);
  return f->real->pMethods->xSectorSize(f->real);
}

int log_device(sqlite3_file* file) {
  LogFile* f = log_of(file);
  return f->real->pMethods->xDeviceCharacteristics(f->real);
}

const sqlite3_io_methods kLogMethods = {1,
                                        log_close,
                                        log_read,
                                        log_write,
                                        log_truncate,
                                        log_sync,
                                        log_file_size,
                                        log_lock,
                                        log_unlock,
                                        log_check_reserved,
                                        log_file_control,
                                        log_sector_size,
                                        log_device,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr};

int vfs_open(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* file, int flags,
             int* out_flags) {
  sqlite3_vfs* real = real_vfs(vfs);
  if ((flags & SQLITE_OPEN_WAL) == 0) return real->xOpen(real, name, file, flags, out_flags);
  LogFile* f = log_of(file);
  f->base.pMethods = nullptr;
  f->real = reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(file) + sizeof(LogFile));
  f->buffer = static_cast<char*>(std::malloc(kBufferBytes));
  f->used = 0;
  f->start = 0;
  f->after_header = false;
  f->commit = false;
  if (!f->buffer) return SQLITE_NOMEM;
  const int rc = real->xOpen(real, name, f->real, flags, out_flags);
  if (rc != SQLITE_OK) {
    std::free(f->buffer);
    f->buffer = nullptr;
    return rc;
  }
  f->base.pMethods = &kLogMethods;
  return SQLITE_OK;
}

int vfs_delete(sqlite3_vfs* v, const char* n, int s) {
  return real_vfs(v)->xDelete(real_vfs(v), n, s);
}
int vfs_access(sqlite3_vfs* v, const char* n, int f, int* o) {
  return real_vfs(v)->xAccess(real_vfs(v), n, f, o);
}
int vfs_full_path(sqlite3_vfs* v, const char* n, int size, char* o) {
  return real_vfs(v)->xFullPathname(real_vfs(v), n, size, o);
}
void* vfs_dl_open(sqlite3_vfs* v, const char* n) {
  return real_vfs(v)->xDlOpen(real_vfs(v), n);
}
void vfs_dl_error(sqlite3_vfs* v, int n, char* o) {
  real_vfs(v)->xDlError(real_vfs(v), n, o);
}
void (*vfs_dl_sym(sqlite3_vfs* v, void* h, const char* n))(void) {
  return real_vfs(v)->xDlSym(real_vfs(v), h, n);
}
void vfs_dl_close(sqlite3_vfs* v, void* h) {
  real_vfs(v)->xDlClose(real_vfs(v), h);
}
int vfs_randomness(sqlite3_vfs* v, int n, char* o) {
  return real_vfs(v)->xRandomness(real_vfs(v), n, o);
}
int vfs_sleep(sqlite3_vfs* v, int us) {
  return real_vfs(v)->xSleep(real_vfs(v), us);
}
int vfs_current_time(sqlite3_vfs* v, double* o) {
  return real_vfs(v)->xCurrentTime(real_vfs(v), o);
}
int vfs_last_error(sqlite3_vfs* v, int n, char* o) {
  return real_vfs(v)->xGetLastError(real_vfs(v), n, o);
}
int vfs_current_time64(sqlite3_vfs* v, sqlite3_int64* o) {
  return real_vfs(v)->xCurrentTimeInt64(real_vfs(v), o);
}

// The layer's name once it is registered, or null to open with the default one.
const char* log_vfs() {
  static sqlite3_vfs vfs;
  static const char* name = [] {
    sqlite3_vfs* real = sqlite3_vfs_find(nullptr);
    if (!real || real->iVersion < 2 || !real->xCurrentTimeInt64) return (const char*)nullptr;
    vfs = sqlite3_vfs{};
    vfs.iVersion = 2;
    vfs.szOsFile = static_cast<int>(sizeof(LogFile)) + real->szOsFile;
    vfs.mxPathname = real->mxPathname;
    vfs.zName = kVfsName;
    vfs.pAppData = real;
    vfs.xOpen = vfs_open;
    vfs.xDelete = vfs_delete;
    vfs.xAccess = vfs_access;
    vfs.xFullPathname = vfs_full_path;
    vfs.xDlOpen = vfs_dl_open;
    vfs.xDlError = vfs_dl_error;
    vfs.xDlSym = vfs_dl_sym;
    vfs.xDlClose = vfs_dl_close;
    vfs.xRandomness = vfs_randomness;
    vfs.xSleep = vfs_sleep;
    vfs.xCurrentTime = vfs_current_time;
    vfs.xGetLastError = vfs_last_error;
    vfs.xCurrentTimeInt64 = vfs_current_time64;
    return sqlite3_vfs_register(&vfs, 0) == SQLITE_OK ? kVfsName : (const char*)nullptr;
  }();
  return name;
}

}  // namespace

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
  // Only a connection that writes has a log to gather.
  int rc = sqlite3_open_v2(path.c_str(), &db, mode, flags.read_only ? nullptr : log_vfs());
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
