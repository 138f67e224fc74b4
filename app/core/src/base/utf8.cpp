/*
 * Decodes, checks, encodes and repairs UTF-8. next_char is the shared decoder, built on ICU's
 * U8_NEXT, and lossy_utf8 walks text with it. is_utf8 instead feeds Utf8Check sixteen bytes at a
 * time.
 */
#include "base/utf8.hpp"

#include <unicode/utf8.h>

#include <cstdint>
#include <cstring>

#include "base/utf8_check.hpp"

namespace kestle::util {

std::pair<char32_t, std::size_t> next_char(std::string_view text, std::size_t at) {
  // A window of at most four bytes keeps ICU's 32-bit offsets small whatever the text's length.
  const std::string_view window = text.substr(at, 4);
  int32_t len = 0;
  UChar32 c;
  // U8_NEXT moves len past the character or the ill-formed run and sets c negative for the latter,
  // so len stays within 1..4.
  U8_NEXT(reinterpret_cast<const std::uint8_t*>(window.data()), len, static_cast<int32_t>(window.size()), c);
  return {c < 0 ? kIllFormed : static_cast<char32_t>(c), at + static_cast<std::size_t>(len)};
}

bool is_utf8(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  Utf8Check check;
  std::size_t i = 0;
  for (; n - i >= 16; i += 16) {
    check.add(p + i, 16);
    // A broken block ends the scan at once, since no later byte can make the text whole.
    if (check.broken()) return false;
  }
  if (i < n) {
    // The tail goes through a zeroed copy because add reads sixteen bytes at p whatever the limit.
    unsigned char last[16] = {};
    std::memcpy(last, p + i, n - i);
    check.add(last, static_cast<unsigned>(n - i));
  }
  // This also fails when the text ends partway through a sequence.
  return check.whole();
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t at = 0; at < bytes.size();) {
    auto [c, next] = next_char(bytes, at);
    // For example, "a\xFFb" gives 'a', EF BF BD, 'b': five bytes from three, so the reserve is
    // only a first guess.
    if (c == kIllFormed) {
      out.append("\xEF\xBF\xBD");
    } else {
      out.append(bytes.substr(at, next - at));
    }
    at = next;
  }
  return out;
}

}  // namespace kestle::util
