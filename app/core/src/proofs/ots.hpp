#pragma once
// Folder proofs/: timestamp proofs, certificates and parts of saved states.
//
// OpenTimestamps proof files: the detached-timestamp layout, a tolerant reader that lists a
// proof's attestations, and the commitment walk that finds each pending attestation with the
// value it covers and the bytes it occupies. Also the verification of a saved state against the
// store and the proof files that witness it.
//
// Only the 65-byte header can be wrong: past it nothing is an error, the readers stop silently
// where they cannot go on and keep what they found. A proof comes from the network (a calendar's
// answer is spliced in unchanged), so every length is checked against the bytes that are left and
// nesting is bounded.
//
// Layout: 31 magic bytes, the major version as a varuint (1), the file-hash operation (0x08,
// SHA-256), the 32-byte digest, then the timestamp: operations and attestations.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/util.hpp"

namespace kestle::ots {

// Where the timestamp starts; attestation positions count from here.
inline constexpr std::size_t kHeaderSize = 65;
// Forks nested deeper than this end the reading at every level.
inline constexpr std::size_t kMaxDepth = 64;

// The 31 magic bytes every proof starts with.
std::string_view magic();

// The 65-byte header of a proof over the digest: magic, version 1, SHA-256, the digest.
std::string header(const util::Digest& digest);

// A calendar has promised to anchor the commitment; `uri` is lossy UTF-8, empty when the
// payload's length is malformed or runs past the payload.
struct Pending {
  std::string uri;
  bool operator==(const Pending&) const = default;
};
// A Bitcoin block header attestation; `height` 0 when the payload's varuint is malformed.
struct Bitcoin {
  std::uint64_t height = 0;
  bool operator==(const Bitcoin&) const = default;
};
// Any other tag, as 16 lowercase hexadecimal digits in file order.
struct Unknown {
  std::string tag;
  bool operator==(const Unknown&) const = default;
};
using Attestation = std::variant<Pending, Bitcoin, Unknown>;

struct ParsedProof {
  std::vector<Attestation> attestations;  // file order, a fork's branch before what follows it
  util::Digest digest{};
};

// A pending attestation found by the commitment walk. The attestation occupies file bytes
// kHeaderSize + start up to, not including, kHeaderSize + end.
struct PendingAttestation {
  std::string uri;
  std::string commitment;  // the value the calendar was asked to anchor
  std::size_t start = 0;   // position of the 0x00 byte
  std::size_t end = 0;     // position just after the payload
};

// Reads a proof. Fails (InvalidData) only on the header, with one of:
//   "not an OpenTimestamps proof: the file does not start with the OTS magic bytes"
//   "truncated before the version"  /  "proof major version {n}, this build reads 1"
//   "truncated before the file-hash op"
//   "proof is over hash op 0x{hh}, not SHA-256 — this record's hashes are SHA-256"
//   "truncated before the digest"
// A 65-byte file is a proof with no attestations.
ParsedProof parse_proof(std::string_view bytes);

// The pending attestations in walk order; parse_proof's error for a bad header.
std::vector<PendingAttestation> pending_attestations(std::string_view bytes);

// Walks `timestamp` (the bytes from offset kHeaderSize) from `position` with its own copy of the
// commitment, appending every pending attestation it reaches; returns where it stopped. SHA-1,
// RIPEMD-160, Keccak-256, hexlify and unknown bytes end the walk, so a pending attestation behind
// them is not found although parse_proof lists it.
std::size_t walk_pending(std::string_view timestamp, std::size_t position, std::string commitment,
                         std::vector<PendingAttestation>& out, std::size_t depth = 0);

// ---- Saved-state verification ------------------------------------------------------------

struct CheckpointVerification {
  std::string id;
  std::uint64_t chunks_present = 0;
  std::uint64_t chunks_total = 0;
  bool chunks_intact = true;  // every text that could be read hashes to its name
  std::uint64_t chunks_missing = 0;
  bool doc_hash_matches = false;  // nothing missing and the rebuilt digest equals the recorded one
  std::string recomputed_doc_hash;
  std::uint64_t local_time_ms = 0;
  bool anchored = false;
  std::vector<std::string> witness_calendars;  // ascending byte order
  bool witness_confirmed = false;              // nothing here checks the chain
};

// Checks a state against the store without trusting what it records: every tab's text is read
// (an unreadable one counts as missing, no error), hashed against its name, and the document
// digest is rebuilt over the tabs the state's hash scope covers. Witnesses are the proof files in
// "timestamps" named "{id}.{label}.ots", and those named "{doc_hash}.{label}.ots" (as "anchor"
// names them) that read as proofs over that digest; the calendar name is the label with "_" as
// ".". Fails only when the state cannot be loaded.
CheckpointVerification proofs_for_state(const std::filesystem::path& project, std::string_view id);

}  // namespace kestle::ots
