#pragma once
// Hand-built OpenTimestamps proofs for tests: each piece as the bytes the format gives it, so a
// test reads as the proof it builds.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/util.hpp"
#include "proofs/ots.hpp"

namespace kestle::testing::proof {

inline std::string varuint(std::uint64_t v) {
  std::string out;
  do {
    std::uint8_t b = v & 0x7f;
    v >>= 7;
    if (v != 0) b |= 0x80;
    out += static_cast<char>(b);
  } while (v != 0);
  return out;
}
inline std::string varbytes(std::string_view b) { return varuint(b.size()) + std::string(b); }
inline std::string bytes(std::initializer_list<std::uint8_t> list) {
  std::string out;
  for (std::uint8_t b : list) out += static_cast<char>(b);
  return out;
}

inline const std::string kPendingTag = bytes({0x83, 0xdf, 0xe3, 0x0d, 0x2e, 0xf9, 0x0c, 0x8e});
inline const std::string kBitcoinTag = bytes({0x05, 0x88, 0x96, 0x0d, 0x73, 0xd7, 0x19, 0x01});

inline std::string attestation(std::string_view tag, std::string_view payload) {
  return std::string(1, '\0') + std::string(tag) + varbytes(payload);
}
inline std::string pending(std::string_view uri) { return attestation(kPendingTag, varbytes(uri)); }
inline std::string bitcoin(std::uint64_t height) { return attestation(kBitcoinTag, varuint(height)); }
inline std::string append(std::string_view arg) { return "\xf0" + varbytes(arg); }
inline std::string prepend(std::string_view arg) { return "\xf1" + varbytes(arg); }
inline const std::string kSha256 = "\x08";
inline const std::string kReverse = "\xf2";
inline const std::string kFork = "\xff";

// The digest of a text, and the 65-byte header of a proof over it.
inline util::Digest digest_of(std::string_view text) {
  util::Sha256 sha;
  sha.update(text);
  return util::sha256_finish(sha);
}
inline std::string header(std::string_view text) { return ots::header(digest_of(text)); }

}  // namespace kestle::testing::proof
