// The JSON layer's parser, under every stored file and request. A parsed value written in either
// layout must parse back to the same value and be written the same again.
#include <cstdint>

#include "base/error.hpp"
#include "base/util_json.hpp"
#include "fuzz.hpp"

using namespace kestle;
namespace json = kestle::util::json;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  nlohmann::json value;
  try {
    value = json::parse(fuzz::text(data, size));
  } catch (const Error&) {
    return 0;
  }
  for (const json::Layout layout : {json::Layout::compact, json::Layout::pretty}) {
    const std::string once = json::dump(value, layout);
    const nlohmann::json again = json::parse(once);
    fuzz::require(json::dump(again, layout) == once, "a written value reads back differently");
  }
  return 0;
}
