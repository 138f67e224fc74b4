#pragma once
// The scanners of a JSON string's plain text, one per block width: the reader takes the widest the
// processor runs, and tests hold them against each other.
#include <cstddef>
#include <optional>
#include <string_view>

namespace kestle::util::json::detail {

// The run of plain text from `i`: where it ends (the first quote, backslash or control byte, or
// the end of `s`), and whether its bytes are well-formed UTF-8 ending with a whole character.
struct PlainRun {
  std::size_t end = 0;
  bool well_formed = true;

  bool operator==(const PlainRun&) const = default;
};

// Sixteen bytes at a time, on any processor.
PlainRun plain_run_narrow(std::string_view s, std::size_t i);
// Thirty-two at a time; none where the processor lacks AVX2.
std::optional<PlainRun> plain_run_wide(std::string_view s, std::size_t i);

}  // namespace kestle::util::json::detail
