#pragma once
// A thin owner of SQLite's C handles for the search index: one connection, prepared statements
// with every value bound as a parameter (never spliced into SQL text), and errors thrown as
// kestle::Error carrying SQLite's own message.
#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kestle::sqlite {

class Statement;

// One open connection. Closed by the destructor; a connection is never shared between threads.
class Db {
 public:
  // Opens read-write, creating the file when missing; fails (ErrorKind::Other) with SQLite's
  // message.
  explicit Db(const std::filesystem::path& path);
  ~Db();
  Db(Db&& other) noexcept : db_(other.db_) { other.db_ = nullptr; }
  Db& operator=(Db&& other) noexcept;
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;

  // Runs a batch of statements that bind nothing.
  void exec(const char* sql);
  // Runs a batch and reports its failure as false instead of throwing.
  bool try_exec(const char* sql) noexcept;
  void busy_timeout(int ms);
  // False while a transaction is open.
  bool autocommit() const { return sqlite3_get_autocommit(db_) != 0; }
  // The connection's latest error text.
  std::string message() const { return sqlite3_errmsg(db_); }
  sqlite3* handle() const { return db_; }
  void close() noexcept;

 private:
  sqlite3* db_ = nullptr;
};

// One prepared statement; parameters are numbered from 1, columns from 0.
class Statement {
 public:
  Statement(Db& db, std::string_view sql);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& bind(int index, std::string_view text);
  Statement& bind(int index, std::int64_t value);
  // True while a row is ready; false once the statement is done. Errors throw.
  bool step();
  // Steps a statement that returns no rows, then resets it for the next bindings.
  void run();
  void reset();

  int column_type(int col) const { return sqlite3_column_type(stmt_, col); }
  std::string text(int col) const;
  std::int64_t integer(int col) const { return sqlite3_column_int64(stmt_, col); }
  double real(int col) const { return sqlite3_column_double(stmt_, col); }

 private:
  [[noreturn]] void fail() const;
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

}  // namespace kestle::sqlite
