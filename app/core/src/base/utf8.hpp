#pragma once
// UTF-8 text, one character at a time: the one decoder that every module steps through text
// with, so that all of them read an ill-formed byte the same way.
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace kestle::util {

// What next_char gives for an ill-formed sequence: no character at all, so never white space.
inline constexpr char32_t kIllFormed = 0xFFFFFFFF;

// The character at byte `at` (at < text.size()) and the byte after it. An ill-formed sequence
// (its longest valid beginning, at least one byte) reads as kIllFormed.
std::pair<char32_t, std::size_t> next_char(std::string_view text, std::size_t at);

// Whether the bytes are well-formed UTF-8, checked sixteen bytes at a time.
bool is_utf8(std::string_view text);

// Appends the UTF-8 bytes of a character (at most U+10FFFF).
void append_utf8(std::string& out, char32_t c);

// The bytes as UTF-8, each ill-formed sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

}  // namespace kestle::util
