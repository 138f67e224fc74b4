// The JSON layer's parser, under every stored file and request. A parsed value written in either
// layout must parse back to the same value and be written the same again; the compact text read
// straight from the input must be what the tree gives, or fail with the same error.
#include <cstdint>
#include <string>

#include "base/error.hpp"
#include "base/util_json.hpp"
#include "fuzz.hpp"

using namespace kestle;
namespace json = kestle::util::json;

namespace {

std::string failure(const Error& e) { return "error " + std::to_string(static_cast<int>(e.kind())) + ": " + e.text(); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = fuzz::text(data, size);
  std::string straight;
  try {
    straight = json::read_text(input, json::read_compact).text;
  } catch (const Error& e) {
    straight = failure(e);
  }
  nlohmann::json value;
  try {
    value = json::parse(input);
  } catch (const Error& e) {
    fuzz::require(straight == failure(e), "compact text fails otherwise than the tree");
    return 0;
  }
  fuzz::require(straight == json::dump(value), "compact text differs from the tree's");
  for (const json::Layout layout : {json::Layout::compact, json::Layout::pretty}) {
    const std::string once = json::dump(value, layout);
    const nlohmann::json again = json::parse(once);
    fuzz::require(json::dump(again, layout) == once, "a written value reads back differently");
  }
  return 0;
}
