#include "proofs/ots.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include "base/error.hpp"
#include "proofs/certificate.hpp"

namespace kestle::ots {

namespace {

constexpr unsigned char kMagic[31] = {0x00, 0x4f, 0x70, 0x65, 0x6e, 0x54, 0x69, 0x6d, 0x65, 0x73, 0x74,
                                      0x61, 0x6d, 0x70, 0x73, 0x00, 0x00, 0x50, 0x72, 0x6f, 0x6f, 0x66,
                                      0x00, 0xbf, 0x89, 0xe2, 0xe8, 0x84, 0xe8, 0x92, 0x94};
constexpr std::uint64_t kMajorVersion = 1;
constexpr unsigned char kSha256Op = 0x08;

constexpr unsigned char kPendingTag[8] = {0x83, 0xdf, 0xe3, 0x0d, 0x2e, 0xf9, 0x0c, 0x8e};
constexpr unsigned char kBitcoinTag[8] = {0x05, 0x88, 0x96, 0x0d, 0x73, 0xd7, 0x19, 0x01};

Error bad_header(std::string text) { return Error(ErrorKind::InvalidData, std::move(text)); }

std::uint8_t byte_at(std::string_view b, std::size_t i) { return static_cast<std::uint8_t>(b[i]); }

// An unsigned LEB128 of at most 10 bytes; none when it runs past the end or its tenth byte
// still continues. `pos` moves past what was read.
std::optional<std::uint64_t> read_varuint(std::string_view b, std::size_t& pos) {
  std::uint64_t v = 0;
  for (unsigned i = 0; i < 10; ++i) {
    if (pos >= b.size()) return std::nullopt;
    const std::uint8_t byte = byte_at(b, pos++);
    if (7 * i < 64) v |= static_cast<std::uint64_t>(byte & 0x7f) << (7 * i);
    if ((byte & 0x80) == 0) return v;
  }
  return std::nullopt;
}

// A varbytes value; none when its length is malformed or runs past the end. The length is
// compared with what is left, never added to the position, so a hostile length cannot wrap.
std::optional<std::string_view> read_varbytes(std::string_view b, std::size_t& pos) {
  const auto len = read_varuint(b, pos);
  if (!len || *len > b.size() - pos) return std::nullopt;
  const std::string_view out = b.substr(pos, static_cast<std::size_t>(*len));
  pos += static_cast<std::size_t>(*len);
  return out;
}

bool tag_is(std::string_view tag, const unsigned char (&want)[8]) {
  return std::equal(tag.begin(), tag.end(), std::begin(want),
                    [](char a, unsigned char b) { return static_cast<unsigned char>(a) == b; });
}

// The URI of a pending attestation's payload; none when it is malformed or runs past it.
std::optional<std::string> pending_uri(std::string_view payload) {
  std::size_t at = 0;
  const auto uri = read_varbytes(payload, at);
  if (!uri) return std::nullopt;
  return util::lossy_utf8(*uri);
}

// One attestation from its 0x00 byte at `pos - 1`: the tag and the payload, `pos` moved past
// them; none when either does not fit.
struct RawAttestation {
  std::string_view tag;
  std::string_view payload;
};
std::optional<RawAttestation> read_attestation(std::string_view ts, std::size_t& pos) {
  if (ts.size() - pos < 8) return std::nullopt;
  RawAttestation a{ts.substr(pos, 8), {}};
  pos += 8;
  const auto payload = read_varbytes(ts, pos);
  if (!payload) return std::nullopt;
  a.payload = *payload;
  return a;
}

Attestation interpret(const RawAttestation& a) {
  if (tag_is(a.tag, kPendingTag)) return Pending{pending_uri(a.payload).value_or("")};
  if (tag_is(a.tag, kBitcoinTag)) {
    std::size_t at = 0;
    return Bitcoin{read_varuint(a.payload, at).value_or(0)};
  }
  return Unknown{certificate::hex_encode(a.tag)};
}

bool is_unary(std::uint8_t op) {
  return op == 0x02 || op == 0x03 || op == 0x08 || op == 0x67 || op == 0xf2 || op == 0xf3;
}

// The attestation reader: returns where its branch ended; the end of the data when the reading
// stopped, so that every enclosing level stops too.
std::size_t read_attestations(std::string_view ts, std::size_t pos, std::size_t depth, std::vector<Attestation>& out) {
  if (depth > kMaxDepth) return ts.size();
  while (pos < ts.size()) {
    const std::uint8_t op = byte_at(ts, pos++);
    if (is_unary(op)) continue;
    switch (op) {
      case 0xf0:
      case 0xf1:
        if (!read_varbytes(ts, pos)) return ts.size();
        continue;
      case 0xff:
        pos = read_attestations(ts, pos, depth + 1, out);
        continue;
      case 0x00: {
        const auto a = read_attestation(ts, pos);
        if (!a) return ts.size();
        out.push_back(interpret(*a));
        return pos;
      }
      default:
        return ts.size();
    }
  }
  return pos;
}

// Where the timestamp begins, after the checks of the header.
std::size_t check_header(std::string_view bytes, util::Digest& digest) {
  if (bytes.size() < sizeof kMagic || bytes.substr(0, sizeof kMagic) != magic()) {
    throw bad_header("not an OpenTimestamps proof: the file does not start with the OTS magic bytes");
  }
  std::size_t pos = sizeof kMagic;
  const auto version = read_varuint(bytes, pos);
  if (!version) throw bad_header("truncated before the version");
  if (*version != kMajorVersion) {
    throw bad_header("proof major version " + std::to_string(*version) + ", this build reads " +
                     std::to_string(kMajorVersion));
  }
  if (pos >= bytes.size()) throw bad_header("truncated before the file-hash op");
  const std::uint8_t op = byte_at(bytes, pos++);
  if (op != kSha256Op) {
    static constexpr char kHex[] = "0123456789abcdef";
    throw bad_header(std::string("proof is over hash op 0x") + kHex[op >> 4] + kHex[op & 0xf] +
                     ", not SHA-256 — this record's hashes are SHA-256");
  }
  if (bytes.size() - pos < digest.size()) throw bad_header("truncated before the digest");
  std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(pos), digest.size(), digest.begin());
  return pos + digest.size();
}

// The timestamp bytes as positions count them (from offset kHeaderSize), and where the
// timestamp begins among them: 0 unless the version was written in more than one byte.
std::pair<std::string_view, std::size_t> timestamp_of(std::string_view bytes, std::size_t begins) {
  return {bytes.substr(std::min(bytes.size(), kHeaderSize)), begins - kHeaderSize};
}

}  // namespace

