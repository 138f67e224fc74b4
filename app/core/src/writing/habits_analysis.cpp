// The habits analysis: phrase habits, setting words, folding, the comparison with the author's
// other books, and the report that gathers every kind of habit.
#include <algorithm>
#include <array>
#include <bit>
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
constexpr std::uint64_t kMinWordUses = 8;
constexpr std::uint64_t kMinPhraseUses = 4;
constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();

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

// Phrase ids: a phrase of one word has its word's id; a longer one is known by the id of the
// phrase without its last word and that word's id. Open addressing, for the hundreds of thousands
// of windows a novel has.
class Phrases {
 public:
  // `windows`: about how many phrases to expect.
  Phrases(std::uint32_t words, std::size_t windows) : next_(words) { slots_.resize(std::bit_ceil(windows + 16)); }

  std::uint32_t find(std::uint32_t prefix, std::uint32_t word) const {
    const std::uint64_t key = pack(prefix, word);
    for (std::size_t at = home(key);; at = (at + 1) & (slots_.size() - 1)) {
      if (slots_[at].key == key) return slots_[at].id;
      if (slots_[at].key == kEmpty) return kNone;
    }
  }

  // The phrase's id, a new one (the next in turn) when it was not there.
  std::uint32_t add(std::uint32_t prefix, std::uint32_t word) {
    if (2 * (used_ + 1) > slots_.size()) grow();
    const std::uint64_t key = pack(prefix, word);
    std::size_t at = home(key);
    for (; slots_[at].key != kEmpty; at = (at + 1) & (slots_.size() - 1)) {
      if (slots_[at].key == key) return slots_[at].id;
    }
    slots_[at] = {key, next_};
    ++used_;
    return next_++;
  }

 private:
  static constexpr std::uint64_t kEmpty = std::numeric_limits<std::uint64_t>::max();
  struct Slot {
    std::uint64_t key = kEmpty;
    std::uint32_t id = 0;
  };

  static std::uint64_t pack(std::uint32_t prefix, std::uint32_t word) {
    return (static_cast<std::uint64_t>(prefix) << 32) | word;
  }
  std::size_t home(std::uint64_t key) const {
    return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ULL) >> 32) & (slots_.size() - 1);
  }
  void grow() {
    std::vector<Slot> old(slots_.size() * 2);
    old.swap(slots_);
    for (const Slot& s : old) {
      if (s.key == kEmpty) continue;
      std::size_t at = home(s.key);
      while (slots_[at].key != kEmpty) at = (at + 1) & (slots_.size() - 1);
      slots_[at] = s;
    }
  }

  std::vector<Slot> slots_;
  std::size_t used_ = 0;
  std::uint32_t next_;
};

