// Searching the index: the phrase query, the word query with its literal-match lead, folding of
// near-duplicate chunks and the snippets a hit shows.
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <unordered_map>
#include <utility>

#include "base/error.hpp"
#include "base/util.hpp"
#include "base/util_json.hpp"
#include "model/canonical.hpp"
#include "search/index.hpp"

namespace kestle::index {
namespace {

namespace fs = std::filesystem;
using canonical::detail::next_char;

// Matched against the lower-cased word, so every entry is lower case; words under three bytes are
// cut before this list is consulted.
constexpr std::array<std::string_view, 30> kStopWords = {
    "the", "of", "a",  "an", "and", "from", "to",  "in", "on",   "for", "with", "what", "that",  "is",   "was",
    "it",  "as", "by", "at", "her", "his",  "she", "he", "they", "do",  "i",    "have", "about", "down", "my"};

constexpr std::size_t kShingleWords = 5;
constexpr double kFoldOverlap = 0.75;
constexpr double kLiteralLead = 2.0;
constexpr std::size_t kSnippetChars = 240;

// bm25 is lower for better matches, so ascending order puts the best first; the snippet is taken
// from column 0, text, with empty highlight markers and at most 32 tokens.
constexpr const char* kQuerySql =
    "SELECT text, doc, tab, kind, first_para, para_count, bm25(chunks), source_key,\n"
    "snippet(chunks, 0, '', '', '\u2026', 32)\n"
    "FROM chunks WHERE chunks MATCH ?1 ORDER BY bm25(chunks) LIMIT ?2";

// The runs of letters and digits of a text, in order.
std::vector<std::string_view> alphanumeric_runs(std::string_view text) {
  // start holds the byte offset of the open run or npos; a run reaching the end of the text is
  // pushed after the loop, e.g. "ab, c1" gives "ab" and "c1".
  std::vector<std::string_view> out;
  std::size_t start = std::string_view::npos;
  for (std::size_t at = 0; at < text.size();) {
    const auto [c, next] = next_char(text, at);
    const bool word = util::is_alphanumeric(c);
    if (word && start == std::string_view::npos) start = at;
    if (!word && start != std::string_view::npos) {
      out.push_back(text.substr(start, at - start));
      start = std::string_view::npos;
    }
    at = next;
  }
  if (start != std::string_view::npos) out.push_back(text.substr(start));
  return out;
}

std::string join_words(std::span<const std::string_view> words, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0) out += sep;
    out += words[i];
  }
  return out;
}

// One search's pass over a freshly refreshed index.
std::vector<SearchHit> candidates(sqlite::Db& db, std::string_view trimmed, std::int64_t rows) {
  std::vector<SearchHit> hits = query(db, quote_phrase(trimmed), rows);
  if (!hits.empty()) return hits;

  std::vector<std::string> words;
  Terms terms{trimmed};
  while (auto term = next_term(terms)) words.push_back(std::move(*term));
  if (words.empty()) return {};
  std::string match;
  // Joins the quoted words with OR, e.g. the words cats and sleep give "cats" OR "sleep".
  for (const std::string& q : quote_terms(words)) match += (match.empty() ? "" : " OR ") + q;
  hits = query(db, match, rows);

  // The lead goes to chunks holding the whole trimmed query, lower-cased, as a substring; sorting
  // again lets those rise above better bm25 ranks.
  const std::string needle = util::lower_case(trimmed);
  for (SearchHit& h : hits) {
    if (util::str_contains(util::lower_case(h.text), needle)) h.score += kLiteralLead;
  }
  sort_hits(hits);
  return hits;
}

}  // namespace

std::int64_t row_limit(std::size_t limit) {
  const std::uint64_t n = static_cast<std::uint64_t>(limit);
  // Saturates rather than overflowing: limit 3 gives 12, raised to 20, and limit 10 gives 40;
  // beyond max/4 it is the largest unsigned value, which the signed cast turns into -1.
  const std::uint64_t four =
      n > std::numeric_limits<std::uint64_t>::max() / 4 ? std::numeric_limits<std::uint64_t>::max() : n * 4;
  return static_cast<std::int64_t>(std::max<std::uint64_t>(four, 20));
}

