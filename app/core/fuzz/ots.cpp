// Timestamp proofs: ".ots" files from the project (which may have been replaced by anyone) and the
// answers of calendar servers. The input is a proof; when it reads, its bytes after the first pending
// attestation's end stand in for a calendar's answer to it as well.
#include <cstdint>

#include "base/error.hpp"
#include "fuzz.hpp"
#include "proofs/ots.hpp"

using namespace kestle;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes = fuzz::text(data, size);
  try {
    ots::describe_attestations(ots::parse_proof(bytes));
    for (const ots::PendingAttestation& p : ots::pending_attestations(bytes)) {
      fuzz::require(p.start <= p.end && ots::kHeaderSize + p.end <= bytes.size(),
                    "a pending attestation lies outside the proof");
      try {
        ots::check_upgrade(bytes, p.start, p.end, bytes.substr(ots::kHeaderSize + p.end));
      } catch (const Error&) {
      }
    }
  } catch (const Error&) {
  }
  return 0;
}