struct Candidate {
  std::string phrase;
  std::size_t n = 0;
  std::vector<std::uint64_t> starts;
  std::vector<std::string> within;
  double typical = 0;
  std::array<std::uint32_t, kMaxPhrase> words{};  // word ids
  std::uint32_t id = kNone;                       // phrase id
  std::uint64_t uses() const { return starts.size(); }
  std::span<const std::uint32_t> word_ids() const { return std::span(words).first(n); }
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

bool is_determiner(std::string_view w) { return w == "a" || w == "an" || w == "the" || w == "this" || w == "that"; }

// The slotted words of the draft by id, and its proper names. A word that is no pronoun is its own
// slot, so its id counts just that word; pronouns are never names, as their slots are stop words.
void add_words(Draft& d) {
  std::unordered_map<std::string_view, std::uint32_t> ids;
  d.word.reserve(d.tokens.size());
  for (const HabitToken& t : d.tokens) {
    const std::string_view slotted = pronoun_slot(t.word);
    const auto [it, added] = ids.try_emplace(slotted, static_cast<std::uint32_t>(d.words.size()));
    if (added) d.words.push_back(slotted);
    d.word.push_back(it->second);
  }
  struct Counts {
    std::uint64_t c = 0, m = 0, l = 0;
  };
  std::vector<Counts> counts(d.words.size());
  for (std::size_t i = 0; i < d.tokens.size(); ++i) {
    Counts& k = counts[d.word[i]];
    if (d.tokens[i].capitalised) {
      ++k.c;
      if (d.tokens[i].mid_sentence) ++k.m;
    } else {
      ++k.l;
    }
  }
  d.names.assign(d.words.size(), false);
  for (std::size_t id = 0; id < d.words.size(); ++id) {
    const Counts& k = counts[id];
    if (k.c == 0 || is_stop_word(d.words[id])) continue;
    if (k.m > 2 * k.l || (k.l == 0 && k.c >= 2)) d.names[id] = true;
  }
}

std::string join_words(const Draft& d, std::span<const std::uint32_t> words) {
  std::string key;
  for (std::uint32_t id : words) {
    if (!key.empty()) key += ' ';
    key += d.words[id];
  }
  return key;
}

// Every window of one to five words within a paragraph, counted by phrase id. A phrase is never
// used more often than the phrase without its first or its last word, so longer windows are
// followed only where both are used often enough to be a candidate.
std::vector<Candidate> phrase_candidates(const Draft& d, Phrases& phrases, const HabitBaseline& b) {
  const std::size_t w = d.tokens.size();
  std::vector<std::uint64_t> counts(d.words.size(), 0);
  std::vector<std::uint32_t> at(d.word);  // per start: the id of the window of the current length
  for (std::uint32_t id : at) ++counts[id];
  std::vector<bool> content(d.words.size());
  for (std::size_t id = 0; id < d.words.size(); ++id) content[id] = is_content_word(d.words[id]);

  std::vector<Candidate> out;
  std::vector<std::uint32_t> pending;  // per phrase id: index into `out`, kNone when not (yet) one
  for (std::size_t n = 1; n <= kMaxPhrase && n <= w; ++n) {
    if (n > 1) {
      for (std::size_t i = 0; i < w; ++i) {
        const std::uint32_t prefix = at[i];
        if (i + n > w || prefix == kNone || counts[prefix] < kMinPhraseUses || at[i + 1] == kNone ||
            counts[at[i + 1]] < kMinPhraseUses || d.tokens[i].para != d.tokens[i + n - 1].para) {
          at[i] = kNone;
          continue;
        }
        at[i] = phrases.add(prefix, d.word[i + n - 1]);
        if (at[i] == counts.size()) counts.push_back(0);
        ++counts[at[i]];
      }
    }
    // The tests of the words alone, once per phrase; its uses in text order.
    const std::size_t first = out.size();
    const std::uint64_t least = n == 1 ? kMinWordUses : kMinPhraseUses;
    pending.resize(counts.size(), kNone);
    std::vector<bool> seen(counts.size(), false);
    for (std::size_t i = 0; i + n <= w; ++i) {
      const std::uint32_t id = at[i];
      if (id == kNone || counts[id] < least) continue;
      if (!seen[id]) {
        seen[id] = true;
        const std::span<const std::uint32_t> words = std::span(d.word).subspan(i, n);
        if (std::none_of(words.begin(), words.end(), [&](std::uint32_t x) { return content[x]; })) continue;
        if (std::any_of(words.begin(), words.end(), [&](std::uint32_t x) { return d.names[x]; })) continue;
        const std::string_view single = d.words[words[0]];
        if (n == 1 && (single.size() < 3 || single.find('\'') != std::string_view::npos)) continue;
        pending[id] = static_cast<std::uint32_t>(out.size());
        Candidate& c = out.emplace_back();
        c.n = n;
        c.id = id;
        std::copy(words.begin(), words.end(), c.words.begin());
        c.starts.reserve(counts[id]);
      }
      if (pending[id] != kNone) out[pending[id]].starts.push_back(i);
    }
    for (std::size_t k = first; k < out.size(); ++k) pending[out[k].id] = kNone;
  }

  std::erase_if(out, [&](Candidate& c) {
    std::vector<bool> bucket(kBuckets, false);
    std::size_t spread = 0;
    for (std::uint64_t i : c.starts) {
      const std::size_t k = static_cast<std::size_t>(i * kBuckets / w);
      if (!bucket[k]) ++spread;
      bucket[k] = true;
    }
    if (spread < kMinBuckets) return true;
    c.phrase = join_words(d, c.word_ids());
    double r = (count_of(b.phrases, c.phrase) + 0.5) / b.words;
    if (c.n == 1) r = std::max(r, english_rate(b, c.phrase));
    c.typical = static_cast<double>(w) * r;
    return static_cast<double>(c.starts.size()) < kFarMore * c.typical;
  });
  return out;
}

// A single-word candidate's uses are every token of its word (a pronoun is never one).
std::vector<std::string> setting_words(const std::vector<Candidate>& candidates, const Draft& d, const Said& said,
                                       const HabitBaseline& b) {
  std::vector<std::string> out;
  for (const Candidate& c : candidates) {
    if (c.n != 1) continue;
    const std::uint64_t uses = c.uses();
    if (uses < 8) continue;
    const std::uint64_t after =
        static_cast<std::uint64_t>(std::count_if(c.starts.begin(), c.starts.end(), [&](std::uint64_t i) {
          return i > 0 && is_determiner(d.tokens[i - 1].word);
        }));
    if (static_cast<double>(after) / static_cast<double>(uses) < 0.3) continue;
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

// Calls `f` with the id of every run of words inside the candidate, itself included. Keys are
// compared with a blank added at both ends, so one key holds another exactly when its words hold
// the other's words as a run.
template <class F>
void each_part(const Candidate& c, const Phrases& phrases, F&& f) {
  for (std::size_t from = 0; from < c.n; ++from) {
    std::uint32_t id = c.words[from];
    for (std::size_t to = from + 1; id != kNone; ++to) {
      f(id);
      if (to == c.n) break;
      id = phrases.find(id, c.words[to]);
    }
  }
}

std::vector<Candidate> fold(std::vector<Candidate> candidates, const Phrases& phrases) {
  std::sort(candidates.begin(), candidates.end(),
            [](const Candidate& a, const Candidate& b) { return a.n != b.n ? a.n > b.n : a.phrase < b.phrase; });
  // Pass 1: into the first accepted phrase that holds it. Per phrase id, the accepted phrases
  // holding it, in order of acceptance.
  std::vector<Candidate> first;
  std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> holding;
  for (Candidate& c : candidates) {
    std::uint32_t into = kNone;
    if (const auto it = holding.find(c.id); it != holding.end()) {
      for (std::uint32_t o : it->second) {
        if (static_cast<double>(first[o].uses()) >= kFoldShare * static_cast<double>(c.uses())) {
          into = o;
          break;
        }
      }
    }
    if (into != kNone) {
      first[into].within.push_back(c.phrase);
      continue;
    }
    const auto index = static_cast<std::uint32_t>(first.size());
    each_part(c, phrases, [&](std::uint32_t id) {
      std::vector<std::uint32_t>& list = holding[id];
      if (list.empty() || list.back() != index) list.push_back(index);
    });
    first.push_back(std::move(c));
  }
  std::sort(first.begin(), first.end(),
            [](const Candidate& a, const Candidate& b) { return a.n != b.n ? a.n < b.n : a.phrase < b.phrase; });
  // Pass 2: into the first accepted phrase it holds.
  std::vector<Candidate> second;
  std::unordered_map<std::uint32_t, std::uint32_t> accepted;  // phrase id -> index in `second`
  for (Candidate& c : first) {
    std::uint32_t into = kNone;
    each_part(c, phrases, [&](std::uint32_t id) {
      const auto it = accepted.find(id);
      if (it == accepted.end() || it->second >= into) return;
      if (kFoldShare * static_cast<double>(second[it->second].uses()) > static_cast<double>(c.uses()))
        into = it->second;
    });
    if (into != kNone) {
      second[into].within.push_back(c.phrase);
    } else {
      accepted.emplace(c.id, static_cast<std::uint32_t>(second.size()));
      second.push_back(std::move(c));
    }
  }
  return second;
}

// Uses of each phrase in the other books (by index in `keys`), and their word count. Their words
// are looked up among the draft's: a window with a word the draft lacks is no phrase of it.
std::pair<std::vector<std::uint64_t>, std::uint64_t> other_counts(std::span<const std::string> books,
                                                                  const std::vector<Candidate>& keys, const Draft& d,
                                                                  const Phrases& phrases) {
  std::unordered_map<std::string_view, std::uint32_t> ids;
  for (std::size_t id = 0; id < d.words.size(); ++id) ids.emplace(d.words[id], static_cast<std::uint32_t>(id));
  std::unordered_map<std::uint32_t, std::size_t> wanted;  // phrase id -> index in `keys`
  for (std::size_t k = 0; k < keys.size(); ++k) wanted.emplace(keys[k].id, k);

  std::vector<std::uint64_t> counts(keys.size(), 0);
  std::uint64_t total = 0;
  std::vector<std::uint32_t> line_words;
  for (const std::string& book : books) {
    util::Lines lines{book};
    while (auto line = util::next_line(lines)) {
      const std::u32string chars = paragraph_chars(*line);
      const std::vector<HabitToken> tokens = tokenise(std::span(&chars, 1));
      total += tokens.size();
      line_words.resize(tokens.size());
      for (std::size_t i = 0; i < tokens.size(); ++i) {
        const auto it = ids.find(pronoun_slot(tokens[i].word));
        line_words[i] = it == ids.end() ? kNone : it->second;
      }
      for (std::size_t i = 0; i < line_words.size(); ++i) {
        std::uint32_t id = line_words[i];
        for (std::size_t n = 1; n <= kMaxPhrase && id != kNone; ++n) {
          if (const auto it = wanted.find(id); it != wanted.end()) ++counts[it->second];
          if (i + n >= line_words.size() || line_words[i + n] == kNone) break;
          id = phrases.find(id, line_words[i + n]);
        }
      }
    }
  }
  return {std::move(counts), total};
}

// util::lower_case of the characters, without the way through ICU for ASCII text.
std::string lower_ascii_or_all(std::u32string_view chars) {
  if (std::any_of(chars.begin(), chars.end(), [](char32_t c) { return c >= 0x80; }))
    return util::lower_case(to_utf8(chars));
  std::string out(chars.size(), ' ');
  for (std::size_t k = 0; k < chars.size(); ++k) {
    const char32_t c = chars[k];
    out[k] = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  }
  return out;
}

std::vector<std::string> surface_forms(const Candidate& c, const Draft& d) {
  std::map<std::string, std::uint64_t> counts;
  for (std::uint64_t i : c.starts) {
    const HabitToken& first = d.tokens[i];
    const HabitToken& last = d.tokens[i + c.n - 1];
    const std::u32string& chars = d.chars[first.para];
    ++counts[lower_ascii_or_all(std::u32string_view(chars).substr(first.from, last.to - first.from))];
  }
  std::vector<std::pair<std::string, std::uint64_t>> sorted(counts.begin(), counts.end());
  std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  std::vector<std::string> out;
  for (std::size_t i = 0; i < sorted.size() && i < kForms; ++i) out.push_back(std::move(sorted[i].first));
  return out;
}

// What a phrase habit shows but its place in the report does not depend on: made only for the
// habits reported.
void add_details(Habit& h, const Candidate& c, const Draft& d) {
  h.label = label_words(c.phrase);
  for (std::uint64_t i : c.starts) h.at.push_back({d.tokens[i].para, d.tokens[i].from, d.tokens[i + c.n - 1].to});
  h.forms = surface_forms(c, d);
  for (const std::string& k : c.within) h.within.push_back(label_words(k));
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
  d.chars.reserve(paragraphs.size());
  for (const std::string& p : paragraphs) d.chars.push_back(paragraph_chars(p));
  d.tokens = tokenise(d.chars);
  HabitReport report;
  report.lists = said.lists;
  if (d.tokens.empty()) return report;
  report.words = d.tokens.size();
  d.text.reserve(d.chars.size());
  for (const std::u32string& p : d.chars) d.text.push_back(to_utf8(p));
  add_words(d);

  Phrases phrases(static_cast<std::uint32_t>(d.words.size()), d.tokens.size());
  std::vector<Candidate> candidates = phrase_candidates(d, phrases, b);
  report.setting = setting_words(candidates, d, said, b);
  std::erase_if(candidates, [&](const Candidate& c) { return !beyond_setting(c, report.setting); });
  const std::vector<Candidate> folded = fold(std::move(candidates), phrases);

  std::vector<std::uint64_t> others;
  std::uint64_t other_words = 0;
  if (!other_books.empty()) std::tie(others, other_words) = other_counts(other_books, folded, d, phrases);

  std::vector<Habit> habits;
  std::vector<const Candidate*> source;  // per habit: its phrase, none for shapes and openers
  const double w = static_cast<double>(report.words);
  for (std::size_t k = 0; k < folded.size(); ++k) {
    const Candidate& c = folded[k];
    Habit h;
    h.key = c.phrase;
    h.kind = c.n == 1 ? "word" : "phrase";
    h.uses = c.uses();
    h.typical = c.typical;
    h.extra = static_cast<double>(h.uses) - c.typical;
    if (other_words > 0) {
      const double expected =
          std::max(w * (static_cast<double>(others[k]) + 0.5) / static_cast<double>(other_words), 0.5);
      h.track = static_cast<double>(h.uses) / expected < kFarMore ? "all your books" : "this book";
    }
    habits.push_back(std::move(h));
    source.push_back(&c);
  }
  for (Habit& h : shape_habits(d, b)) habits.push_back(std::move(h));
  for (Habit& h : opener_habits(d, b)) habits.push_back(std::move(h));
  source.resize(habits.size(), nullptr);

  std::vector<std::size_t> order;
  for (std::size_t k = 0; k < habits.size(); ++k) {
    if (!said.dismissed.contains(habits[k].key)) order.push_back(k);
  }
  report.dismissed = habits.size() - order.size();
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t x, std::size_t y) { return report_order(habits[x], habits[y]); });
  if (order.size() > kCap) order.resize(kCap);

  report.habits = list_habits(d, said.lists);
  for (std::size_t k : order) {
    if (source[k] != nullptr) add_details(habits[k], *source[k], d);
    report.habits.push_back(std::move(habits[k]));
  }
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
