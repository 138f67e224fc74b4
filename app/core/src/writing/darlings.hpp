#pragma once
// Darlings: passages the author once wrote in a tab and later cut. The saved states are walked in
// history order; each changed version of the tab is compared with the one before, and a paragraph
// that vanished without a close successor is a darling, unless the latest version holds it (or a
// paragraph like it) again.
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace kestle::darlings {

struct CutPassage {
  std::string text;                    // the line as it stood in the older version, marks included
  std::string cut_in;                  // the state in which it was first missing
  std::string last_in;                 // the last state that still held the older version
  std::optional<std::string> chapter;  // nearest "# " heading above it, normalised
  std::uint64_t words = 0;
  std::uint64_t cut_ms = 0;  // the time of `cut_in`

  bool operator==(const CutPassage&) const = default;
};

using Shingles = std::unordered_set<std::string>;

// The form paragraphs are compared in: "*", "_" and "~" removed; a backslash removed with the
// character after it kept as it is (a final backslash just removed); white space runs made one
// blank, ends trimmed; lower-cased.
std::string normalise_words(std::string_view text);
// Words of the normalised text.
std::uint64_t count_words(std::string_view text);
// Every run of three consecutive words of a normalised text; with one or two words, each word;
// none for no words.
Shingles shingles(std::string_view normalised);
// 2 × shared ÷ (|a| + |b|); 0 when either is empty. Paragraphs are alike at 0.45 or more.
double word_set_similarity(const Shingles& a, const Shingles& b);

// The darlings of the tab, cut most recently first (equal times by text bytes). Lines of fewer
// than `min_words` words and headings are never darlings. Fails with the history's read error or
// a changed version's text error.
std::vector<CutPassage> find_cuts(const std::filesystem::path& project, std::string_view tab, std::uint64_t min_words);

// The reply array: per passage "text", "words", "chapter" (or null), "cut_ms", "cut_in", "last_in".
nlohmann::json cuts_to_value(std::span<const CutPassage> cuts);

}  // namespace kestle::darlings
