#include "sources/sources.hpp"

#include <unicode/utf8.h>

#include <cstdint>

namespace kestle::sources {

std::vector<char32_t> to_chars(std::string_view text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  std::vector<char32_t> out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    UChar32 c;
    U8_NEXT_OR_FFFD(bytes, i, text.size(), c);
    out.push_back(static_cast<char32_t>(c));
  }
  return out;
}

}  // namespace kestle::sources
