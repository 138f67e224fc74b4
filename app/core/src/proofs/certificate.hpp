#pragma once
// Certificate folders and the JSON shapes the proof replies share: a saved state's verification,
// and the description of a proof's attestations, which says plainly what each one does and does
// not establish.
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>

#include "proofs/ots.hpp"

namespace kestle::certificate {

// Two lowercase hexadecimal digits per byte, in byte order.
std::string hex_encode(std::string_view bytes);
std::string hex_encode(const util::Digest& digest);

// One object per attestation, in list order:
//   pending  {"calendar", "means", "state": "pending"}
//   bitcoin  {"block_height", "means", "state": "bitcoin"}
//   unknown  {"means", "state": "unknown", "tag"}
nlohmann::json describe_proof_status(std::span<const ots::Attestation> attestations);

// The "verify" reply: every member of the record under its own name.
nlohmann::json checkpoint_verification_json(const ots::CheckpointVerification& v);

}  // namespace kestle::certificate