std::string_view magic() { return {reinterpret_cast<const char*>(kMagic), sizeof kMagic}; }

std::string header(const util::Digest& digest) {
  std::string out(magic());
  out += static_cast<char>(kMajorVersion);
  out += static_cast<char>(kSha256Op);
  out.append(reinterpret_cast<const char*>(digest.data()), digest.size());
  return out;
}

ParsedProof parse_proof(std::string_view bytes) {
  ParsedProof proof;
  const auto [ts, start] = timestamp_of(bytes, check_header(bytes, proof.digest));
  read_attestations(ts, start, 0, proof.attestations);
  return proof;
}

std::vector<PendingAttestation> pending_attestations(std::string_view bytes) {
  util::Digest digest{};
  const auto [ts, start] = timestamp_of(bytes, check_header(bytes, digest));
  std::vector<PendingAttestation> out;
  walk_pending(ts, start, std::string(reinterpret_cast<const char*>(digest.data()), digest.size()), out);
  return out;
}

std::size_t walk_pending(std::string_view ts, std::size_t pos, std::string commitment,
                         std::vector<PendingAttestation>& out, std::size_t depth) {
  if (depth > kMaxDepth) return ts.size();
  while (pos < ts.size()) {
    const std::size_t at = pos;
    const std::uint8_t op = byte_at(ts, pos++);
    switch (op) {
      case 0x08: {
        const util::Digest d = [&] {
          util::Sha256 sha;
          sha.update(commitment);
          return util::sha256_finish(sha);
        }();
        commitment.assign(reinterpret_cast<const char*>(d.data()), d.size());
        continue;
      }
      case 0xf0:
      case 0xf1: {
        const auto arg = read_varbytes(ts, pos);
        if (!arg) return ts.size();
        if (op == 0xf0) {
          commitment.append(*arg);
        } else {
          commitment.insert(0, *arg);
        }
        continue;
      }
      case 0xf2:
        std::reverse(commitment.begin(), commitment.end());
        continue;
      case 0xff:
        pos = walk_pending(ts, pos, commitment, out, depth + 1);
        continue;
      case 0x00: {
        const auto a = read_attestation(ts, pos);
        if (!a) return ts.size();
        if (tag_is(a->tag, kPendingTag)) {
          if (auto uri = pending_uri(a->payload)) out.push_back({std::move(*uri), commitment, at, pos});
        }
        return pos;
      }
      default:  // SHA-1, RIPEMD-160, Keccak-256 and hexlify cannot be followed here; nor can unknowns
        return ts.size();
    }
  }
  return pos;
}

}  // namespace kestle::ots
