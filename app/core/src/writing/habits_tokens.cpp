// The words of a draft as the habits analysis counts them: characters, tokens and pronoun slots.
#include <algorithm>
#include <array>

#include "base/utf8.hpp"
#include "model/canonical.hpp"
#include "model/inline_marks.hpp"
#include "writing/habits.hpp"
#include "writing/habits_common.hpp"

namespace kestle::habits {
namespace {

// Only ASCII letters and the apostrophe form words, so digits and other scripts end a token. E.g.
// "don't" is one token.
bool is_word_char(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '\''; }

// Unlike sentence splitting, a left double quote also counts here, so a word after an opening
// quote starts a sentence.
bool ends_sentence_before(char32_t c) {
  return c == '!' || c == '"' || c == '.' || c == '?' || c == U'\u201C' || c == U'\u201D';
}

// Whether a word starting at `at` stands inside a sentence: the nearest character before it that
// is not white space exists and ends no sentence.
bool mid_sentence(std::u32string_view chars, std::size_t at) {
  while (at > 0) {
    const char32_t c = chars[at - 1];
    if (!canonical::detail::is_white(c)) return !ends_sentence_before(c);
    --at;
  }
  // A word with nothing but white space before it begins a sentence.
  return false;
}

}  // namespace

std::u32string to_chars(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const auto [c, next] = canonical::detail::next_char(text, at);
    out.push_back(c);
    at = next;
  }
  return out;
}

std::string to_utf8(std::u32string_view chars) {
  std::string out;
  out.reserve(chars.size());
  for (char32_t c : chars) util::append_utf8(out, c);
  return out;
}

bool is_stop_word(std::string_view word) {
  return std::find(kStopWords.begin(), kStopWords.end(), word) != kStopWords.end();
}

// Strips inline marks, then turns both curly single quotes into ASCII apostrophes so "don’t"
// tokenises like "don't".
std::u32string paragraph_chars(std::string_view paragraph) {
  std::u32string chars = to_chars(inline_marks::plain_text(paragraph));
  for (char32_t& c : chars) {
    if (c == U'\u2018' || c == U'\u2019') c = '\'';
  }
  return chars;
}

std::vector<HabitToken> tokenise(std::span<const std::u32string> paragraphs) {
  std::vector<HabitToken> out;
  for (std::size_t p = 0; p < paragraphs.size(); ++p) {
    const std::u32string& chars = paragraphs[p];
    std::size_t i = 0;
    while (i < chars.size()) {
      if (!is_word_char(chars[i])) {
        ++i;
        continue;
      }
      const std::size_t start = i;
      std::string word;
      while (i < chars.size() && is_word_char(chars[i])) {
        const char32_t c = chars[i];
        // Lower-cases by ASCII arithmetic. from and to are character offsets, with to one past the
        // word's end.
        word += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        ++i;
      }
      out.push_back({.word = std::move(word),
                     .para = p,
                     .from = start,
                     .to = i,
                     .mid_sentence = mid_sentence(chars, start),
                     .capitalised = chars[start] >= 'A' && chars[start] <= 'Z'});
    }
  }
  return out;
}

// Folds subject pronouns to [she] and possessives to [her]. Since "her" is checked only as a
// possessive, it always becomes [her].
std::string_view pronoun_slot(std::string_view word) {
  if (word == "i" || word == "he" || word == "she" || word == "they") return "[she]";
  if (word == "my" || word == "his" || word == "her" || word == "your" || word == "their") return "[her]";
  return word;
}

// Splits on single spaces and drops the empty pieces left by doubled or edge spaces. The slots
// come out as plain words: "[she] said  [her]" gives she, said, her.
std::vector<std::string> split_slots(std::string_view key) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at <= key.size()) {
    std::size_t end = key.find(' ', at);
    if (end == std::string_view::npos) end = key.size();
    const std::string_view w = key.substr(at, end - at);
    if (!w.empty()) out.emplace_back(w == "[she]" ? "she" : w == "[her]" ? "her" : w);
    at = end + 1;
  }
  return out;
}

std::string label_words(std::string_view key) {
  std::string out;
  for (const std::string& w : split_slots(key)) out += (out.empty() ? "" : " ") + w;
  return out;
}

// A contraction or any other word holding an apostrophe never counts as a content word.
bool is_content_word(std::string_view word) { return !is_stop_word(word) && word.find('\'') == std::string_view::npos; }

}  // namespace kestle::habits
