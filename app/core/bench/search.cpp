// The search index on a 700,000-word project: the first refresh and an unchanged one, then p50
// and p99 of the "search" request over fixed queries, next to the same MATCH statements timed by
// the sqlite3 shell (".timer on") on the same index file in the same run. The ratio of the two
// p99s is the figure to watch (target: within 2x).
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "api/api.hpp"
#include "base/heap.hpp"
#include "model/checkpoint.hpp"
#include "protocol/request.hpp"
#include "search/index.hpp"

namespace {

using namespace kestle;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// 700,000 words spread evenly over kTabs gives each tab 17,500 words.
constexpr std::size_t kWords = 700'000;
constexpr std::size_t kTabs = 40;
// Each of the 10 queries runs once per round, so the request timings and the shell script both
// hold 100 samples.
constexpr int kRounds = 10;

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// Takes v by value so sorting leaves the caller's samples in their order. The rank is rounded to
// the nearest index: with 100 samples, p = 0.99 gives 0.99 × 99 + 0.5 = 98.51, so v[98], and p =
// 0.5 gives v[50]. v must not be empty; main checks the shell's times for that before using them.
double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  const std::size_t at = std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5));
  return v[at];
}

// A fixed seed gives the same 8,000 made-up words of one to three syllables on every run.
// Different draws can build the same word, so entries may repeat.
std::vector<std::string> vocabulary() {
  const std::vector<std::string> syllables{"ka",  "lor", "en", "mi", "sta", "ve",   "un", "dre", "ho", "qui",
                                           "bel", "to",  "ar", "ne", "si",  "gram", "pe", "wy",  "os", "ter"};
  std::mt19937_64 rng(7);
  std::vector<std::string> words(8000);
  for (auto& w : words) {
    const int n = 1 + static_cast<int>(rng() % 3);
    for (int i = 0; i < n; ++i) w += syllables[rng() % syllables.size()];
  }
  return words;
}

// The project: kTabs tabs of paragraphs of 40 to 120 words, one saved state.
void make_project(const fs::path& project, const std::vector<std::string>& words) {
  // The project uses its own seed, separate from the vocabulary's, so the text is also fixed.
  std::mt19937_64 rng(11);
  std::vector<checkpoint::TabToSave> tabs;
  std::size_t left = kWords;
  for (std::size_t t = 0; t < kTabs; ++t) {
    std::size_t want = kWords / kTabs;
    std::string text;
    // Each paragraph takes the smallest of the tab's remaining quota, the project's remaining
    // words and 40 + rng() % 81, which is 40 to 120. So the last paragraph of a tab can be shorter
    // than 40 words.
    while (want > 0 && left > 0) {
      const std::size_t n = std::min<std::size_t>({want, left, 40 + rng() % 81});
      // Newlines go only between paragraphs, never before the first.
      if (!text.empty()) text += '\n';
      for (std::size_t i = 0; i < n; ++i) text += (i > 0 ? " " : "") + words[rng() % words.size()];
      text += '.';
      want -= n;
      left -= n;
    }
    tabs.push_back({"Chapter " + std::to_string(t + 1), "prose", std::move(text)});
  }
  // One saved state with default options is all the index needs to read.
  checkpoint::save(project, tabs, {});
}

// What `search` sends to SQLite for the query: the phrase, else the OR of its words.
std::string match_expression(const fs::path& project, const std::string& q) {
  // Runs the phrase first with a 20-row limit. Any hit makes the phrase the expression; no hit
  // makes it the quoted terms joined by OR. Either way the shell statement matches the same text
  // as the request.
  sqlite::Db db = index::open(project);
  const std::string phrase = index::quote_phrase(q);
  if (!index::query(db, phrase, index::row_limit(20)).empty()) return phrase;
  std::string out;
  index::Terms terms{q};
  while (auto w = index::next_term(terms)) out += (out.empty() ? "" : " OR ") + index::quote_phrase(*w);
  return out;
}

// Doubling each single quote keeps a query containing ' inside one SQL string literal.
std::string sql_literal(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + "'";
}

// Per-statement wall times in ms as the shell's timer prints them (1 ms resolution).
std::vector<double> shell_times(const fs::path& db, const fs::path& script) {
  // The shell reads the script on standard input, in batch mode.
  const std::string cmd = "sqlite3 -batch '" + db.string() + "' < '" + script.string() + "'";
  std::vector<double> out;
  FILE* p = ::popen(cmd.c_str(), "r");
  // If popen fails, the result is empty and main prints its "no timings" line.
  if (p == nullptr) return out;
  char line[512];
  while (std::fgets(line, sizeof line, p) != nullptr) {
    double real = 0;
    // Only lines that begin "Run Time: real" count. Their seconds become milliseconds, and every
    // other line is skipped.
    if (std::sscanf(line, "Run Time: real %lf", &real) == 1) out.push_back(real * 1000.0);
  }
  ::pclose(p);
  return out;
}

}  // namespace

