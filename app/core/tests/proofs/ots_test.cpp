// Reading OpenTimestamps proofs: the header's refusals, the attestations of damaged and unusual
// timestamps, and the commitment each pending attestation covers.
#include "proofs/ots.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "error_of.hpp"
#include "proof_bytes.hpp"
#include "proofs/certificate.hpp"

namespace kestle::testing {
namespace {

using namespace proof;
using ots::Attestation;

// The magic bytes come from ots::magic(), and the cases below build damaged headers from them.
const std::string kMagic(ots::magic());

// Each case damages the header at one point: magic, version, file-hash op, digest, then the values
// of version and op. The first failing check names the message. Ten 0x81 bytes still report as
// truncated before the version, although more data follows them.
TEST(OtsHeader, EachDamageHasItsOwnMessage) {
  const std::string digest(32, 'd');
  struct Case {
    std::string bytes;
    std::string error;
  } cases[] = {
      {kMagic.substr(0, 30), "not an OpenTimestamps proof: the file does not start with the OTS magic bytes"},
      {"\x01" + kMagic.substr(1) + "\x01\x08" + digest,
       "not an OpenTimestamps proof: the file does not start with the OTS magic bytes"},
      {kMagic, "truncated before the version"},
      {kMagic + std::string(10, '\x81') + "\x01\x08" + digest, "truncated before the version"},
      {kMagic + "\x01", "truncated before the file-hash op"},
      {kMagic + "\x01\x08", "truncated before the digest"},
      {kMagic + "\x01\x08" + digest.substr(1), "truncated before the digest"},
      {kMagic + "\x02\x08" + digest, "proof major version 2, this build reads 1"},
      {kMagic + "\x01\x02" + digest, "proof is over hash op 0x02, not SHA-256 — this record's hashes are SHA-256"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(error_of([&] { ots::parse_proof(c.bytes); }), c.error) << c.bytes.size() << " bytes";
    // pending_attestations checks the header the same way and throws the same message.
    EXPECT_EQ(error_of([&] { ots::pending_attestations(c.bytes); }), c.error);
  }
}

TEST(OtsHeader, TheHeaderAloneIsAProofWithoutAttestations) {
  const std::string h = header("text");
  // A header with nothing after it is exactly kHeaderSize bytes. It parses to its digest with no
  // attestations rather than raising an error.
  ASSERT_EQ(h.size(), ots::kHeaderSize);
  const ots::ParsedProof p = ots::parse_proof(h);
  EXPECT_TRUE(p.attestations.empty());
  EXPECT_EQ(p.digest, digest_of("text"));
  EXPECT_TRUE(ots::pending_attestations(h).empty());
}

// Unreadable content after the header raises no error: reading stops and returns the attestations
// found so far.
TEST(OtsAttestations, ReadInFileOrderAndStopSilentlyWhereTheyCannotGoOn) {
  // 64 leading 0xff bytes are read through, and 65 end the reading, so the 65-byte case also loses
  // "after".
  const std::string nested64 = std::string(64, '\xff') + pending("deep");
  const std::string nested65 = std::string(65, '\xff') + pending("deep");
  // Expected outcomes, traced from the cases: an 11-byte length, or one near 2^64, stops the
  // reading instead of wrapping to a small length. A URI longer than its payload gives an empty
  // URI but keeps the attestation. A bad block height gives 0, and invalid UTF-8 becomes U+FFFD
  // (EF BF BD).
  struct Case {
    const char* name;
    std::string timestamp;
    std::vector<Attestation> want;
  } cases[] = {
      {"three kinds in file order",
       kFork + pending("https://a.example") + kFork + bitcoin(812345) +
           attestation(bytes({1, 2, 3, 4, 5, 6, 7, 8}), "xyz"),
       {ots::Pending{"https://a.example"}, ots::Bitcoin{812345}, ots::Unknown{"0102030405060708"}}},
      {"operations are passed over",
       append("abc") + prepend("z") + kSha256 + kReverse + "\x02\x03\x67\xf3" + pending("p"),
       {ots::Pending{"p"}}},
      {"a stray 0x01 ends everything",
       kFork + pending("a") + "\x01" + kFork + pending("b") + pending("c"),
       {ots::Pending{"a"}}},
      {"forks 64 deep are read", kFork + pending("top") + nested64, {ots::Pending{"top"}, ots::Pending{"deep"}}},
      {"forks 65 deep end the reading", kFork + pending("top") + nested65 + pending("after"), {ots::Pending{"top"}}},
      {"an 11-byte length",
       kFork + pending("a") + "\xf0" + std::string(10, '\x80') + "\x01" + "x" + pending("b"),
       {ots::Pending{"a"}}},
      {"a length near 2^64 does not wrap",
       kFork + pending("a") + "\xf0" + std::string(9, '\xff') + "\x01" + "xxxx" + pending("b"),
       {ots::Pending{"a"}}},
      {"an argument running past the end",
       kFork + pending("a") +
           "\xf0\x05"
           "abc",
       {ots::Pending{"a"}}},
      {"a payload running past the end",
       kFork + pending("a") + std::string(1, '\0') + kPendingTag + "\x09" + "abc",
       {ots::Pending{"a"}}},
      {"a URI running past its payload reads as empty",
       attestation(kPendingTag,
                   "\x09"
                   "abc"),
       {ots::Pending{""}}},
      {"a malformed block height reads as 0", attestation(kBitcoinTag, "\x80"), {ots::Bitcoin{0}}},
      {"invalid UTF-8 in a URI is replaced", pending("a\xff"), {ots::Pending{"a\xef\xbf\xbd"}}},
      {"an attestation ends its branch", pending("a") + pending("b"), {ots::Pending{"a"}}},
  };
  for (const Case& c : cases) {
    // Each timestamp follows header("t"), and only the attestation list is compared, in file
    // order.
    EXPECT_EQ(ots::parse_proof(header("t") + c.timestamp).attestations, c.want) << c.name;
  }
}

TEST(OtsWalk, CommitmentsFollowTheOperationsAndRangesSpanTheAttestations) {
  const std::string digest(reinterpret_cast<const char*>(digest_of("t").data()), 32);
  const std::string first = pending("https://one.example");
  const std::string second = pending("https://two.example");
  // append abc and prepend xy come first, then a fork. The first branch hashes and ends at first,
  // and the second starts from the value before that hash and reverses it.
  const std::string bytes = header("t") + append("abc") + prepend("xy") + kFork + kSha256 + first + kReverse + second;

  const std::vector<ots::PendingAttestation> found = ots::pending_attestations(bytes);
  ASSERT_EQ(found.size(), 2u);
  // Before the fork the value is xy + digest + abc, since prepend puts its bytes at the front.
  const std::string joined = "xy" + digest + "abc";
  EXPECT_EQ(found[0].uri, "https://one.example");
  EXPECT_EQ(certificate::hex_encode(found[0].commitment), util::sha256_hex(joined));
  EXPECT_EQ(found[1].uri, "https://two.example");
  EXPECT_EQ(found[1].commitment, std::string(joined.rbegin(), joined.rend()))
      << "the fork's hash must not reach the commitment after it";

  // start and end are offsets after the header with end exclusive, so each slice is exactly the
  // attestation's bytes, the range that check_upgrade replaces.
  EXPECT_EQ(bytes.substr(ots::kHeaderSize + found[0].start, found[0].end - found[0].start), first);
  EXPECT_EQ(bytes.substr(ots::kHeaderSize + found[1].start, found[1].end - found[1].start), second);
}

TEST(OtsWalk, OperationsItCannotFollowHideTheAttestationsBehindThem) {
  // After each of these bytes the walk stops, so b is never reported. parse_proof still lists b
  // for every byte but 0x01, which ends the reading for both.
  for (const std::string op : {"\x02", "\x03", "\x67", "\xf3", "\x01"}) {
    const std::string bytes = header("t") + kFork + pending("a") + op + pending("b");
    const auto found = ots::pending_attestations(bytes);
    ASSERT_EQ(found.size(), 1u) << int(op[0]);
    EXPECT_EQ(found[0].uri, "a");
    if (op != "\x01") {
      EXPECT_EQ(ots::parse_proof(bytes).attestations.size(), 2u) << "the reader still lists it";
    }
  }
  // Bitcoin and unknown attestations are passed over; a URI that overruns is not recorded.
  const std::string bytes = header("t") + kFork + bitcoin(5) + kFork +
                            attestation(kPendingTag,
                                        "\x09"
                                        "abc") +
                            pending("c");
  const auto found = ots::pending_attestations(bytes);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].uri, "c");
}

}  // namespace
}  // namespace kestle::testing
