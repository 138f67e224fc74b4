#pragma once
// Spell checking of the paragraphs the author sees, and the project's own word list.
//
// The checker is enchant-2 over the hunspell dictionaries, one per worker thread (thread_local,
// tried once on the thread's first use and never retried there, even when none could be made).
// Words are found with ICU's word break iterator (letter words only) and each is asked of the
// dictionary; positions are reported in Unicode scalar values of the paragraph's plain text.
//
// "spelling.json" holds the words a book may invent: a fixed note, then the words. It is a side
// file: neither hashed nor part of any saved state.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "model/inline_marks.hpp"

namespace kestle::spelling {

struct Misspelling {
  std::string word;  // as in the text, with its letter case
  std::uint64_t para = 0;
  std::uint64_t from = 0;  // character offsets in the paragraph's plain text
  std::uint64_t to = 0;
};

// The user's language ("en_GB" from LC_ALL, else LC_MESSAGES, else LANG such as
// "en_GB.UTF-8"); empty when none of them is set.
std::string user_language();

// Whether the calling thread has a checker (trying to make one on its first use).
bool checker_available();

// Misspellings by paragraph, then in text order; none without a checker. Words whose full
// lower-case form is in `allowed` are not reported.
std::vector<Misspelling> check_paragraphs(const std::vector<std::string>& paragraphs,
                                          const std::set<std::string>& allowed);

// Plain-text positions where the check text gets a blank, so a word never runs into the note,
// citation or figure beside it. Consecutive equal positions are merged.
std::vector<std::size_t> gap_positions(const std::vector<inline_marks::InlineNode>& nodes);

// Characters of the text that begin before a UTF-16 offset (all of them at or beyond its end).
std::size_t utf16_to_char_offset(std::string_view text, std::size_t offset);

// Up to `most` suggestions (at least one is considered even for 0), never empty strings or the
// word itself; empty without a checker.
std::vector<std::string> suggest(std::string_view word, std::size_t most);

nlohmann::json misspelling_to_value(const std::vector<Misspelling>& list);

// ---- The project's word list ----

// The words in file order. Never fails: a missing, unreadable or undecodable file is an empty
// list; elements that are not strings are skipped.
std::vector<std::string> read_words_file(const std::filesystem::path& project);
void write_words_file(const std::filesystem::path& project, const std::vector<std::string>& words);
// The words in their full Unicode lower-case form.
std::set<std::string> load_allowed_words(const std::filesystem::path& project);

// Adds the trimmed word unless it is empty or the list holds it in any case; the list is then
// sorted stably by lower-case form. A file that exists but cannot be read or decoded is moved
// aside ("spelling.json.unreadable-<ms>") before the new list replaces it, so no word is lost.
bool learn_word(const std::filesystem::path& project, std::string_view word);
// Removes every case variant of the word as given (untrimmed); writes only when one was removed,
// keeping the order.
bool forget_word(const std::filesystem::path& project, std::string_view word);

// Full Unicode lower-casing.
std::string lower(std::string_view text);

}  // namespace kestle::spelling
