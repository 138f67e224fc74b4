/*
 * Opens, sets up and updates the project's SQLite full-text index. open makes the cache folder and
 * calls open_schema, which sets the connection's options and rebuilds the tables unless meta holds
 * schema version 1; an Error there deletes the file and its companions for one more try. refresh
 * then runs write_sources inside a BEGIN IMMEDIATE transaction, rewriting the chunks only of
 * sources whose hash differs from the recorded one and deleting those of sources that are gone.
 * prime chains open and refresh and turns any failure into false.
 */
#include "search/index.hpp"

#include <cstdlib>
#include <map>
#include <set>
#include <system_error>

#include "base/error.hpp"

namespace kestle::index {
namespace {

namespace fs = std::filesystem;

// Ten seconds in milliseconds, passed to busy_timeout so a connection waits that long for a lock
// held by another.
constexpr int kBusyTimeoutMs = 10000;

// Drops both tables and empties meta before recreating them; text, doc, tab and kind are
// searchable, while the UNINDEXED columns are only stored for reading back.
constexpr const char* kRebuild =
    "DROP TABLE IF EXISTS chunks;\n"
    "DROP TABLE IF EXISTS sources;\n"
    "DELETE FROM meta;\n"
    "CREATE VIRTUAL TABLE chunks USING fts5(\n"
    "text, doc, tab, kind,\n"
    "source_key UNINDEXED,\n"
    "first_para UNINDEXED,\n"
    "para_count UNINDEXED,\n"
    "tokenize = 'unicode61 remove_diacritics 2'\n"
    ");\n"
    "CREATE TABLE sources (source_key TEXT PRIMARY KEY, text_hash TEXT NOT NULL);";

// A signed 64-bit decimal: an optional sign, then digits only.
std::optional<std::int64_t> parse_version(std::string_view text) {
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  if (i == text.size()) return std::nullopt;
  for (std::size_t j = i; j < text.size(); ++j) {
    if (text[j] < '0' || text[j] > '9') return std::nullopt;
  }
  // errno is cleared first so a leftover ERANGE is not taken for this call's overflow; the digit
  // check above already rules out spaces, so " 1" gives nullopt while "+1" and "01" give 1.
  errno = 0;
  const std::string s(text);
  char* end = nullptr;
  const long long v = std::strtoll(s.c_str(), &end, 10);
  if (errno == ERANGE || end != s.c_str() + s.size()) return std::nullopt;
  return v;
}

bool version_is_current(sqlite::Db& db) {
  try {
    sqlite::Statement read(db, "SELECT value FROM meta WHERE key = 'schema_version'");
    // No row, or a value stored as any type other than text, counts as an outdated schema.
    if (!read.step() || read.column_type(0) != SQLITE_TEXT) return false;
    return parse_version(read.text(0)) == 1;
  } catch (const Error&) {
    return false;
  }
}

bool same_ascii_nocase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

void use_wal(sqlite::Db& db) {
  try {
    sqlite::Statement mode(db, "PRAGMA journal_mode");
    // Already in WAL mode: the switch is skipped; a failure to read the mode still falls through
    // to the attempt.
    if (mode.step() && same_ascii_nocase(mode.text(0), "wal")) return;
  } catch (const Error&) {
  }
  db.try_exec("PRAGMA journal_mode = WAL;");
}

// Steps 4 to 7 of the refresh, inside the open transaction.
void write_sources(sqlite::Db& db, const fs::path& project, const std::vector<IndexSource>& sources) {
  // Maps each recorded key to its hash; e.g. recorded tab:A→h1 and card:7→h2 against sources tab:A
  // with h1 and tab:B with h3 leaves tab:A untouched, writes tab:B's chunks and hash, and deletes
  // card:7's rows.
  std::map<std::string, std::string> recorded;
  {
    sqlite::Statement read(db, "SELECT source_key, text_hash FROM sources");
    while (read.step()) recorded[read.text(0)] = read.text(1);
  }
  sqlite::Statement drop_chunks(db, "DELETE FROM chunks WHERE source_key = ?1");
  sqlite::Statement add_chunk(db,
                              "INSERT INTO chunks (text, doc, tab, kind, source_key, first_para, para_count)\n"
                              "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
  sqlite::Statement record(db,
                           "INSERT INTO sources (source_key, text_hash) VALUES (?1, ?2)\n"
                           "ON CONFLICT(source_key) DO UPDATE SET text_hash = excluded.text_hash");
  std::set<std::string_view> present;
  for (const IndexSource& s : sources) {
    present.insert(s.source_key);
    const auto it = recorded.find(s.source_key);
    if (it != recorded.end() && it->second == s.text_hash) continue;
    // Old chunks go before the new ones are added, so a changed source never keeps rows of both
    // texts.
    drop_chunks.bind(1, s.source_key).run();
    for (const IndexChunk& c : chunk_paragraphs(source_paragraphs(project, s))) {
      add_chunk.bind(1, c.text)
          .bind(2, s.doc)
          .bind(3, s.tab)
          .bind(4, s.kind)
          .bind(5, s.source_key)
          .bind(6, static_cast<std::int64_t>(c.first_para))
          .bind(7, static_cast<std::int64_t>(c.para_count))
          .run();
    }
    record.bind(1, s.source_key).bind(2, s.text_hash).run();
  }
  sqlite::Statement drop_source(db, "DELETE FROM sources WHERE source_key = ?1");
  for (const auto& [key, hash] : recorded) {
    if (present.contains(key)) continue;
    drop_chunks.bind(1, key).run();
    drop_source.bind(1, key).run();
  }
  db.exec("COMMIT");
}

}  // namespace

fs::path db_path(const fs::path& project) { return project / ".cache" / "index.sqlite"; }

sqlite::Db open_schema(const fs::path& path) {
  sqlite::Db db(path);
  db.busy_timeout(kBusyTimeoutMs);
  use_wal(db);
  db.exec("PRAGMA synchronous = NORMAL;");
  db.exec("CREATE TABLE IF NOT EXISTS meta (key TEXT PRIMARY KEY, value TEXT NOT NULL)");
  if (version_is_current(db)) return db;
  db.exec(kRebuild);
  // The version is bound as the text "1", the only storage type version_is_current accepts.
  sqlite::Statement(db, "INSERT INTO meta (key, value) VALUES ('schema_version', ?1)").bind(1, "1").run();
  return db;
}

void delete_files(const fs::path& project) {
  const fs::path file = db_path(project);
  std::error_code ec;
  fs::remove(file, ec);
  fs::remove(fs::path(file.string() + "-wal"), ec);
  fs::remove(fs::path(file.string() + "-shm"), ec);
}

sqlite::Db open(const fs::path& project) {
  std::error_code ec;
  fs::create_directories(project / ".cache", ec);
  if (ec) throw Error::from(ec);
  // Only the first Error is swallowed; a second failure after the delete propagates to the caller.
  try {
    return open_schema(db_path(project));
  } catch (const Error&) {
  }
  delete_files(project);
  return open_schema(db_path(project));
}

void refresh(sqlite::Db& db, const fs::path& project) {
  db.exec("BEGIN IMMEDIATE");
  try {
    write_sources(db, project, project_sources(project));
  } catch (...) {
    // Rolls back only while a transaction is still open, then rethrows the original exception.
    if (!db.autocommit()) db.try_exec("ROLLBACK");
    throw;
  }
  if (!db.autocommit()) db.try_exec("ROLLBACK");
}

// Catches every exception, not only Error, so the Index request sees a plain false.
bool prime(const fs::path& project) {
  try {
    sqlite::Db db = open(project);
    refresh(db, project);
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace kestle::index
