// A certificate folder's record and its "SHA256SUMS", read back when a certificate is verified: the
// folder may come from anyone. The record read back is written the same.
#include <cstdint>
#include <optional>

#include "base/error.hpp"
#include "fuzz.hpp"
#include "proofs/certificate.hpp"

using namespace kestle;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::text(data, size);
  fuzz::require_round_trip(
      text, [](std::string_view t) { return fuzz::or_none([&] { return certificate::read_certificate(t); }); },
      certificate::certificate_json, "a certificate record reads back differently");
  certificate::read_sums(text);
  return 0;
}
