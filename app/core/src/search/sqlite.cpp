/*
 * Wraps SQLite's C API so that each failing call becomes a kestle::Error carrying SQLite's
 * message. Db owns a connection handle and closes it once. Statement prepares against that handle
 * and keeps only the raw pointer. Statements are bound, stepped until step returns false, then
 * reset; run does the stepping and resetting for statements that return no rows.
 */
#include "search/sqlite.hpp"

#include "base/error.hpp"

namespace kestle::sqlite {
namespace {

// With a connection, its own latest message is more specific; without one, only the code's generic
// text is available.
[[noreturn]] void fail_with(sqlite3* db, int code) {
  throw Error(ErrorKind::Other, db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(code));
}

}  // namespace

Db::Db(const std::filesystem::path& path) {
  // sqlite3_open_v2 can hand back a handle even on failure, so the message is read from it before
  // close releases it.
  const int rc = sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  if (rc != SQLITE_OK) {
    const std::string message = db_ != nullptr ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
    close();
    throw Error(ErrorKind::Other, message);
  }
}

Db::~Db() { close(); }

// The current connection is closed before taking over the other's, and the source is left null, so
// only one object ever closes a handle.
Db& Db::operator=(Db&& other) noexcept {
  if (this != &other) {
    close();
    db_ = other.db_;
    other.db_ = nullptr;
  }
  return *this;
}

void Db::close() noexcept {
  // Nulling the pointer makes a second close, or the destructor after an explicit close, do
  // nothing.
  if (db_ != nullptr) sqlite3_close_v2(db_);
  db_ = nullptr;
}

void Db::exec(const char* sql) {
  const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) fail_with(db_, rc);
}

bool Db::try_exec(const char* sql) noexcept { return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

void Db::busy_timeout(int ms) {
  const int rc = sqlite3_busy_timeout(db_, ms);
  if (rc != SQLITE_OK) fail_with(db_, rc);
}

Statement::Statement(Db& db, std::string_view sql) : db_(db.handle()) {
  // The explicit length means sql need not be NUL-terminated.
  const int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr);
  if (rc != SQLITE_OK) fail_with(db_, rc);
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

void Statement::fail() const { fail_with(db_, sqlite3_errcode(db_)); }

Statement& Statement::bind(int index, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so the bound view may die before the statement
  // is stepped.
  if (sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8) != SQLITE_OK) fail();
  return *this;
}

Statement& Statement::bind(int index, std::int64_t value) {
  if (sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK) fail();
  return *this;
}

bool Statement::step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  // fail never returns, so no value is needed after it.
  fail();
}

void Statement::run() {
  while (step()) {
  }
  reset();
}

void Statement::reset() {
  sqlite3_reset(stmt_);
  // Clearing turns every parameter back to NULL, so a value left out of the next round cannot
  // reuse the previous one.
  sqlite3_clear_bindings(stmt_);
}

std::string Statement::text(int col) const {
  // A NULL column reads as an empty string. The length comes from sqlite3_column_bytes, so
  // embedded NUL bytes are kept.
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
  if (p == nullptr) return {};
  return std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col)));
}

}  // namespace kestle::sqlite
