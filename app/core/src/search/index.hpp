#pragma once
// The project's full-text search index.
#include <cstddef>
#include <string>
#include <string_view>

namespace kestle::index {

// The first n characters (Unicode scalar values, never bytes) of the text; all of it when shorter.
std::string first_chars(std::string_view text, std::size_t n);

}  // namespace kestle::index
