/*
 * Finds misspelled words in paragraphs and keeps the project's list of words a book may invent.
 * Each paragraph is reduced to plain text, gets a blank wherever the parsed inline nodes put a
 * gap, and is copied into UTF-16 beside a table that maps every UTF-16 unit back to a plain-text
 * character index. ICU's word iterator then splits that text, each letter word goes to the
 * thread's enchant dictionary, and word boundaries come back as character offsets. learn_word and
 * forget_word hold a util::ProjectLock across the whole read, change and rewrite, and write_over
 * renames a damaged file before the new list is written.
 */
#include "writing/spelling.hpp"

#include <enchant.h>
#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <unordered_map>
#include <variant>

#include "base/error.hpp"
#include "base/project_lock.hpp"
#include "base/util.hpp"
#include "base/util_json.hpp"
#include "model/canonical.hpp"

namespace kestle::spelling {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kFileName = "spelling.json";
constexpr std::string_view kNote = "Words this book is allowed to invent. Not hashed, not a checkpoint.";

// One thread's checker: a dictionary and the word iterator that finds what to ask it.
class Checker {
 public:
  Checker() {
    broker_ = enchant_broker_init();
    // Without a broker dict_ stays null, so ready() is false and this thread reports no checker
    // from then on.
    if (broker_ == nullptr) return;
    const std::string user = user_language();
    // The user's language is tried first, then en_US; an empty tag (no locale variable set) is
    // skipped, and the first dictionary that opens is kept.
    for (const std::string& tag : {user, std::string("en_US")}) {
      if (tag.empty() || !enchant_broker_dict_exists(broker_, tag.c_str())) continue;
      dict_ = enchant_broker_request_dict(broker_, tag.c_str());
      if (dict_ != nullptr) break;
    }
    UErrorCode status = U_ZERO_ERROR;
    words_.reset(icu::BreakIterator::createWordInstance(icu::Locale::getUS(), status));
    // An iterator that failed to build is dropped, so ready() reports no checker rather than
    // handing out a broken one.
    if (U_FAILURE(status)) words_.reset();
  }
  // The dictionary is freed through its broker, so it must go before the broker itself.
  ~Checker() {
    if (dict_ != nullptr) enchant_broker_free_dict(broker_, dict_);
    if (broker_ != nullptr) enchant_broker_free(broker_);
  }
  // A copy would free the same broker and dictionary twice.
  Checker(const Checker&) = delete;
  Checker& operator=(const Checker&) = delete;

  bool ready() const { return dict_ != nullptr && words_ != nullptr; }
  EnchantDict* dict() const { return dict_; }
  icu::BreakIterator& words() const { return *words_; }

 private:
  EnchantBroker* broker_ = nullptr;
  EnchantDict* dict_ = nullptr;
  std::unique_ptr<icu::BreakIterator> words_;
};

// The thread's checker, made on first use; none when it could not be made (not retried).
Checker* thread_checker() {
  // Built once per thread; a checker that is not ready is kept, not rebuilt, so a failed setup is
  // not retried on that thread.
  thread_local std::unique_ptr<Checker> checker = std::make_unique<Checker>();
  return checker->ready() ? checker.get() : nullptr;
}

std::size_t char_count(std::string_view text) {
  std::size_t n = 0;
  // Counts bytes that are not UTF-8 continuation bytes (10xxxxxx), which gives code points: "é"
  // (C3 A9) counts 1.
  for (unsigned char c : text) n += (c & 0xC0) != 0x80 ? 1 : 0;
  return n;
}

// `at` moves forward over text and line breaks (one character each). A position is recorded before
// and after a note, whose children are walked in between, and at every other node kind. Example:
// Text "ab", another node, Text "c" gives {2}.
void walk_gaps(const std::vector<inline_marks::InlineNode>& nodes, std::size_t& at, std::vector<std::size_t>& out) {
  const auto record = [&out](std::size_t p) {
    // Adjacent nodes at the same position give one blank; an empty note records the same position
    // twice and keeps it once.
    if (out.empty() || out.back() != p) out.push_back(p);
  };
  for (const inline_marks::InlineNode& node : nodes) {
    if (const auto* text = std::get_if<inline_marks::Text>(&node.value)) {
      at += char_count(text->text);
    } else if (std::holds_alternative<inline_marks::LineBreak>(node.value)) {
      at += 1;
    } else if (const auto* note = std::get_if<inline_marks::Note>(&node.value)) {
      record(at);
      walk_gaps(note->children, at, out);
      record(at);
    } else {
      record(at);
    }
  }
}

struct WordsFile {
  std::vector<std::string> words;
  bool damaged = false;  // there, but not readable as a list
};

WordsFile read_state(const fs::path& project) {
  WordsFile out;
  std::string text;
  try {
    text = util::read_file(project / kFileName);
  } catch (const Error& e) {
    // Only a missing file (ENOENT) is a plain empty list; any other read error marks the file
    // damaged so it is moved aside before it is overwritten.
    out.damaged = !(e.kind() == ErrorKind::Os && e.os_code() == ENOENT);
    return out;
  }
  nlohmann::json value;
  try {
    value = util::json::parse(text);
  } catch (const Error&) {
    out.damaged = true;
    return out;
  }
  if (!value.is_object()) {
    out.damaged = true;
    return out;
  }
  auto words = value.find("words");
  // An object without "words" counts as an empty list, not a damaged one.
  if (words == value.end()) return out;
  if (!words->is_array()) {
    out.damaged = true;
    return out;
  }
  for (const nlohmann::json& w : *words) {
    // Non-string elements are dropped without marking the file damaged.
    if (w.is_string()) out.words.push_back(w.get<std::string>());
  }
  return out;
}

// A damaged list is kept beside the new one rather than replaced by it.
void write_over(const fs::path& project, const WordsFile& before, const std::vector<std::string>& words) {
  // The rename comes first so the unreadable content survives under a millisecond-stamped name
  // once the new list replaces it.
  if (before.damaged) {
    const fs::path file = project / kFileName;
    util::rename_with_retry(file, fs::path(file.string() + ".unreadable-" + std::to_string(util::now_ms())));
  }
  write_words_file(project, words);
}

}  // namespace

