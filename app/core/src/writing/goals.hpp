#pragma once
// Folder writing/: the writing aids: goals, habits, spelling, darlings.
//
// Word goals of a project.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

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
};

nlohmann::json goal_to_value(const Goal& goal);

}  // namespace kestle::goals
