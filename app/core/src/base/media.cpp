/*
 * Sniffs an image's type from its leading bytes and converts Base64 both ways: encoding goes
 * through OpenSSL's EVP_EncodeBlock in bounded pieces, decoding through a lookup table built on
 * the first call.
 */
#include "base/media.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "base/error.hpp"

namespace kestle::util {
namespace {

bool starts_with_bytes(std::string_view bytes, std::size_t at, std::string_view prefix) {
  // The length test comes first, so a short input simply fails to match.
  return bytes.size() >= at + prefix.size() && bytes.substr(at, prefix.size()) == prefix;
}

}  // namespace

std::string image_mime_type(std::string_view bytes) {
  if (starts_with_bytes(bytes, 0, "\x89PNG")) return "image/png";
  if (starts_with_bytes(bytes, 0, "\xFF\xD8\xFF")) return "image/jpeg";
  if (starts_with_bytes(bytes, 0, "GIF8")) return "image/gif";
  // Bytes 4 to 7 of a RIFF file hold its size, so the form name is looked for at offset 8.
  if (starts_with_bytes(bytes, 0, "RIFF") && starts_with_bytes(bytes, 8, "WEBP")) return "image/webp";
  if (starts_with_bytes(bytes, 0, "<svg")) return "image/svg+xml";
  return "application/octet-stream";
}

std::string base64_encode(std::string_view bytes) {
  // The encoder takes an int length; whole groups of three keep the pieces joinable.
  constexpr std::size_t kPiece = 3 * (1u << 20);
  std::string out;
  // Four characters per started group of three bytes: 10 bytes give 16.
  out.reserve((bytes.size() + 2) / 3 * 4);
  // One extra byte for the terminating NUL that EVP_EncodeBlock writes and the append leaves out.
  std::vector<unsigned char> buf(kPiece / 3 * 4 + 1);
  for (std::size_t at = 0; at < bytes.size(); at += kPiece) {
    const std::size_t n = std::min(kPiece, bytes.size() - at);
    const int written =
        EVP_EncodeBlock(buf.data(), reinterpret_cast<const unsigned char*>(bytes.data() + at), static_cast<int>(n));
    out.append(reinterpret_cast<const char*>(buf.data()), static_cast<std::size_t>(written));
  }
  return out;
}

std::string base64_decode(std::string_view text) {
  // Table values: 0 to 63 for alphabet characters, -2 for characters to skip, -1 for anything that
  // fails.
  static const std::array<std::int8_t, 256> value = [] {
    std::array<std::int8_t, 256> t{};
    t.fill(-1);
    constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::size_t i = 0; i < alphabet.size(); ++i)
      t[static_cast<std::uint8_t>(alphabet[i])] = static_cast<std::int8_t>(i);
    for (char skip : std::string_view("\t\n\f\r =")) t[static_cast<std::uint8_t>(skip)] = -2;
    return t;
  }();
  std::string out;
  out.reserve(text.size() / 4 * 3 + 3);
  std::uint32_t bits = 0;
  int held = 0;
  for (char ch : text) {
    const std::int8_t v = value[static_cast<std::uint8_t>(ch)];
    if (v == -2) continue;
    if (v < 0) throw Error(ErrorKind::InvalidData, "not base64");
    bits = (bits << 6) | static_cast<std::uint32_t>(v);
    held += 6;
    // Example "TWFu": T and W give 12 bits, emitting 'M' with 4 held; F emits 'a' with 2 held; u
    // emits 'n' with none held.
    if (held >= 8) {
      held -= 8;
      out += static_cast<char>((bits >> held) & 0xFF);
    }
  }
  // Fewer than eight held bits are dropped: "TQ==" gives one byte and drops 4 bits.
  return out;
}

}  // namespace kestle::util
