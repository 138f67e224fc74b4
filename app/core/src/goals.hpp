#pragma once
// Word goals of a project.
#include <cstdint>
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

}  // namespace kestle::goals
