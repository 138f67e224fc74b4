// Requests as the page's door and the development server receive them: text parsed by the JSON layer,
// then decoded into a command. What the decoder writes back must decode to itself.
#include <cstdint>

#include "base/error.hpp"
#include "base/util_json.hpp"
#include "fuzz.hpp"
#include "protocol/request.hpp"

using namespace kestle;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  nlohmann::json value;
  try {
    value = util::json::parse(fuzz::text(data, size));
  } catch (const Error&) {
    return 0;
  }
  nlohmann::json back;
  try {
    back = request::to_json(request::decode(value));
  } catch (const Error&) {
    return 0;
  }
  fuzz::require(request::to_json(request::decode(back)) == back, "a request written back decodes to another");
  return 0;
}
