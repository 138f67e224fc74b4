#pragma once
// Folder writing/: the writing aids: goals, habits, spelling, darlings.
//
// Word goals of a project: one goal, kept in "goals.json", of words to write in one tab between
// two times, and the progress of a tab measured against the project's saved states: the words a
// tab held at a moment are those of the saved state nearest before it.
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/record_shape.hpp"
#include "model/checkpoint.hpp"
#include "model/store.hpp"

namespace kestle::util::json {
class Reader;
}

namespace kestle::goals {

// Words aimed at in one tab between two times (milliseconds since the Unix epoch).
struct Goal {
  std::string tab;
  std::uint64_t target = 0;
  std::uint64_t from_ms = 0;
  std::uint64_t to_ms = 0;

  bool operator==(const Goal&) const = default;
};

Goal read_goal(util::json::Reader& r);

// One tab's words now and against the project's goal. Which optional members are set is the
// counting's decision; the reply writes unset ones as null.
struct WordProgress {
  std::uint64_t words = 0;
  std::int64_t today = 0;  // gained since the start of the day; negative when words were removed
  std::optional<Goal> goal;
  std::optional<std::int64_t> toward;      // gained since the goal's start
  std::optional<std::uint64_t> days_left;  // a part of a day counts whole
  std::optional<std::uint64_t> per_day;    // words still needed each day left, rounded up

  bool operator==(const WordProgress&) const = default;
};

nlohmann::json goal_to_value(const Goal& goal);

// Words of one canonical line: its plain text (heading and list markers and marks left out, the
// text of notes counted) split at Unicode white space; a page-break line ("\f") counts nothing.
std::uint64_t line_words(std::string_view line);
// The sum over a text's lines ("\n", a "\r" before it dropped).
std::uint64_t text_words(std::string_view text);

// The tab's words at moment t: in the last state strictly before t (equal times: the later in
// history order), else the first state at or after t (equal times: the earlier). None when there
// is no state; 0 when that state has no such tab or its text cannot be read.
std::optional<std::uint64_t> tab_words_at(const store::Store& store, std::span<const checkpoint::SavedState> states,
                                          std::string_view tab, std::uint64_t t);

// The goal in "goals.json": none when the file is missing or cannot be read or decoded.
std::optional<Goal> load_goal(const std::filesystem::path& project);

// The progress of the tab whose current paragraphs (one canonical line each) are given. `today`
// and `toward` are 0 without saved states; the goal's members are null when the goal is for
// another tab; once `to_ms` is not after `now_ms`, `days_left` is 0 and `per_day` null. Opens the
// project's store (creating its folders); fails only when that or listing the states fails.
WordProgress word_progress(const std::filesystem::path& project, std::string_view tab,
                           std::span<const std::string> paragraphs, std::uint64_t today_start_ms, std::uint64_t now_ms);

// Writes the goal as sent (no checks of tab or times), or removes "goals.json" for none (a
// missing file counts as removed). A "goals.json" that exists but cannot be read or decoded is
// moved aside first ("goals.json.unreadable-<ms>"), so a hand-edited goal is never lost.
void set_goal(const std::filesystem::path& project, const std::optional<Goal>& goal);

}  // namespace kestle::goals

// The stored and sent form of these records.
namespace kestle::record_shape {

template <>
struct Shape<goals::Goal> {
  using G = goals::Goal;
  static constexpr std::string_view expecting = "struct Goal";
  static constexpr auto fields = std::make_tuple(req<Str>("tab", &G::tab), req<U64>("target", &G::target),
                                                 req<U64>("from_ms", &G::from_ms), req<U64>("to_ms", &G::to_ms));
};

}  // namespace kestle::record_shape