std::string user_language() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = std::getenv(name);
    if (v == nullptr || *v == '\0') continue;
    std::string_view s(v);
    // Cuts off the encoding and modifier: "en_GB.UTF-8" becomes "en_GB", and "de_DE@euro" becomes
    // "de_DE". The first non-empty variable wins even when no dictionary exists for it.
    s = s.substr(0, s.find_first_of(".@"));
    return std::string(s);
  }
  return "";
}

bool checker_available() { return thread_checker() != nullptr; }

std::vector<std::size_t> gap_positions(const std::vector<inline_marks::InlineNode>& nodes) {
  std::vector<std::size_t> out;
  std::size_t at = 0;
  walk_gaps(nodes, at, out);
  return out;
}

std::size_t utf16_to_char_offset(std::string_view text, std::size_t offset) {
  std::size_t units = 0, chars = 0;
  // A character above U+FFFF counts two units. For "a😀b" an offset of 2 lands inside the pair, and
  // 2 is returned because the emoji began before it.
  for (std::size_t i = 0; i < text.size() && units < offset;) {
    const auto [c, next] = canonical::detail::next_char(text, i);
    units += c > 0xFFFF ? 2 : 1;
    ++chars;
    i = next;
  }
  return chars;
}

std::vector<Misspelling> check_paragraphs(const std::vector<std::string>& paragraphs,
                                          const std::set<std::string>& allowed) {
  std::vector<Misspelling> out;
  Checker* checker = thread_checker();
  if (checker == nullptr) return out;
  icu::BreakIterator& words = checker->words();
  std::string utf8;
  // A book repeats its words: each distinct word is asked of the dictionary once per check.
  std::unordered_map<std::string, bool> known;
  for (std::size_t para = 0; para < paragraphs.size(); ++para) {
    const std::string plain = inline_marks::plain_text(paragraphs[para]);
    const std::vector<std::size_t> gaps = gap_positions(inline_marks::parse(paragraphs[para]));
    // The check text in UTF-16, with the plain-text position of every unit's character.
    icu::UnicodeString check;
    std::vector<std::uint32_t> place;  // per UTF-16 unit, then one past the end
    // Reserves capacity only: a UTF-8 byte count is never below the UTF-16 unit count, plus one
    // blank per gap and one spare.
    check.getBuffer(static_cast<std::int32_t>(plain.size() + gaps.size() + 1));
    check.releaseBuffer(0);
    place.reserve(plain.size() + gaps.size() + 1);
    std::size_t gap = 0;
    std::uint32_t n = 0;
    // `n` is the plain-text character index. Blanks for a gap at n go before character n. Example:
    // plain "ab" with gaps {1} gives check "a b" and place [0,1,1,2].
    for (std::size_t i = 0; i < plain.size(); ++n) {
      while (gap < gaps.size() && gaps[gap] == n) {
        check.append(static_cast<UChar>(' '));
        place.push_back(n);
        ++gap;
      }
      const auto [c, next] = canonical::detail::next_char(plain, i);
      i = next;
      check.append(static_cast<UChar32>(c));
      place.push_back(n);
      // Both units of a surrogate pair map to the same character, so place stays indexed by UTF-16
      // offset.
      if (c > 0xFFFF) place.push_back(n);
    }
    // End entry, so the end boundary of the last word maps to the character count.
    place.push_back(n);
    words.setText(check);
    std::int32_t start = words.first();
    for (std::int32_t end = words.next(); end != icu::BreakIterator::DONE; start = end, end = words.next()) {
      const std::int32_t status = words.getRuleStatus();
      // Only letter words are checked; spaces, punctuation, numbers and kana or ideographic runs
      // are skipped.
      if (status < UBRK_WORD_LETTER || status >= UBRK_WORD_LETTER_LIMIT) continue;
      utf8.clear();
      check.tempSubStringBetween(start, end).toUTF8String(utf8);
      // The cache key is the exact spelling, so "The" and "the" are each asked once.
      auto [it, fresh] = known.try_emplace(utf8, true);
      if (fresh) {
        // enchant returns 0 for a known word and a negative value on error; both count as correct,
        // so an error never produces a report.
        it->second = enchant_dict_check(checker->dict(), utf8.data(), static_cast<ssize_t>(utf8.size())) <= 0;
      }
      if (it->second) continue;
      // The allowed set holds lower-case forms, so "Zorb" passes when the list holds "zorb".
      if (allowed.contains(lower(utf8))) continue;
      // start and end are UTF-16 offsets; place turns them into plain-text character offsets.
      out.push_back({utf8, para, place[static_cast<std::size_t>(start)], place[static_cast<std::size_t>(end)]});
    }
  }
  return out;
}

