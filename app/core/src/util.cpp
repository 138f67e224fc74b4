/*
 * SHA-256 as lowercase hexadecimal through OpenSSL's one-shot EVP digest, and the wall clock in
 * milliseconds.
 */
#include "util.hpp"

#include <openssl/evp.h>

#include <chrono>

namespace kestle::util {

std::string sha256_hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &len, EVP_sha256(), nullptr) != 1) {
    throw Error(ErrorKind::Internal, "SHA-256 is not available");
  }
  static constexpr char hex[] = "0123456789abcdef";
  // For SHA-256, len is 32, so the text is 64 characters. Each byte gives its high nibble and then
  // its low nibble; for example, 0x3c gives "3c".
  std::string out(len * 2, '0');
  for (unsigned int i = 0; i < len; ++i) {
    out[2 * i] = hex[digest[i] >> 4];
    out[2 * i + 1] = hex[digest[i] & 0xF];
  }
  return out;
}

std::uint64_t now_ms() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  // A clock before 1970 gives a negative count, which is clamped to 0 so it does not wrap.
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

}  // namespace kestle::util
