/*
 * Finds the passages cut from a tab over the project's saved states and shapes them into the
 * reply. find_cuts walks the states in list order and keeps the last distinct version of the tab,
 * identified by its chunk. Each newer version is handed with the previous one to compare, which
 * records the old lines that vanished in a map keyed by their normalised text. At the end, any
 * passage whose text, or a similar one, stands in the latest version is dropped, and the rest are
 * sorted. Similarity is the Dice coefficient over three-word shingles of normalised lines.
 */
#include "writing/darlings.hpp"

#include <algorithm>
#include <map>
#include <utility>

#include "base/util.hpp"
#include "base/util_json.hpp"
#include "model/canonical.hpp"
#include "model/checkpoint.hpp"

namespace kestle::darlings {
namespace {

namespace fs = std::filesystem;

// For example, shingle sets of sizes 4 and 6 sharing 3 give 2×3÷10 = 0.6, which is alike. Sharing
// 2 gives 0.4, which is not.
constexpr double kAlike = 0.45;

std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> out;
  canonical::detail::for_each_line(text, [&](std::string_view line) { out.push_back(line); });
  return out;
}

std::string join(std::span<const std::string_view> words, std::size_t from, std::size_t n) {
  std::string out;
  for (std::size_t i = from; i < from + n; ++i) {
    if (i > from) out += ' ';
    out += words[i];
  }
  return out;
}

bool alike_any(const Shingles& mine, std::span<const Shingles> others) {
  return std::any_of(others.begin(), others.end(),
                     [&](const Shingles& o) { return word_set_similarity(mine, o) >= kAlike; });
}

// The nearest "# " heading above line `at`, normalised; none when blank or absent.
std::optional<std::string> chapter_above(std::span<const std::string_view> lines, std::size_t at) {
  // `i-- > 0` walks from at-1 down to 0 without wrapping the unsigned index, so line `at` itself
  // is never looked at. "##" headings do not match. The first "# " line found ends the search, so
  // a heading that is blank once normalised hides any heading above it.
  for (std::size_t i = at; i-- > 0;) {
    const std::string_view line = lines[i];
    if (line.size() >= 2 && line[0] == '#' && line[1] == ' ') {
      std::string name = normalise_words(line.substr(2));
      if (name.empty()) return std::nullopt;
      return name;
    }
  }
  return std::nullopt;
}

// One distinct version of the tab. last_in advances while consecutive states share its chunk.
struct Version {
  std::string chunk;
  std::string last_in;
  std::string text;
};

void compare(const Version& older, std::string_view newer, const checkpoint::SavedState& cut, std::uint64_t min_words,
             std::map<std::string, CutPassage>& found) {
  // Successors are only those new lines whose normalised text did not appear in the old version. A
  // line carried over unchanged therefore cannot pass as a rewrite of a cut line.
  const std::vector<std::string_view> old_lines = lines_of(older.text);
  const std::vector<std::string_view> new_lines = lines_of(newer);
  std::unordered_set<std::string> old_set;
  for (std::string_view l : old_lines) old_set.insert(normalise_words(l));
  std::unordered_set<std::string> new_set;
  std::vector<Shingles> successors;
  for (std::string_view l : new_lines) {
    std::string n = normalise_words(l);
    if (!old_set.contains(n)) successors.push_back(shingles(n));
    new_set.insert(std::move(n));
  }
  for (std::size_t i = 0; i < old_lines.size(); ++i) {
    const std::string_view line = old_lines[i];
    if (!line.empty() && line[0] == '#') continue;
    std::string n = normalise_words(line);
    const std::uint64_t words = count_words(line);
    if (words < min_words || new_set.contains(n) || alike_any(shingles(n), successors)) continue;
    // compare runs in history order, so a passage cut more than once keeps the record of its
    // latest cut.
    found[std::move(n)] = CutPassage{.text = std::string(line),
                                     .cut_in = cut.id,
                                     .last_in = older.last_in,
                                     .chapter = chapter_above(old_lines, i),
                                     .words = words,
                                     .cut_ms = cut.manifest.local_time_ms};
  }
}

}  // namespace

