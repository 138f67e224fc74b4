// The certificate record, "SHA256SUMS" and file verdicts.
#include "base/util_json.hpp"
#include "model/canonical.hpp"
#include "proofs/certificate.hpp"

namespace kestle::certificate {

namespace {

namespace json = util::json;
using json::Presence;
using json::Reader;

// Converts a Certificate to and from JSON and handles the SHA256SUMS list and file verdicts.
// certificate_json streams pretty text through json::Writer, while serialize_certificate builds
// the same keys as an nlohmann::json value; both omit timestamped and asserted_date when unset and
// always write imported and proofs. read_certificate parses text back through the field tables
// below, one per record type, with the file, state and proof records nested inside the
// certificate's. sums_text and read_sums write and read the two-space "hash  name" lines that
// sha256sum -c accepts.
void write_file_claim(json::Writer& w, const FileClaim& f) {
  w.begin_object().key("file").string(f.file).key("sha256").string(f.sha256).key("bytes").u64(f.bytes);
  w.end_object();
}

// Reads a millisecond time that must fit a signed 64-bit integer. Unsigned values up to INT64_MAX
// are returned; an integer that is signed-typed or above INT64_MAX fails as an invalid value for
// "i64", and any other JSON kind fails as an invalid type.
std::uint64_t read_time(Reader& r) {
  const json::Scalar v = r.scalar();
  if (v.type == json::Scalar::Type::unsigned_integer && v.u <= static_cast<std::uint64_t>(INT64_MAX)) return v.u;
  if (v.type == json::Scalar::Type::unsigned_integer || v.type == json::Scalar::Type::signed_integer) {
    r.fail(json::invalid_value(json::found_text(v), "i64"));
  }
  r.fail(json::invalid_type(json::found_text(v), "i64"));
}

// All three keys are required, matching what write_file_claim and file_claim_value emit.
const json::Field<FileClaim> kFileClaimFields[] = {
    {"file", Presence::required, json::into<&FileClaim::file, json::read_string>},
    {"sha256", Presence::required, json::into<&FileClaim::sha256, json::read_string>},
    {"bytes", Presence::required, json::into<&FileClaim::bytes, json::read_u64>},
};
const json::Record<FileClaim> kFileClaim{"struct FileClaim", kFileClaimFields};

const json::Field<StateClaim> kStateClaimFields[] = {
    {"file", Presence::required, json::into<&StateClaim::file, json::read_string>},
    {"sha256", Presence::required, json::into<&StateClaim::sha256, json::read_string>},
    {"bytes", Presence::required, json::into<&StateClaim::bytes, json::read_u64>},
    {"manuscript_offset", Presence::required, json::into<&StateClaim::manuscript_offset, json::read_u64>},
};
const json::Record<StateClaim> kStateClaim{"struct StateClaim", kStateClaimFields};

const json::Field<ProofClaim> kProofClaimFields[] = {
    {"file", Presence::required, json::into<&ProofClaim::file, json::read_string>},
    {"digest", Presence::required, json::into<&ProofClaim::digest, json::read_string>},
};
const json::Record<ProofClaim> kProofClaim{"struct ProofClaim", kProofClaimFields};

// timestamped and asserted_date are read by lambdas that assign into std::optional members and are
// marked nullable; imported is marked defaulted rather than required.
const json::Field<Certificate> kCertificateFields[] = {
    {"certificate", Presence::required, json::into<&Certificate::certificate, json::read_u32>},
    {"canonical_format", Presence::required, json::into<&Certificate::canonical_format, json::read_u32>},
    {"checkpoint", Presence::required, json::into<&Certificate::checkpoint, json::read_string>},
    {"manuscript", Presence::required, json::into<&Certificate::manuscript, json::record<kFileClaim>>},
    {"timestamped", Presence::nullable,
     [](Reader& r, Certificate& c) { c.timestamped = json::read_record(r, kStateClaim); }},
    {"asserted_local_time_ms", Presence::required, json::into<&Certificate::asserted_local_time_ms, read_time>},
    {"asserted_date", Presence::nullable, [](Reader& r, Certificate& c) { c.asserted_date = json::read_string(r); }},
    {"imported", Presence::defaulted, json::into<&Certificate::imported, json::read_bool>},
    {"proofs", Presence::required, json::into<&Certificate::proofs, json::list<json::record<kProofClaim>>>},
};
const json::Record<Certificate> kCertificate{"struct Certificate", kCertificateFields};

nlohmann::json file_claim_value(const FileClaim& f) {
  return {{"file", f.file}, {"sha256", f.sha256}, {"bytes", f.bytes}};
}

}  // namespace

// Writes keys in a fixed order (certificate, canonical_format, checkpoint, manuscript,
// timestamped, asserted_local_time_ms, asserted_date, imported, proofs), skipping timestamped and
// asserted_date when unset.
std::string certificate_json(const Certificate& c) {
  json::Writer w(json::Layout::pretty);
  w.begin_object();
  w.key("certificate").u64(c.certificate);
  w.key("canonical_format").u64(c.canonical_format);
  w.key("checkpoint").string(c.checkpoint);
  w.key("manuscript");
  write_file_claim(w, c.manuscript);
  if (c.timestamped) {
    const StateClaim& t = *c.timestamped;
    w.key("timestamped").begin_object();
    w.key("file").string(t.file).key("sha256").string(t.sha256).key("bytes").u64(t.bytes);
    w.key("manuscript_offset").u64(t.manuscript_offset);
    w.end_object();
  }
  w.key("asserted_local_time_ms").u64(c.asserted_local_time_ms);
  if (c.asserted_date) w.key("asserted_date").string(*c.asserted_date);
  w.key("imported").boolean(c.imported);
  w.key("proofs").begin_array();
  for (const ProofClaim& p : c.proofs) {
    w.begin_object().key("file").string(p.file).key("digest").string(p.digest).end_object();
  }
  w.end_array();
  return w.end_object().take();
}

nlohmann::json serialize_certificate(const Certificate& c) {
  nlohmann::json out = {{"certificate", c.certificate},
                        {"canonical_format", c.canonical_format},
                        {"checkpoint", c.checkpoint},
                        {"manuscript", file_claim_value(c.manuscript)},
                        {"asserted_local_time_ms", c.asserted_local_time_ms},
                        {"imported", c.imported},
                        {"proofs", nlohmann::json::array()}};
  if (c.timestamped) {
    // The state claim reuses file_claim_value through a temporary FileClaim built from its first
    // three fields, then gains manuscript_offset.
    nlohmann::json t = file_claim_value({c.timestamped->file, c.timestamped->sha256, c.timestamped->bytes});
    t["manuscript_offset"] = c.timestamped->manuscript_offset;
    out["timestamped"] = std::move(t);
  }
  if (c.asserted_date) out["asserted_date"] = *c.asserted_date;
  for (const ProofClaim& p : c.proofs) out["proofs"].push_back({{"file", p.file}, {"digest", p.digest}});
  return out;
}

Certificate read_certificate(std::string_view text) {
  return json::read_text(text, [](Reader& r) { return json::read_record(r, kCertificate); });
}

std::string sums_text(std::span<const std::pair<std::string, std::string>> entries) {
  std::string out;
  // One line per entry: the SHA-256 of the entry's bytes (the pair's second), two spaces, then its
  // name (the pair's first), as sha256sum prints in text mode.
  for (const auto& [name, bytes] : entries) out += util::sha256_hex(bytes) + "  " + name + "\n";
  return out;
}

// Returns pairs in the opposite order to sums_text's input, hash first and name second. Each line
// is cut at its first double space and both halves are trimmed, so a name holding two spaces
// survives; a line with no double space is skipped. Input is decoded lossily as UTF-8 first.
std::vector<std::pair<std::string, std::string>> read_sums(std::string_view text) {
  std::vector<std::pair<std::string, std::string>> out;
  const std::string decoded = util::lossy_utf8(text);
  util::Lines lines{decoded};
  while (auto line = util::next_line(lines)) {
    const std::size_t cut = line->find("  ");
    if (cut == std::string_view::npos) continue;
    out.emplace_back(canonical::detail::trim_white(line->substr(0, cut)),
                     canonical::detail::trim_white(line->substr(cut + 2)));
  }
  return out;
}

nlohmann::json file_verdict(const FileVerdict& v) {
  switch (v.state) {
    case FileVerdict::State::matches:
      return {{"state", "matches"}};
    case FileVerdict::State::differs:
      return {{"state", "differs"}, {"expected", v.expected}, {"recomputed", v.recomputed}};
    case FileVerdict::State::absent:
      break;
  }
  // Reached for absent and for any state no case returns, so all of those report as absent.
  return {{"state", "absent"}};
}

}  // namespace kestle::certificate
