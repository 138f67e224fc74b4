#pragma once
// Certificate folders: a manuscript's text with the timestamp proofs over it, a record of what
// the folder claims ("certificate.json"), a README for a stranger, and "SHA256SUMS", so that
// anyone can check the claim with standard tools. Also the JSON shapes the proof replies share: a
// saved state's verification, and the description of a proof's attestations, which says plainly
// what each one does and does not establish.
//
// A folder is read as something handed over by anyone: names in it never reach outside it, and
// no link is followed, so a folder cannot make a check read elsewhere or walk forever.
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/checkpoint.hpp"
#include "proofs/ots.hpp"

namespace kestle::certificate {

// The bundle layout this build writes and reads, and the newest canonical text format it renders.
inline constexpr std::uint32_t kBundleVersion = 1;
inline constexpr std::uint32_t kCanonicalFormat = 13;

// ---- The record ----------------------------------------------------------------------------

struct FileClaim {
  std::string file;    // relative to the folder
  std::string sha256;  // 64 lowercase hexadecimal digits
  std::uint64_t bytes = 0;
  bool operator==(const FileClaim&) const = default;
};

// The exact bytes the proofs commit to when they are over the whole saved state.
struct StateClaim {
  std::string file;    // "timestamped-state.txt"
  std::string sha256;  // the state's doc_hash
  std::uint64_t bytes = 0;
  std::uint64_t manuscript_offset = 0;  // where the manuscript's bytes begin inside it
  bool operator==(const StateClaim&) const = default;
};

struct ProofClaim {
  std::string file;    // "proof/{copy name}"
  std::string digest;  // what the proof timestamps
  bool operator==(const ProofClaim&) const = default;
};

// Fields in the order "certificate.json" writes them.
struct Certificate {
  std::uint32_t certificate = kBundleVersion;
  std::uint32_t canonical_format = 0;
  std::string checkpoint;
  FileClaim manuscript;
  std::optional<StateClaim> timestamped;
  std::uint64_t asserted_local_time_ms = 0;  // the author's clock: stated, not evidence
  std::optional<std::string> asserted_date;  // the draft's date as the author typed it
  bool imported = false;
  std::vector<ProofClaim> proofs;
  bool operator==(const Certificate&) const = default;
};

// "certificate.json": two-space pretty JSON in field order, absent optionals left out, no final
// line feed.
std::string certificate_json(const Certificate& c);

// The same members as a reply object.
nlohmann::json serialize_certificate(const Certificate& c);

// Reads "certificate.json": members in any order, unknown ones skipped; a repeated member or a
// missing required one is unreadable; null reads as absent; `imported` is false when absent; the
// nine values as an array in field order are accepted too. The time must fit a signed 64-bit
// integer. Throws the JSON reader's error.
Certificate read_certificate(std::string_view text);

// "SHA256SUMS": "{hex}  {name}\n" per entry in the given order (the GNU text-mode line).
std::string sums_text(std::span<const std::pair<std::string, std::string>> entries);

// The usable lines of a "SHA256SUMS" text as (expected hash, name): each line cut at its first
// two blanks, both sides trimmed; a line without two blanks is passed over.
std::vector<std::pair<std::string, std::string>> read_sums(std::string_view text);

// The check of one stated file.
struct FileVerdict {
  enum class State { matches, differs, absent };
  State state = State::absent;
  std::string expected;    // differs only
  std::string recomputed;  // differs only
  bool operator==(const FileVerdict&) const = default;
};
// {"state": "matches"} | {"expected", "recomputed", "state": "differs"} | {"state": "absent"}
nlohmann::json file_verdict(const FileVerdict& v);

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

// ---- The README ----------------------------------------------------------------------------

// "README.txt" for the certificate and the attestations of each proof copy, in copy order. Its
// passages follow what the folder holds, so that it never claims more than the folder supports.
// Calendar addresses come from proof files, which anyone can write: they are escaped as message
// texts escape names (without the quotes), so one cannot add lines to the page.
std::string readme_text(const Certificate& c, std::span<const std::vector<ots::Attestation>> attestations);

// "YYYY-MM-DD HH:MM:SS UTC" of milliseconds since 1970 in the proleptic Gregorian calendar, for
// any 64-bit value.
std::string utc_date(std::uint64_t ms);

// ---- Writing a folder ----------------------------------------------------------------------

struct FoundProof {
  std::filesystem::path path;
  ots::ParsedProof proof;
};

// The proof files of the project's "timestamps" folder ("*.ots", case counts) that read as proofs
// over the digest, by file name. No folder gives none; one that exists but cannot be listed is an
// error. Unreadable or unparseable files are passed over.
std::vector<FoundProof> proofs_for_digest(const std::filesystem::path& project, std::string_view digest);

// The state's timestamped text (the covered tabs joined as its doc_hash joined them) and the
// manuscript's byte offset in it. Refusals (InvalidData): a text missing from the store, a text
// that no longer gives doc_hash, and "manuscript is not in this state" when no covered tab bears
// the name.
std::pair<std::string, std::uint64_t> timestamped_text(const std::filesystem::path& project,
                                                       const checkpoint::Manifest& state, std::string_view manuscript);

// The other tabs whose texts the timestamped text discloses, in tab order.
std::vector<std::string> also_disclosed(std::span<const checkpoint::TabRef> tabs, std::string_view manuscript,
                                        checkpoint::HashScope scope);

struct CopiedProof {
  std::string file;  // "proof/{copy name}"
  std::vector<ots::Attestation> attestations;
};

struct CertificateFolder {
  std::filesystem::path dir;
  Certificate certificate;
  std::string manuscript;
  std::vector<std::string> also_disclosed;
  std::vector<CopiedProof> proofs;
};

// Writes the certificate folder of state `id` into `out`. Every refusal comes before anything is
// written. A folder that does not exist yet is built in a fresh sibling and renamed into place
// last, so it never appears half made; into an existing folder each entry is replaced whole, and
// its other files are left alone.
CertificateFolder write_folder(const std::filesystem::path& project, std::string_view id,
                               const std::filesystem::path& out, const std::optional<std::string>& manuscript);

// ---- Checking a folder ---------------------------------------------------------------------

struct ProofReport {
  std::string file;
  std::vector<std::string> covers;  // the folder's files whose SHA-256 is the proof's digest
  std::vector<ots::Attestation> attestations;
  std::optional<std::string> digest;  // absent when it did not parse
  std::optional<std::string> error;   // the parser's message
};

struct FolderCheck {
  std::filesystem::path dir;
  std::optional<Certificate> stated;
  std::optional<std::vector<std::pair<std::string, FileVerdict>>> sums;
  std::optional<FileVerdict> manuscript;
  std::optional<FileVerdict> timestamped;
  std::optional<bool> manuscript_in_state;
  std::vector<ProofReport> proofs;
  std::vector<std::string> unchecked;  // what was not or could not be checked, in order
};

// Checks a folder as a stranger would, without the project, the store or the network. Fails
// only for a path that is no folder ("{path} is not a folder") and for a proof file that cannot
// be read; everything else is a verdict or a note.
FolderCheck verify_folder(const std::filesystem::path& dir);

// The regular files under the folder as (relative name with "/", path), sorted by name at every
// level, sub-folders walked in place. Links, FIFOs, devices, names that are not UTF-8 and entries
// that cannot be examined are passed over.
void walk_folder(const std::filesystem::path& dir, const std::string& prefix,
                 std::vector<std::pair<std::string, std::filesystem::path>>& out);

// The bytes of the regular file at the relative name, none when it cannot be read, is no regular
// file, or when the name has a root, "..", "." or a link on the way.
std::optional<std::string> read_in_folder(const std::filesystem::path& dir, std::string_view name);

FileVerdict check_claim(const std::filesystem::path& dir, std::string_view name, std::string_view stated);

}  // namespace kestle::certificate