std::string quote_phrase(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    // Doubling each quote byte is enough because a quote byte never occurs inside a multi-byte
    // UTF-8 character; e.g. say "hi" becomes "say ""hi""".
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

std::vector<std::string> quote_terms(std::span<const std::string> words) {
  std::vector<std::string> out;
  out.reserve(words.size());
  for (const std::string& w : words) out.push_back(quote_phrase(w));
  return out;
}

std::optional<std::string> next_term(Terms& terms) {
  std::string_view& s = terms.rest;
  while (!s.empty()) {
    std::size_t at = 0;
    while (at < s.size()) {
      const auto [c, next] = next_char(s, at);
      if (util::is_alphanumeric(c)) break;
      at = next;
    }
    std::size_t end = at;
    while (end < s.size()) {
      const auto [c, next] = next_char(s, end);
      if (!util::is_alphanumeric(c)) break;
      end = next;
    }
    // The piece runs from the first letter or digit to the next character that is neither, and the
    // cursor moves past it; an empty piece means only separators were left.
    const std::string_view piece = s.substr(at, end - at);
    s.remove_prefix(end);
    if (piece.empty()) continue;
    std::string word = util::lower_case(piece);
    // Length counts bytes after lower-casing; e.g. "The cat's whiskers" yields cat, then whiskers,
    // dropping the stop word the and the short s.
    if (word.size() < 3 || std::find(kStopWords.begin(), kStopWords.end(), word) != kStopWords.end()) continue;
    return word;
  }
  return std::nullopt;
}

void sort_hits(std::vector<SearchHit>& hits) {
  // NaN is given the lowest place, so the comparison stays a strict weak order.
  auto key = [](double s) { return std::isnan(s) ? -std::numeric_limits<double>::infinity() : s; };
  // Stable, so hits with equal scores keep the rank order the query returned them in.
  std::stable_sort(hits.begin(), hits.end(),
                   [&](const SearchHit& a, const SearchHit& b) { return key(a.score) > key(b.score); });
}

std::vector<SearchHit> fold_hits(std::vector<SearchHit> candidates) {
  // The shingles are never made as texts: words become numbers once per search, a shingle is
  // its run of word numbers, and shingles become numbers too. Each kept hit is listed under every
  // shingle it holds, so a candidate's shared counts against all kept hits come from one walk over
  // its own shingles. A shingle is nearly always held by at most one kept hit, so the first holder
  // sits in a flat list and only further ones go to a map.
  struct Run {
    // Unused places stay 0, which no word number takes.
    std::array<std::uint32_t, kShingleWords> words{};
    bool operator==(const Run&) const = default;
  };
  struct RunHash {
    std::size_t operator()(const Run& r) const noexcept {
      std::uint64_t h = 1469598103934665603ull;
      // Mixes each of the five word numbers in turn, so the same words in another order hash
      // differently.
      for (std::uint32_t w : r.words) h = (h ^ w) * 1099511628211ull;
      return static_cast<std::size_t>(h);
    }
  };
  constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
  // The lowered texts outlive the word numbers' keys, which point into them.
  std::vector<std::string> lowered;
  // Reserving for every candidate means the vector never reallocates; a reallocation would move
  // short strings whose characters sit inside the string object, leaving word_ids' keys dangling.
  lowered.reserve(candidates.size());
  std::unordered_map<std::string_view, std::uint32_t> word_ids;
  std::unordered_map<Run, std::uint32_t, RunHash> run_ids;
  std::vector<std::uint32_t> first_holder;                             // shingle id -> kept hit, or kNone
  std::unordered_multimap<std::uint32_t, std::uint32_t> more_holders;  // shingle id -> further kept hits
  std::vector<std::size_t> kept_sizes;
  std::vector<SearchHit> kept;
  std::vector<std::size_t> shared;
  std::vector<std::uint32_t> words;
  std::vector<std::uint32_t> mine;
  for (SearchHit& hit : candidates) {
    lowered.push_back(util::lower_case(hit.text));
    words.clear();
    for (std::string_view w : alphanumeric_runs(lowered.back())) {
      // Word numbers start at 1: 0 marks the unused places of a shorter run.
      const auto [it, added] = word_ids.try_emplace(w, static_cast<std::uint32_t>(word_ids.size() + 1));
      words.push_back(it->second);
    }
    const std::size_t n = words.size();
    // e.g. 7 words give 3 windows of 5; 2 words give one window padded with zeros; no words give
    // one all-zero window, the empty shingle.
    const std::size_t windows = n > kShingleWords - 1 ? n - (kShingleWords - 1) : 1;
    mine.clear();
    for (std::size_t start = 0; start < windows; ++start) {
      Run run;
      for (std::size_t i = 0; i < kShingleWords && start + i < n; ++i) run.words[i] = words[start + i];
      const auto [it, added] = run_ids.try_emplace(run, static_cast<std::uint32_t>(run_ids.size()));
      // Shingle ids are dense from 0, so first_holder grows in step and can be indexed by id.
      if (added) first_holder.push_back(kNone);
      mine.push_back(it->second);
    }
    // A shingle repeated within one text counts once.
    std::sort(mine.begin(), mine.end());
    mine.erase(std::unique(mine.begin(), mine.end()), mine.end());

    shared.assign(kept.size(), 0);
    for (std::uint32_t id : mine) {
      if (first_holder[id] == kNone) continue;
      ++shared[first_holder[id]];
      const auto [from, to] = more_holders.equal_range(id);
      for (auto it = from; it != to; ++it) ++shared[it->second];
    }
    std::optional<std::size_t> into;
    for (std::size_t k = 0; k < kept.size() && !into; ++k) {
      const std::size_t smaller = std::min(mine.size(), kept_sizes[k]);
      // e.g. 10 shingles against a kept hit with 8, sharing 6, gives 6 / 8 = 0.75 and folds; the
      // first kept hit reaching the threshold wins.
      const double overlap = static_cast<double>(shared[k]) / static_cast<double>(smaller == 0 ? 1 : smaller);
      if (overlap >= kFoldOverlap) into = k;
    }
    if (into) {
      kept[*into].also_in.push_back(hit.doc + " / " + hit.tab);
      continue;
    }
    const auto k = static_cast<std::uint32_t>(kept.size());
    // Registers the new kept hit under every one of its shingles so later candidates can count
    // against it.
    for (std::uint32_t id : mine) {
      if (first_holder[id] == kNone) {
        first_holder[id] = k;
      } else {
        more_holders.emplace(id, k);
      }
    }
    kept_sizes.push_back(mine.size());
    // A kept hit's also_in then lists only candidates folded into it here.
    hit.also_in.clear();
    kept.push_back(std::move(hit));
  }
  return kept;
}

std::string display_snippet(std::string_view fts_snippet, std::string_view text) {
  // A snippet of only white space falls back to the chunk text; runs of white space, newlines
  // included, then become single blanks.
  const std::string_view source = canonical::detail::trim_white(fts_snippet).empty() ? text : fts_snippet;
  const std::string collapsed = join_words(util::split_whitespace(source), " ");
  std::string out = first_chars(collapsed, kSnippetChars);
  // The ellipsis is added only when the cut dropped bytes.
  if (out.size() < collapsed.size()) out += "\u2026";
  return out;
}

std::vector<SearchHit> query(sqlite::Db& db, std::string_view match, std::int64_t rows) {
  sqlite::Statement st(db, kQuerySql);
  st.bind(1, match).bind(2, rows);
  std::vector<SearchHit> out;
  while (st.step()) {
    SearchHit h;
    h.text = st.text(0);
    h.doc = st.text(1);
    h.tab = st.text(2);
    h.kind = st.text(3);
    h.first_para = static_cast<std::uint64_t>(st.integer(4));
    h.para_count = static_cast<std::uint64_t>(st.integer(5));
    // Negated so that higher scores are better, as sort_hits expects.
    h.score = -st.real(6);
    h.source_key = st.text(7);
    h.snippet = st.text(8);
    out.push_back(std::move(h));
  }
  return out;
}

std::vector<SearchHit> search(const fs::path& project, std::string_view query_text, std::size_t limit) {
  sqlite::Db db = open(project);
  try {
    // An Error from refresh costs the file: the connection is closed before the delete, then a
    // fresh open and refresh run, and a second failure propagates.
    refresh(db, project);
  } catch (const Error&) {
    db.close();
    delete_files(project);
    db = open(project);
    refresh(db, project);
  }

  const std::string_view trimmed = canonical::detail::trim_white(query_text);
  // A blank query still refreshes the index before answering no hits.
  if (trimmed.empty()) return {};
  std::vector<SearchHit> kept = fold_hits(candidates(db, trimmed, row_limit(limit)));
  // Applied after folding, so folded duplicates do not use up the limit; a limit of 0 keeps one
  // hit.
  kept.resize(std::min(kept.size(), std::max<std::size_t>(limit, 1)));
  // Snippets are made only for hits that survive the limit.
  for (SearchHit& h : kept) h.snippet = display_snippet(h.snippet, h.text);
  return kept;
}

std::string first_chars(std::string_view text, std::size_t n) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  std::size_t end = 0;
  // U8_FWD_1 steps over one UTF-8 character without reading past the end; e.g. "héllo" with n = 2
  // gives "hé", three bytes.
  for (std::size_t count = 0; count < n && end < text.size(); ++count) U8_FWD_1(bytes, end, text.size());
  return std::string(text.substr(0, end));
}

void put_score(nlohmann::json& obj, double score) { obj["score"] = util::json_number(score); }

nlohmann::json hit_to_json(std::span<const SearchHit> hits) {
  nlohmann::json out = nlohmann::json::array();
  for (const SearchHit& h : hits) {
    nlohmann::json o = nlohmann::json::object();
    util::json_put_str(o, "doc", h.doc);
    util::json_put_str(o, "tab", h.tab);
    util::json_put_str(o, "kind", h.kind);
    util::json_put_u64(o, "first_para", h.first_para);
    util::json_put_u64(o, "para_count", h.para_count);
    util::json_put_str(o, "snippet", h.snippet);
    put_score(o, h.score);
    util::json_put_str_list(o, "also_in", h.also_in);
    util::json_put_str(o, "source_key", h.source_key);
    out.push_back(std::move(o));
  }
  return out;
}

}  // namespace kestle::index