int main() {
  kestle::util::set_up_heap();  // as the programs run requests
  // mkdtemp rewrites the XXXXXX in place, so the template must be a writable array, not a literal.
  char pattern[] = "/tmp/kestle-bench-search-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) return 1;
  const fs::path root = pattern;
  const fs::path project = root / "book";
  const std::vector<std::string> words = vocabulary();
  make_project(project, words);

  auto t = Clock::now();
  // The first call builds the index from nothing; if it fails, the program exits with 1. The
  // second call finds nothing changed, which gives the cheaper refresh.
  if (!index::prime(project)) return 1;
  std::printf("first refresh (%zu words): %.1f ms\n", kWords, ms_since(t));
  t = Clock::now();
  index::prime(project);
  std::printf("unchanged refresh:          %.1f ms\n", ms_since(t));

  // The queries mix single words, word pairs, a tab name, a phrase with words the text never uses,
  // a string that matches nothing, and a word repeated.
  const std::vector<std::string> queries{words[1],    words[2] + " " + words[3],     words[10],
                                         "Chapter 7", words[100] + " " + words[200], words[5] + " and the " + words[6],
                                         words[42],   "nothing-like-this",           words[7] + " " + words[7],
                                         words[999]};

  // Where a request's time goes: the refresh every request starts with, and the ranked query alone.
  std::vector<double> refreshes;
  std::vector<double> queries_only;
  {
    for (int round = 0; round < kRounds; ++round) {
      t = Clock::now();
      index::prime(project);
      refreshes.push_back(ms_since(t));
    }
    sqlite::Db db = index::open(project);
    for (const std::string& q : queries) {
      t = Clock::now();
      index::query(db, index::quote_phrase(q), index::row_limit(20));
      queries_only.push_back(ms_since(t));
    }
  }
  std::printf("of a request:    unchanged refresh p50 %.2f ms; phrase query alone p50 %.2f ms\n",
              percentile(refreshes, 0.5), percentile(queries_only, 0.5));

  // Each timing covers the whole dispatched request, the refresh included, so it compares directly
  // with the breakdown above.
  std::vector<double> ours;
  for (int round = 0; round < kRounds; ++round) {
    for (const std::string& q : queries) {
      t = Clock::now();
      api::dispatch(request::Search{project.string(), q, 20});
      ours.push_back(ms_since(t));
    }
  }

  const fs::path script = root / "queries.sql";
  {
    std::ofstream out(script);
    // Timer on and rows sent to /dev/null, so timing the results costs nothing. Match expressions
    // are worked out here, outside any timing.
    out << ".timer on\n.output /dev/null\n";
    std::vector<std::string> statements;
    for (const std::string& q : queries) {
      statements.push_back(
          "SELECT text, doc, tab, kind, first_para, para_count, bm25(chunks), source_key, "
          "snippet(chunks, 0, '', '', '\u2026', 32) FROM chunks WHERE chunks MATCH " +
          sql_literal(match_expression(project, q)) + " ORDER BY bm25(chunks) LIMIT 80;\n");
    }
    for (int round = 0; round < kRounds; ++round)
      for (const std::string& s : statements) out << s;
  }
  const std::vector<double> shell = shell_times(index::db_path(project), script);

  std::printf("search request   p50 %.2f ms  p99 %.2f ms  (%zu runs)\n", percentile(ours, 0.5), percentile(ours, 0.99),
              ours.size());
  if (shell.empty()) {
    std::printf("sqlite3 shell    no timings (is the sqlite3 shell installed?)\n");
  } else {
    // The shell reports whole milliseconds, so a p99 of 0 is raised to 1 ms before dividing. The
    // line above it still prints the raw value.
    const double shell_p99 = std::max(percentile(shell, 0.99), 1.0);
    std::printf("sqlite3 shell    p50 %.2f ms  p99 %.2f ms  (%zu runs, 1 ms resolution)\n", percentile(shell, 0.5),
                percentile(shell, 0.99), shell.size());
    std::printf("ratio of p99s    %.2f (target: at most 2)\n", percentile(ours, 0.99) / shell_p99);
  }
  std::error_code ec;
  // The error_code overload keeps a failed cleanup from throwing at the end.
  fs::remove_all(root, ec);
  return 0;
}
