#include "search/index.hpp"

#include <unicode/utf8.h>

#include <cstdint>

namespace kestle::index {

std::string first_chars(std::string_view text, std::size_t n) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  std::size_t end = 0;
  for (std::size_t count = 0; count < n && end < text.size(); ++count) U8_FWD_1(bytes, end, text.size());
  return std::string(text.substr(0, end));
}

}  // namespace kestle::index
