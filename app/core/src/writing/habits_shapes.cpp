// Sentence shapes, sentence openers and the author's word lists: matched with PCRE2 in UTF mode
// with Unicode properties, so \b, \w and \s know every script.
#include <pcre2.h>

#include <algorithm>
#include <array>
#include <memory>
#include <unordered_map>

#include "base/util.hpp"
#include "model/canonical.hpp"
#include "writing/habits.hpp"
#include "writing/habits_common.hpp"

namespace kestle::habits {
namespace {

// Bounds on the engine's work per match, so no text can make a match run away; a match that
// reaches them counts as none.
constexpr std::uint32_t kMatchLimit = 1'000'000;
constexpr std::uint32_t kDepthLimit = 10'000;

// A shape or opener must reach these many uses before it is compared with the reference at all, so
// a tiny typical count can't flag a handful of uses.
constexpr std::size_t kMinShapeUses = 4;
constexpr std::size_t kMinOpenerUses = 8;

// Each shape's id keys both the baseline's shape counts and the habit key "shape:<id>". Its
// pattern runs through text_hits, and its label is what is shown.
constexpr std::array<Shape, 4> kShapes = {{
    {"pivot-not-but", "(?i)\\bnot (?:a|an|just|the|only|simply|merely)\\b[^.!?;\"\u201d]{1,80}?,? but\\b",
     "\u201cnot a \u2026, but \u2026\u201d"},
    {"pivot-wasnt-was",
     "(?i)\\b(?:it|this|that|he|she|they) (?:wasn't|was not|isn't|is not|weren't)\\b[^.!?]{1,80}[.!?]\\s+"
     "(?:it|this|that|he|she|they) (?:was|is|were)\\b",
     "\u201cIt wasn't \u2026 . It was \u2026\u201d"},
    {"tag-ly", "(?i)[\"\u201d],?\\s+(?:\\w+\\s+){1,2}?(?:said|asked|whispered|murmured|replied)\\s+\\w+ly\\b",
     "a speech tag with an -ly word: \u201csaid softly\u201d"},
    {"tag-voice", "(?i)\\b(?:said|asked|whispered|murmured|replied),? (?:her|his|their) voice\\b",
     "\u201csaid, her voice \u2026\u201d"},
}};

// These deleters let unique_ptr free the PCRE2 objects on every return path.
struct CodeDeleter {
  void operator()(pcre2_code* c) const { pcre2_code_free(c); }
};
struct MatchDataDeleter {
  void operator()(pcre2_match_data* m) const { pcre2_match_data_free(m); }
};
struct ContextDeleter {
  void operator()(pcre2_match_context* m) const { pcre2_match_context_free(m); }
};

bool is_white(char32_t c) { return canonical::detail::is_white(c); }

// Shows an opener key as words, with the slots written plainly: "[she] turned and" becomes "she
// turned and".
std::string key_label(std::string_view key) {
  std::string out;
  for (const std::string& w : split_slots(key)) out += (out.empty() ? "" : " ") + w;
  return out;
}

}  // namespace

std::span<const Shape> shapes() { return kShapes; }

// The hits' offsets count characters (code points) in each paragraph, not UTF-8 bytes.
std::vector<HabitHit> pattern_hits(std::string_view pattern, std::span<const std::u32string> paragraphs) {
  std::vector<std::string> text;
  text.reserve(paragraphs.size());
  for (const std::u32string& p : paragraphs) text.push_back(to_utf8(p));
  return text_hits(pattern, text);
}

std::vector<HabitHit> text_hits(std::string_view pattern, std::span<const std::string> text) {
  int error = 0;
  PCRE2_SIZE error_at = 0;
  std::unique_ptr<pcre2_code, CodeDeleter> code(pcre2_compile(
      reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), PCRE2_UTF | PCRE2_UCP, &error, &error_at, nullptr));
  // A pattern that fails to compile yields no hits rather than an error.
  if (!code) return {};
  pcre2_jit_compile(code.get(), PCRE2_JIT_COMPLETE);  // without JIT the interpreter runs: same hits
  std::unique_ptr<pcre2_match_data, MatchDataDeleter> md(pcre2_match_data_create_from_pattern(code.get(), nullptr));
  std::unique_ptr<pcre2_match_context, ContextDeleter> ctx(pcre2_match_context_create(nullptr));
  pcre2_set_match_limit(ctx.get(), kMatchLimit);
  pcre2_set_depth_limit(ctx.get(), kDepthLimit);

