#pragma once
// What the parts of the habits analysis share inside the module.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "writing/habits.hpp"

namespace kestle::habits {

inline constexpr std::array<std::string_view, 70> kStopWords = {
    "the", "a",   "an",    "and",   "or",    "but",  "of",    "to",    "in",  "on",   "at",   "for",   "with",  "from",
    "by",  "as",  "is",    "was",   "were",  "be",   "been",  "it",    "its", "i",    "you",  "he",    "she",   "they",
    "we",  "her", "his",   "their", "them",  "him",  "me",    "my",    "our", "that", "this", "these", "those", "not",
    "no",  "so",  "than",  "then",  "there", "here", "into",  "out",   "up",  "down", "over", "had",   "have",  "has",
    "do",  "did", "would", "could", "will",  "just", "[her]", "[she]", "s",   "t",    "d",    "ll",    "re",    "ve"};

// A habit's uses count against its typical count when at least this many times greater.
inline constexpr double kFarMore = 3.0;

bool is_stop_word(std::string_view word);
std::u32string to_chars(std::string_view text);
std::string to_utf8(std::u32string_view chars);

// What the later steps need of the draft. Words are looked up by id: each distinct slotted word
// gets one, in order of first use.
struct Draft {
  std::vector<std::u32string> chars;
  std::vector<std::string> text;  // `chars` as UTF-8, as the patterns read them
  std::vector<HabitToken> tokens;
  std::vector<std::uint32_t> word;      // per token: the id of its slotted word
  std::vector<std::string_view> words;  // per id: the slotted word (views into `tokens` or static slots)
  std::vector<bool> names;              // per id: a proper name (a slot never is)
};

// pattern_hits over paragraphs already in UTF-8.
std::vector<HabitHit> text_hits(std::string_view pattern, std::span<const std::string> text);

// Steps 8, 9 and 11: shape, opener and word-list habits.
std::vector<Habit> shape_habits(const Draft& draft, const HabitBaseline& baseline);
std::vector<Habit> opener_habits(const Draft& draft, const HabitBaseline& baseline);
std::vector<Habit> list_habits(const Draft& draft, std::span<const List> lists);

}  // namespace kestle::habits
