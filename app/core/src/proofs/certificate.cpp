/*
 * Builds the JSON replies that describe proofs and verifications, and hex-encodes bytes and
 * digests. describe_proof_status passes each attestation through the Describe visitor, which gives
 * one object per kind, each with a "means" line saying how little that attestation establishes.
 * checkpoint_verification_json copies the verification record member by member through the util
 * JSON helpers.
 */
#include "proofs/certificate.hpp"

#include "base/util_json.hpp"

namespace kestle::certificate {

namespace {

using nlohmann::json;

// std::visit needs an overload for every alternative of the attestation variant, so a kind added
// there has to be described here as well.
struct Describe {
  json operator()(const ots::Pending& p) const {
    return {{"state", "pending"},
            {"calendar", p.uri},
            {"means", "a named operator has undertaken to publish this digest; not Bitcoin"}};
  }
  json operator()(const ots::Bitcoin& b) const {
    return {{"state", "bitcoin"},
            {"block_height", b.height},
            {"means", "the file names a Bitcoin block; nothing here checked the chain"}};
  }
  json operator()(const ots::Unknown& u) const {
    return {{"state", "unknown"}, {"tag", u.tag}, {"means", "an attestation this build does not recognise"}};
  }
};

}  // namespace

// High nibble first, then low: byte 0xA7 gives kHex[10] = 'a' and kHex[7] = '7', so "a7". The cast
// to unsigned char keeps bytes above 0x7f from shifting as negative values.
std::string hex_encode(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    out += kHex[b >> 4];
    out += kHex[b & 0xf];
  }
  return out;
}

// Views the digest's bytes as chars and reuses the string version, so the result is always twice
// digest.size() characters.
std::string hex_encode(const util::Digest& digest) {
  return hex_encode(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
}

json describe_proof_status(std::span<const ots::Attestation> attestations) {
  json out = json::array();
  for (const ots::Attestation& a : attestations) out.push_back(std::visit(Describe{}, a));
  return out;
}

json checkpoint_verification_json(const ots::CheckpointVerification& v) {
  json out = json::object();
  util::json_put_str(out, "id", v.id);
  util::json_put_u64(out, "chunks_present", v.chunks_present);
  util::json_put_u64(out, "chunks_total", v.chunks_total);
  util::json_put_bool(out, "chunks_intact", v.chunks_intact);
  util::json_put_u64(out, "chunks_missing", v.chunks_missing);
  util::json_put_bool(out, "doc_hash_matches", v.doc_hash_matches);
  util::json_put_str(out, "recomputed_doc_hash", v.recomputed_doc_hash);
  util::json_put_u64(out, "local_time_ms", v.local_time_ms);
  util::json_put_bool(out, "anchored", v.anchored);
  util::json_put_str_list(out, "witness_calendars", v.witness_calendars);
  util::json_put_bool(out, "witness_confirmed", v.witness_confirmed);
  return out;
}

}  // namespace kestle::certificate
