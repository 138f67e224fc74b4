#pragma once
// Small helpers every module relies on: digests, the clock, durable file writes, text helpers.
#include <cstdint>
#include <string>
#include <string_view>

#include "error.hpp"

namespace kestle::util {

// SHA-256 of the bytes as 64 lowercase hexadecimal characters.
std::string sha256_hex(std::string_view bytes);

// Milliseconds since the Unix epoch from the precise clock; 0 before 1970.
std::uint64_t now_ms();

}  // namespace kestle::util
