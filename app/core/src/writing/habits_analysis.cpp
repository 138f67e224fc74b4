// The habits analysis: phrase habits, setting words, folding, the comparison with the author's
// other books, and the report that gathers every kind of habit.
#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <unordered_map>
#include <utility>

#include "base/util.hpp"
#include "base/util_json.hpp"
#include "writing/habits.hpp"
#include "writing/habits_common.hpp"

namespace kestle::habits {
namespace {

constexpr std::size_t kMaxPhrase = 5;
constexpr std::size_t kBuckets = 20;
constexpr std::size_t kMinBuckets = 4;
constexpr double kFoldShare = 0.6;
constexpr std::size_t kCap = 150;
constexpr std::size_t kForms = 4;

// The blank-separated words of a key.
std::vector<std::string_view> key_words(std::string_view key) {
  std::vector<std::string_view> out;
  std::size_t at = 0;
  while (true) {
    const std::size_t end = key.find(' ', at);
    out.push_back(key.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
    if (end == std::string_view::npos) return out;
    at = end + 1;
  }
}

struct Candidate {
  std::string phrase;
  std::size_t n = 0;
  std::vector<std::uint64_t> starts;
  std::vector<std::string> within;
  double typical = 0;
  std::uint64_t uses() const { return starts.size(); }
};

template <class Map, class Key>
auto count_of(const Map& m, const Key& key) -> typename Map::mapped_type {
  const auto it = m.find(key);
  return it == m.end() ? typename Map::mapped_type{} : it->second;
}

double english_rate(const HabitBaseline& b, std::string_view word) {
  while (!word.empty() && word.front() == '[') word.remove_prefix(1);
  while (!word.empty() && word.back() == ']') word.remove_suffix(1);
  const double e = count_of(b.word_rates, std::string(word));
  return std::isnan(e) ? 0.0 : e;
}

std::string join_key(const std::vector<std::string_view>& slotted, std::size_t from, std::size_t n) {
  std::string key;
  for (std::size_t k = from; k < from + n; ++k) {
    if (k > from) key += ' ';
    key += slotted[k];
  }
  return key;
}

std::unordered_set<std::string> proper_names(const std::vector<HabitToken>& tokens) {
  struct Counts {
    std::uint64_t c = 0, m = 0, l = 0;
  };
  std::unordered_map<std::string_view, Counts> counts;
  for (const HabitToken& t : tokens) {
    Counts& k = counts[t.word];
    if (t.capitalised) {
      ++k.c;
      if (t.mid_sentence) ++k.m;
    } else {
      ++k.l;
    }
  }
  std::unordered_set<std::string> out;
  for (const auto& [word, k] : counts) {
    if (k.c == 0 || is_stop_word(word) || is_stop_word(pronoun_slot(word))) continue;
    if (k.m > 2 * k.l || (k.l == 0 && k.c >= 2)) out.emplace(word);
  }
  return out;
}

std::vector<Candidate> phrase_candidates(const std::vector<HabitToken>& tokens,
                                         const std::vector<std::string_view>& slotted,
                                         const std::unordered_set<std::string>& names, const HabitBaseline& b) {
  const std::size_t w = tokens.size();
  std::unordered_map<std::string, std::vector<std::uint64_t>> uses;
  for (std::size_t n = 1; n <= kMaxPhrase && n <= w; ++n) {
    for (std::size_t i = 0; i + n <= w; ++i) {
      if (tokens[i].para != tokens[i + n - 1].para) continue;
      uses[join_key(slotted, i, n)].push_back(i);
    }
  }
  std::vector<Candidate> out;
  for (auto& [key, starts] : uses) {
    const std::vector<std::string_view> words = key_words(key);
    const std::size_t n = words.size();
    if (starts.size() < (n == 1 ? 8u : 4u)) continue;
    if (std::none_of(words.begin(), words.end(), [](std::string_view x) { return is_content_word(x); })) continue;
    if (std::any_of(words.begin(), words.end(), [&](std::string_view x) { return names.contains(std::string(x)); }))
      continue;
    if (n == 1 && (key.size() < 3 || key.find('\'') != std::string::npos)) continue;
    std::vector<bool> bucket(kBuckets, false);
    std::size_t spread = 0;
    for (std::uint64_t i : starts) {
      const std::size_t k = static_cast<std::size_t>(i * kBuckets / w);
      if (!bucket[k]) ++spread;
      bucket[k] = true;
    }
    if (spread < kMinBuckets) continue;
    double r = (count_of(b.phrases, key) + 0.5) / b.words;
    if (n == 1) r = std::max(r, english_rate(b, key));
    const double typical = static_cast<double>(w) * r;
    if (static_cast<double>(starts.size()) < kFarMore * typical) continue;
    out.push_back({key, n, std::move(starts), {}, typical});
  }
  return out;
}

std::vector<std::string> setting_words(const std::vector<Candidate>& candidates, const std::vector<HabitToken>& tokens,
                                       const Said& said, const HabitBaseline& b) {
  std::unordered_map<std::string_view, std::uint64_t> wc;
  std::unordered_map<std::string_view, std::uint64_t> dc;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    ++wc[tokens[i].word];
    if (i > 0) {
      const std::string& prev = tokens[i - 1].word;
      if (prev == "a" || prev == "an" || prev == "the" || prev == "this" || prev == "that") ++dc[tokens[i].word];
    }
  }
  std::vector<std::string> out;
  for (const Candidate& c : candidates) {
    if (c.n != 1) continue;
    const std::uint64_t uses = count_of(wc, std::string_view(c.phrase));
    if (uses < 8) continue;
    if (static_cast<double>(count_of(dc, std::string_view(c.phrase))) / static_cast<double>(uses) < 0.3) continue;
    const double f = count_of(b.phrases, c.phrase) / b.words;
    const double e = english_rate(b, c.phrase);
    if (!(f < 1.5e-5 || e > 3.0 * f)) continue;
    if (util::list_contains(said.kept, c.phrase)) continue;
    out.push_back(c.phrase);
  }
  for (const auto& [key, why] : said.dismissed) {
    if (is_setting_word(why) && key.find(' ') == std::string::npos) out.push_back(key);
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// Whether a candidate has a content word outside the setting words.
bool beyond_setting(const Candidate& c, const std::vector<std::string>& setting) {
  const std::vector<std::string_view> words = key_words(c.phrase);
  return std::any_of(words.begin(), words.end(), [&](std::string_view w) {
    return is_content_word(w) && !std::binary_search(setting.begin(), setting.end(), w);
  });
}

std::string padded(std::string_view key) { return " " + std::string(key) + " "; }

std::vector<Candidate> fold(std::vector<Candidate> candidates) {
  std::sort(candidates.begin(), candidates.end(),
            [](const Candidate& a, const Candidate& b) { return a.n != b.n ? a.n > b.n : a.phrase < b.phrase; });
  std::vector<Candidate> first;
  for (Candidate& c : candidates) {
    const std::string pc = padded(c.phrase);
    auto into = std::find_if(first.begin(), first.end(), [&](const Candidate& o) {
      return util::str_contains(padded(o.phrase), pc) &&
             static_cast<double>(o.uses()) >= kFoldShare * static_cast<double>(c.uses());
    });
    if (into != first.end()) {
      into->within.push_back(c.phrase);
    } else {
      first.push_back(std::move(c));
    }
  }
  std::sort(first.begin(), first.end(),
            [](const Candidate& a, const Candidate& b) { return a.n != b.n ? a.n < b.n : a.phrase < b.phrase; });
  std::vector<Candidate> second;
  for (Candidate& c : first) {
    const std::string pc = padded(c.phrase);
    auto into = std::find_if(second.begin(), second.end(), [&](const Candidate& o) {
      return util::str_contains(pc, padded(o.phrase)) &&
             kFoldShare * static_cast<double>(o.uses()) > static_cast<double>(c.uses());
    });
    if (into != second.end()) {
      into->within.push_back(c.phrase);
    } else {
      second.push_back(std::move(c));
    }
  }
  return second;
}

// Uses of each habit key in the other books, and their word count.
std::pair<std::unordered_map<std::string, std::uint64_t>, std::uint64_t> other_counts(
    std::span<const std::string> books, const std::unordered_set<std::string>& keys) {
  std::unordered_map<std::string, std::uint64_t> counts;
  std::uint64_t total = 0;
  for (const std::string& book : books) {
    util::Lines lines{book};
    while (auto line = util::next_line(lines)) {
      const std::u32string chars = paragraph_chars(*line);
      const std::vector<HabitToken> tokens = tokenise(std::span(&chars, 1));
      total += tokens.size();
      std::vector<std::string_view> slotted;
      for (const HabitToken& t : tokens) slotted.push_back(pronoun_slot(t.word));
      for (std::size_t n = 1; n <= kMaxPhrase; ++n) {
        for (std::size_t i = 0; i + n <= tokens.size(); ++i) {
          std::string key = join_key(slotted, i, n);
          if (keys.contains(key)) ++counts[std::move(key)];
        }
      }
    }
  }
  return {std::move(counts), total};
}

std::vector<std::string> surface_forms(const Candidate& c, const Draft& d) {
  std::map<std::string, std::uint64_t> counts;
  for (std::uint64_t i : c.starts) {
    const HabitToken& first = d.tokens[i];
    const HabitToken& last = d.tokens[i + c.n - 1];
    const std::u32string& chars = d.chars[first.para];
    ++counts[util::lower_case(to_utf8(std::u32string_view(chars).substr(first.from, last.to - first.from)))];
  }
  std::vector<std::pair<std::string, std::uint64_t>> sorted(counts.begin(), counts.end());
  std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  std::vector<std::string> out;
  for (std::size_t i = 0; i < sorted.size() && i < kForms; ++i) out.push_back(std::move(sorted[i].first));
  return out;
}

// Larger `extra` first; a NaN after every number; ties by key bytes.
bool report_order(const Habit& a, const Habit& b) {
  const bool an = std::isnan(a.extra);
  const bool bn = std::isnan(b.extra);
  if (an != bn) return bn;
  if (!an && a.extra != b.extra) return a.extra > b.extra;
  return a.key < b.key;
}

nlohmann::json number_or_null(double v) { return util::json_number(v); }

}  // namespace

HabitReport analyse(std::span<const std::string> paragraphs, std::span<const std::string> other_books,
                    const Said& said) {
  return analyse(paragraphs, other_books, said, load_baseline());
}

HabitReport analyse(std::span<const std::string> paragraphs, std::span<const std::string> other_books, const Said& said,
                    const HabitBaseline& b) {
  Draft d;
  for (const std::string& p : paragraphs) d.chars.push_back(paragraph_chars(p));
  d.tokens = tokenise(d.chars);
  HabitReport report;
  report.lists = said.lists;
  if (d.tokens.empty()) return report;
  report.words = d.tokens.size();

  std::vector<std::string_view> slotted;
  slotted.reserve(d.tokens.size());
  for (const HabitToken& t : d.tokens) slotted.push_back(pronoun_slot(t.word));
  d.names = proper_names(d.tokens);

  std::vector<Candidate> candidates = phrase_candidates(d.tokens, slotted, d.names, b);
  report.setting = setting_words(candidates, d.tokens, said, b);
  std::erase_if(candidates, [&](const Candidate& c) { return !beyond_setting(c, report.setting); });
  const std::vector<Candidate> phrases = fold(std::move(candidates));

  std::unordered_map<std::string, std::uint64_t> others;
  std::uint64_t other_words = 0;
  if (!other_books.empty()) {
    std::unordered_set<std::string> keys;
    for (const Candidate& c : phrases) keys.insert(c.phrase);
    std::tie(others, other_words) = other_counts(other_books, keys);
  }

  std::vector<Habit> habits;
  const double w = static_cast<double>(report.words);
  for (const Candidate& c : phrases) {
    Habit h;
    h.key = c.phrase;
    h.kind = c.n == 1 ? "word" : "phrase";
    h.label = label_words(c.phrase);
    h.uses = c.uses();
    h.typical = c.typical;
    h.extra = static_cast<double>(h.uses) - c.typical;
    for (std::uint64_t i : c.starts) h.at.push_back({d.tokens[i].para, d.tokens[i].from, d.tokens[i + c.n - 1].to});
    h.forms = surface_forms(c, d);
    for (const std::string& k : c.within) h.within.push_back(label_words(k));
    if (other_words > 0) {
      const double k = static_cast<double>(count_of(others, c.phrase));
      const double expected = std::max(w * (k + 0.5) / static_cast<double>(other_words), 0.5);
      h.track = static_cast<double>(h.uses) / expected < kFarMore ? "all your books" : "this book";
    }
    habits.push_back(std::move(h));
  }
  for (Habit& h : shape_habits(d, b)) habits.push_back(std::move(h));
  for (Habit& h : opener_habits(d, b)) habits.push_back(std::move(h));

  const std::size_t before = habits.size();
  std::erase_if(habits, [&](const Habit& h) { return said.dismissed.contains(h.key); });
  report.dismissed = before - habits.size();
  std::stable_sort(habits.begin(), habits.end(), report_order);
  if (habits.size() > kCap) habits.resize(kCap);

  report.habits = list_habits(d, said.lists);
  for (Habit& h : habits) report.habits.push_back(std::move(h));
  return report;
}

nlohmann::json hits_to_value(std::span<const HabitHit> hits) {
  nlohmann::json out = nlohmann::json::array();
  for (const HabitHit& h : hits) out.push_back({{"para", h.para}, {"from", h.from}, {"to", h.to}});
  return out;
}

nlohmann::json track_to_value(const std::optional<std::string>& track) { return opt_string_value(track); }

nlohmann::json report_to_value(const HabitReport& r) {
  nlohmann::json habits = nlohmann::json::array();
  for (const Habit& h : r.habits) {
    nlohmann::json o = nlohmann::json::object();
    util::json_put_str(o, "key", h.key);
    util::json_put_str(o, "kind", h.kind);
    util::json_put_str(o, "label", h.label);
    util::json_put_u64(o, "uses", h.uses);
    o["typical"] = h.typical ? number_or_null(*h.typical) : nlohmann::json(nullptr);
    o["extra"] = number_or_null(h.extra);
    o["track"] = track_to_value(h.track);
    util::json_put_str_list(o, "forms", h.forms);
    util::json_put_str_list(o, "within", h.within);
    o["at"] = hits_to_value(h.at);
    habits.push_back(std::move(o));
  }
  nlohmann::json out = nlohmann::json::object();
  util::json_put_u64(out, "words", r.words);
  out["habits"] = std::move(habits);
  util::json_put_str_list(out, "setting", r.setting);
  util::json_put_u64(out, "dismissed", r.dismissed);
  out["lists"] = lists_to_value(r.lists);
  return out;
}

}  // namespace kestle::habits
