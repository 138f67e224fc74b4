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
#include <nlohmann/json.hpp>
#include <optional>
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

// ---- Calendars ---------------------------------------------------------------------------

// The calendars this build talks to: digests go to `submit`, in order, and only there; proofs
// naming any of `submit` or `known` are collected by "upgrade" without asking the author.
struct Calendars {
  std::vector<std::string> submit;
  std::vector<std::string> known;
};
Calendars calendars();

// The address's host: after a leading "https://" (else "http://"), up to the first "/", "?" or
// "#". A port or user name is part of it.
std::string url_host(std::string_view address);

// Whether the host is, byte for byte, the host of a calendar of either list; never the empty host.
bool is_known_calendar(std::string_view host);

// The address with every "/" and "." as "_": the label in a proof file's name.
std::string calendar_file_label(std::string_view address);

// What is wrong with a calendar address, none when it may be asked. In order: the scheme
// ("not an http(s) calendar address: {address}"), the host ("calendar address has no usable host:
// {address}": empty or starting with "-"), plainness ("calendar address is not a plain URL:
// {address}": over 300 bytes, or holding Unicode White_Space or a C0/C1 control, which could
// smuggle a second request line or hide where the address really points), and, unless custom
// calendars are allowed, the lists ("{host} is not one of the calendars this build submits to.
// Turn on custom calendars to allow it.").
std::optional<std::string> check_calendar_address(std::string_view address, bool custom_allowed);

// One accepted submission: the calendar's address as listed, and the whole proof file.
struct CalendarProof {
  std::string calendar;
  std::string proof;
};

// Sends the digest to every submission calendar, one after another (20 seconds each). A calendar
// is accepted when it answers status 200 with a timestamp in which the commitment walk finds a
// pending attestation; else its error is "{address}: no response", "{address}: HTTP {status}" or
// "{address}: the answer is not a timestamp". When none accepts: Other, "all calendars failed: "
// and the errors in order joined by "; ".
std::vector<CalendarProof> submit(const util::Digest& digest);

// A calendar's answer to "what became of this commitment?".
struct Fetched {
  enum class Kind { answer, not_yet, failed };
  Kind kind = Kind::failed;
  std::string text;  // the answer's bytes, or the error text
};

// Asks the calendar for the rest of the timestamp of `commitment` (GET {address}/timestamp/{hex}).
// Status 200 with bytes is an answer; 404, 204 or an empty 200 is "not yet"; the address check's
// message, "{address}: request failed" or "{address}: HTTP {status}" are failures.
Fetched fetch_upgrade(std::string_view address, std::string_view commitment, bool custom_allowed);

// Splices the answer over the pending attestation at [start, end) (positions from kHeaderSize)
// and checks the result: it must read as a proof over the same digest, and the answer itself,
// read as a timestamp, must hold a Bitcoin attestation (not one the rest of the file already
// had). Errors (InvalidData): "the proof is shorter than the attestation it reported",
// parse_proof's messages, "the reply carried no Bitcoin attestation; keeping the promise we had",
// "the upgraded proof is about a different digest".
std::string check_upgrade(std::string_view proof, std::size_t start, std::size_t end, std::string_view answer);

// The attestations of a proof described as certificate::describe_proof_status does.
nlohmann::json describe_attestations(const ParsedProof& proof);

// The "upgrade" command: every proof file ("*.ots") of the project's "timestamps" folder whose
// pending attestations are old enough (min_age_secs, 3600 when none) is asked about, each answer
// spliced in place and the file replaced whole. Reply: {"checked", "failed", "pending",
// "refused", "upgraded"}; per-file trouble goes into the lists, only a failed write fails.
nlohmann::json upgrade(const std::filesystem::path& project, std::optional<std::uint64_t> min_age_secs,
                       bool custom_allowed);

// The age of a file in whole seconds; the largest value when it was written in the future.
std::uint64_t age_secs(const std::filesystem::path& file, std::uint64_t now_ns);

namespace testing {
// Replaces the calendar lists (tests point them at calendars on this machine).
void set_calendars(Calendars calendars);
}  // namespace testing

}  // namespace kestle::ots