std::vector<std::string> suggest(std::string_view word, std::size_t most) {
  std::vector<std::string> out;
  Checker* checker = thread_checker();
  if (checker == nullptr) return out;
  std::size_t count = 0;
  char** list = enchant_dict_suggest(checker->dict(), word.data(), static_cast<ssize_t>(word.size()), &count);
  if (list == nullptr) return out;
  for (std::size_t i = 0; i < count; ++i) {
    const std::string s = util::lossy_utf8(list[i] ? std::string_view(list[i]) : std::string_view());
    if (!s.empty() && s != word) out.push_back(s);
    if (out.size() >= most) break;
  }
  // The list must be released through the dictionary that made it.
  enchant_dict_free_string_list(checker->dict(), list);
  return out;
}

nlohmann::json misspelling_to_value(const std::vector<Misspelling>& list) {
  nlohmann::json out = nlohmann::json::array();
  for (const Misspelling& m : list) {
    out.push_back({{"para", m.para}, {"from", m.from}, {"to", m.to}, {"word", m.word}});
  }
  return out;
}

std::string lower(std::string_view text) {
  std::string out;
  // The root locale gives language-neutral lower-casing, with no Turkish dotless-i rules.
  icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())))
      .toLower(icu::Locale::getRoot())
      .toUTF8String(out);
  return out;
}

std::vector<std::string> read_words_file(const fs::path& project) { return read_state(project).words; }

void write_words_file(const fs::path& project, const std::vector<std::string>& words) {
  util::json::Writer w(util::json::Layout::pretty);
  w.begin_object().key("note").string(kNote).key("words").begin_array();
  for (const std::string& word : words) w.string(word);
  w.end_array().end_object();
  util::write_durably(project / kFileName, w.take());
}

std::set<std::string> load_allowed_words(const fs::path& project) {
  std::set<std::string> out;
  // Case variants in the file collapse into one entry.
  for (const std::string& w : read_words_file(project)) out.insert(lower(w));
  return out;
}

bool learn_word(const fs::path& project, std::string_view word) {
  const util::ProjectLock lock(project);
  const std::string_view trimmed = canonical::detail::trim_white(word);
  // A whitespace-only word returns false without reading or writing the file.
  if (trimmed.empty()) return false;
  WordsFile state = read_state(project);
  const std::string key = lower(trimmed);
  for (const std::string& w : state.words) {
    // A match in any case returns false before anything is written, so a damaged file is not moved
    // aside in this case.
    if (lower(w) == key) return false;
  }
  std::vector<std::string> words = state.words;
  words.emplace_back(trimmed);
  std::vector<std::pair<std::string, std::string>> keyed;
  // Pairs each word with its lower-case key. The stable sort keeps the file order of equal keys:
  // "beta", "Alpha" plus "gamma" becomes "Alpha", "beta", "gamma".
  for (std::string& w : words) keyed.emplace_back(lower(w), std::move(w));
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  words.clear();
  for (auto& [k, w] : keyed) words.push_back(std::move(w));
  write_over(project, state, words);
  return true;
}

bool forget_word(const fs::path& project, std::string_view word) {
  const util::ProjectLock lock(project);
  WordsFile state = read_state(project);
  const std::string key = lower(word);
  std::vector<std::string> words = state.words;
  // The word is not trimmed, so " zorb" removes nothing and returns false.
  const auto removed = std::erase_if(words, [&key](const std::string& w) { return lower(w) == key; });
  // Nothing is written when no word matched, so a damaged file stays in place.
  if (removed == 0) return false;
  write_over(project, state, words);
  return true;
}

}  // namespace kestle::spelling