  std::vector<HabitHit> out;
  for (std::size_t p = 0; p < text.size(); ++p) {
    const std::string& subject = text[p];
    // Matches begin and end where characters start, mostly further on each time: character
    // offsets are counted on from the last one.
    std::size_t byte = 0;
    std::uint64_t chars = 0;
    // Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx) up to `to`, and restarts
    // from zero when asked for an earlier offset. E.g. "é!" is bytes C3 A9 21, so byte 2 is
    // character 1.
    auto char_at = [&](std::size_t to) {
      if (to < byte) byte = chars = 0;
      for (; byte < to; ++byte) chars += (static_cast<unsigned char>(subject[byte]) & 0xC0) != 0x80;
      return chars;
    };
    PCRE2_SIZE start = 0;
    // The first match checks the whole subject is UTF-8 (none is found otherwise); later ones
    // need not check it again.
    std::uint32_t options = 0;
    // The comparison is <= so that an empty match at the very end can still be found.
    while (start <= subject.size()) {
      const int rc = pcre2_match(code.get(), reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), start,
                                 options, md.get(), ctx.get());
      options = PCRE2_NO_UTF_CHECK;
      if (rc < 0) break;  // no match, or a limit reached: no further hits in this paragraph
      const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md.get());
      const std::uint64_t from = char_at(ov[0]);
      out.push_back({p, from, char_at(ov[1])});
      // An empty match would be found again at the same place forever. Instead the search steps
      // past one whole character, or stops at the end of the subject.
      if (ov[1] == ov[0]) {
        if (ov[1] >= subject.size()) break;
        std::size_t next = ov[1] + 1;
        while (next < subject.size() && (static_cast<unsigned char>(subject[next]) & 0xC0) == 0x80) ++next;
        start = next;
      } else {
        start = ov[1];
      }
    }
  }
  return out;
}

// Splits a paragraph into [start, end) character ranges. A sentence ends where !, ", ., ? or a
// right double quote is followed by white space, and that white space belongs to neither sentence.
// E.g. "Go. Now" gives (0,3) and (4,7).
std::vector<std::pair<std::uint64_t, std::uint64_t>> sentences(std::u32string_view chars) {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> out;
  auto has_text = [&](std::size_t from, std::size_t to) {
    return std::any_of(chars.begin() + static_cast<std::ptrdiff_t>(from),
                       chars.begin() + static_cast<std::ptrdiff_t>(to), [](char32_t c) { return !is_white(c); });
  };
  std::size_t s = 0;
  for (std::size_t p = 1; p < chars.size(); ++p) {
    const char32_t before = chars[p - 1];
    if (before != '!' && before != '"' && before != '.' && before != '?' && before != U'\u201D') continue;
    if (!is_white(chars[p])) continue;
    // When the text so far is only white space, s stays put, so that leading white space joins the
    // next sentence's range.
    if (p > s && has_text(s, p)) {
      out.emplace_back(s, p);
      s = p + 1;
    }
  }
  if (s < chars.size() && has_text(s, chars.size())) out.emplace_back(s, chars.size());
  return out;
}

// Trims, lower-cases and maps the right single quote to an apostrophe. It then escapes
// metacharacters and lets each space match any run of white space: "Kind of" becomes
// (?i)\bkind\s+of\b. The normalised form is reported even when empty, and then the pattern is
// empty too.
std::string list_word_pattern(std::string_view word, std::string* normalised) {
  std::string w = util::lower_case(canonical::detail::trim_white(word));
  w = util::str_replace(w, "\u2019", "'");
  if (normalised != nullptr) *normalised = w;
  if (w.empty()) return {};
  std::string escaped;
  for (char c : w) {
    // Escaping works byte by byte. The UTF-8 bytes of non-ASCII letters never fall in this ASCII
    // set, so they pass unchanged.
    if (std::string_view("\\.+*?()|[]{}^$#&-~").find(c) != std::string_view::npos) escaped += '\\';
    if (c == ' ') {
      escaped += "\\s+";
      continue;
    }
    escaped += c;
  }
  return "(?i)\\b" + escaped + "\\b";
}

namespace {

// A shape or opener used at least kFarMore times as often as the reference lists make typical.
void add_if_far_more(std::vector<Habit>& out, std::string key, std::string label, std::string_view kind,
                     std::vector<HabitHit>&& hits, double typical) {
  const double uses = static_cast<double>(hits.size());
  if (uses < kFarMore * typical) return;
  Habit h;
  h.key = std::move(key);
  h.label = std::move(label);
  h.kind = kind;
  h.uses = hits.size();
  h.typical = typical;
  // extra is how far uses exceed the typical count: 12 uses against a typical 2.5 gives 9.5.
  h.extra = uses - typical;
  h.at = std::move(hits);
  out.push_back(std::move(h));
}

}  // namespace