// For example, "A *bold*  move\*" gives "a bold move*".
std::string normalise_words(std::string_view text) {
  std::string stripped;
  stripped.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\\') {
      if (i + 1 < text.size()) stripped += text[++i];
      continue;
    }
    if (c == '*' || c == '_' || c == '~') continue;
    stripped += c;
  }
  std::string joined;
  util::Words words{stripped};
  while (auto w = util::next_word(words)) {
    if (!joined.empty()) joined += ' ';
    joined += *w;
  }
  return util::lower_case(joined);
}

std::uint64_t count_words(std::string_view text) { return util::split_whitespace(normalise_words(text)).size(); }

// For example, "a b c d" gives {"a b c", "b c d"} and "a b" gives {"a", "b"}. Repeated shingles
// collapse into one entry because the result is a set.
Shingles shingles(std::string_view normalised) {
  const std::vector<std::string_view> words = util::split_whitespace(normalised);
  Shingles out;
  if (words.size() >= 3) {
    for (std::size_t i = 0; i + 3 <= words.size(); ++i) out.insert(join(words, i, 3));
  } else {
    for (std::string_view w : words) out.emplace(w);
  }
  return out;
}

double word_set_similarity(const Shingles& a, const Shingles& b) {
  if (a.empty() || b.empty()) return 0;
  // The smaller set is always passed first.
  const std::size_t shared = a.size() <= b.size() ? util::count_shared_words(a, b) : util::count_shared_words(b, a);
  return 2.0 * static_cast<double>(shared) / static_cast<double>(a.size() + b.size());
}

std::vector<CutPassage> find_cuts(const fs::path& project, std::string_view tab, std::uint64_t min_words) {
  const std::vector<checkpoint::SavedState> states = checkpoint::list(project);
  std::map<std::string, CutPassage> found;
  std::optional<Version> previous;
  for (const checkpoint::SavedState& state : states) {
    const auto& tabs = state.manifest.tabs;
    const auto ref = std::find_if(tabs.begin(), tabs.end(), [&](const checkpoint::TabRef& t) { return t.name == tab; });
    // A state without the tab is skipped without ending the current version. A tab that is removed
    // and later restored is therefore compared with its version from before the removal.
    if (ref == tabs.end()) continue;
    // An unchanged chunk is not read again; only last_in moves forward.
    if (previous && previous->chunk == ref->chunk) {
      previous->last_in = state.id;
      continue;
    }
    std::string text = checkpoint::tab_text(project, tabs, tab).second;
    if (previous) compare(*previous, text, state, min_words, found);
    previous = Version{ref->chunk, state.id, std::move(text)};
  }

  std::vector<CutPassage> out;
  // When no state holds the tab, nothing is returned. Comparing against every line of the latest
  // version keeps out a passage that was later restored, whether exactly or reworded.
  if (previous) {
    std::unordered_set<std::string> latest;
    std::vector<Shingles> latest_runs;
    for (std::string_view l : lines_of(previous->text)) {
      std::string n = normalise_words(l);
      latest_runs.push_back(shingles(n));
      latest.insert(std::move(n));
    }
    for (auto& [key, cut] : found) {
      if (latest.contains(key) || alike_any(shingles(key), latest_runs)) continue;
      out.push_back(std::move(cut));
    }
  }
  // Cuts are ordered newest first, and equal times are ordered by text bytes.
  std::stable_sort(out.begin(), out.end(), [](const CutPassage& a, const CutPassage& b) {
    if (a.cut_ms != b.cut_ms) return a.cut_ms > b.cut_ms;
    return a.text < b.text;
  });
  return out;
}

// Each object's keys follow the order of these calls.
nlohmann::json cuts_to_value(std::span<const CutPassage> cuts) {
  nlohmann::json out = nlohmann::json::array();
  for (const CutPassage& c : cuts) {
    nlohmann::json o = nlohmann::json::object();
    util::json_put_str(o, "text", c.text);
    util::json_put_u64(o, "words", c.words);
    util::json_put_opt_str(o, "chapter", c.chapter);
    util::json_put_u64(o, "cut_ms", c.cut_ms);
    util::json_put_str(o, "cut_in", c.cut_in);
    util::json_put_str(o, "last_in", c.last_in);
    out.push_back(std::move(o));
  }
  return out;
}

}  // namespace kestle::darlings
