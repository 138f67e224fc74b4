#pragma once
// The project's sources and their citation keys.
#include <string>
#include <string_view>
#include <vector>

namespace kestle::sources {

// The text's characters in order; an ill-formed UTF-8 sequence becomes U+FFFD.
std::vector<char32_t> to_chars(std::string_view text);

}  // namespace kestle::sources
