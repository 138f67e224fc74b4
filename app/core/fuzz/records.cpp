// The lenient record readers of the stored files a hand or another program may have edited: a saved
// state's manifest, "boards.json", "comments.json", "goals.json" and a map of names (the labels). The
// first byte picks the reader. Each stored form read back is written the same.
#include <cstdint>
#include <optional>

#include "base/error.hpp"
#include "base/util_json.hpp"
#include "fuzz.hpp"
#include "model/checkpoint.hpp"
#include "notes/cards.hpp"
#include "notes/comments.hpp"
#include "writing/goals.hpp"

using namespace kestle;
namespace json = kestle::util::json;

using fuzz::or_none;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view text = fuzz::text(data + 1, size - 1);
  switch (data[0] % 5) {
    case 0:
      fuzz::require_round_trip(
          text, [](std::string_view t) { return or_none([&] { return checkpoint::read_manifest(t); }); },
          checkpoint::manifest_json, "a manifest reads back differently");
      break;
    case 1:
      fuzz::require_round_trip(text, cards::parse_boards, cards::boards_text, "boards read back differently");
      break;
    case 2:
      fuzz::require_round_trip(text, comments::parse, comments::to_text, "comments read back differently");
      break;
    case 3:
      fuzz::require_round_trip(
          text,
          [](std::string_view t) {
            return or_none([&] { return json::read_text(t, [](json::Reader& r) { return goals::read_goal(r); }); });
          },
          [](const goals::Goal& g) { return json::dump(goals::goal_to_value(g)); }, "a goal reads back differently");
      break;
    default:
      or_none([&] { return json::read_text(text, json::read_string_map); });
  }
  return 0;
}
