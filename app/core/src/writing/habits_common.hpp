#pragma once
// What the parts of the habits analysis share inside the module.
#include <array>
#include <string>
#include <string_view>
#include <unordered_set>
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

// What the later steps need of the draft.
struct Draft {
  std::vector<std::u32string> chars;
  std::vector<HabitToken> tokens;
  std::unordered_set<std::string> names;  // proper names, lower case
};

// Steps 8, 9 and 11: shape, opener and word-list habits.
std::vector<Habit> shape_habits(const Draft& draft, const HabitBaseline& baseline);
std::vector<Habit> opener_habits(const Draft& draft, const HabitBaseline& baseline);
std::vector<Habit> list_habits(const Draft& draft, std::span<const List> lists);

}  // namespace kestle::habits
