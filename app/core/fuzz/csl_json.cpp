// CSL-JSON handed to "importsources": an array of items, an object with "items", or one item.
#include <cstdint>

#include "fuzz.hpp"
#include "sources/import.hpp"

using namespace kestle;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  sources::parse_csl_json(fuzz::text(data, size));
  return 0;
}
