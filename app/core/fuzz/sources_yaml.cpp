// "sources.yml", which authors edit by hand. A library read back is written the same.
#include <cstdint>
#include <optional>

#include "base/error.hpp"
#include "fuzz.hpp"
#include "sources/sources.hpp"

using namespace kestle;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::require_round_trip(
      fuzz::text(data, size),
      [](std::string_view t) { return fuzz::or_none([&] { return sources::parse_library(t); }); },
      sources::library_to_yaml, "a library reads back differently");
  return 0;
}