std::vector<Habit> shape_habits(const Draft& d, const HabitBaseline& b) {
  std::vector<Habit> out;
  const double w = static_cast<double>(d.tokens.size());
  for (const Shape& shape : kShapes) {
    std::vector<HabitHit> hits = text_hits(shape.pattern, d.text);
    if (hits.size() < kMinShapeUses) continue;
    const auto it = b.shapes.find(std::string(shape.id));
    // Typical uses are the draft's words times (reference count + 0.5) divided by the reference's
    // words. The +0.5 keeps a shape absent from the reference above zero. E.g. 20,000 words, count
    // 3 and 1,000,000 reference words give 0.07, so 4 hits pass 3 × 0.07.
    const double typical = w * ((it == b.shapes.end() ? 0.0 : it->second) + 0.5) / b.words;
    add_if_far_more(out, "shape:" + std::string(shape.id), std::string(shape.label), "shape", std::move(hits), typical);
  }
  return out;
}

std::vector<Habit> opener_habits(const Draft& d, const HabitBaseline& b) {
  std::uint64_t sentence_count = 0;
  std::unordered_map<std::string, std::size_t> group_of;
  std::vector<std::pair<std::string, std::vector<HabitHit>>> groups;  // in order of first use
  std::string key;
  std::size_t next = 0;  // the paragraph's tokens, in text order, follow the earlier ones'
  for (std::size_t p = 0; p < d.chars.size(); ++p) {
    while (next < d.tokens.size() && d.tokens[next].para < p) ++next;
    for (const auto& [s, e] : sentences(d.chars[p])) {
      ++sentence_count;
      while (next < d.tokens.size() && d.tokens[next].para == p && d.tokens[next].from < s) ++next;
      std::array<std::size_t, 3> first{};
      std::size_t found = 0;
      // Takes the first three tokens lying wholly inside the sentence. With fewer than three, the
      // sentence still counts towards sentence_count but gives no opener.
      for (std::size_t k = next; k < d.tokens.size() && d.tokens[k].para == p && found < 3 && d.tokens[k].from < e;
           ++k) {
        if (d.tokens[k].to <= e) first[found++] = k;
      }
      if (found < 3) continue;
      // An opener with a proper name among its three words is left out, so a character's name
      // never forms an opener.
      if (std::any_of(first.begin(), first.end(), [&](std::size_t k) { return d.names[d.word[k]]; })) continue;
      key.clear();
      for (std::size_t k : first) {
        if (!key.empty()) key += ' ';
        // The key joins slotted words, so "She turned and" and "He turned and" both fall under
        // "[she] turned and".
        key += d.words[d.word[k]];
      }
      const auto [it, added] = group_of.try_emplace(key, groups.size());
      if (added) groups.emplace_back(key, std::vector<HabitHit>{});
      // A hit runs from the first word's start to the third word's end.
      groups[it->second].second.push_back({p, d.tokens[first[0]].from, d.tokens[first[2]].to});
    }
  }
  std::vector<Habit> out;
  const double s = static_cast<double>(sentence_count);
  for (auto& [key, hits] : groups) {
    if (hits.size() < kMinOpenerUses) continue;
    const auto it = b.openers.find(key);
    // This works like the shape estimate, but per sentence against the reference's sentence count.
    const double typical = s * ((it == b.openers.end() ? 0.0 : it->second) + 0.5) / b.sentences;
    add_if_far_more(out, "opener:" + key, "sentences opening \u201c" + key_label(key) + "\u201d", "opener",
                    std::move(hits), typical);
  }
  return out;
}

// Unlike shapes and openers, each list gives a habit even with no hits. The hits of all its words
// are merged in text order, and forms lists each matched word with its count, most used first.
std::vector<Habit> list_habits(const Draft& d, std::span<const List> lists) {
  std::vector<Habit> out;
  for (const List& list : lists) {
    struct Counted {
      std::string word;
      std::size_t count;
    };
    std::vector<Counted> counted;
    std::vector<HabitHit> hits;
    for (const std::string& raw : list.words) {
      std::string word;
      const std::string pattern = list_word_pattern(raw, &word);
      if (pattern.empty()) continue;
      std::vector<HabitHit> mine = text_hits(pattern, d.text);
      counted.push_back({word, mine.size()});
      hits.insert(hits.end(), mine.begin(), mine.end());
    }
    // A word that is also part of a longer listed phrase is counted under both.
    std::stable_sort(hits.begin(), hits.end(), [](const HabitHit& a, const HabitHit& b) {
      return a.para != b.para ? a.para < b.para : a.from < b.from;
    });
    // A stable sort keeps the list's own order among words with equal counts.
    std::stable_sort(counted.begin(), counted.end(),
                     [](const Counted& a, const Counted& b) { return a.count > b.count; });
    Habit h;
    h.key = "list:" + list.name;
    h.label = list.name;
    h.kind = "list";
    h.uses = hits.size();
    h.at = std::move(hits);
    for (const Counted& c : counted) {
      if (c.count > 0) h.forms.push_back(c.word + " " + std::to_string(c.count));
    }
    out.push_back(std::move(h));
  }
  return out;
}

}  // namespace kestle::habits
