// Calendar addresses and the splice check of an upgrade.
#include <gtest/gtest.h>

#include <string>

#include "error_of.hpp"
#include "proof_bytes.hpp"
#include "proofs/daon.hpp"
#include "proofs/ots.hpp"

namespace kestle::testing {
namespace {

using namespace proof;

// The first failing check gives the message, in this order: scheme (only lowercase http or https),
// host, plain-URL characters and length, then the known-calendar list, which custom=true skips.
TEST(CalendarAddress, TheChecksComeInTheirOrder) {
  const std::string long_host = "https://" + std::string(293, 'a');  // 301 bytes
  // This address passes the scheme and host checks, so its rejection as "not a plain URL" shows
  // that length is judged by that later check.
  ASSERT_EQ(long_host.size(), 301u);
  // problem is the exact expected message, or nullopt when the address is accepted.
  struct Case {
    std::string address;
    bool custom;
    std::optional<std::string> problem;
  } cases[] = {
      {"https://a.pool.opentimestamps.org", false, std::nullopt},
      {"https://finney.calendar.eternitywall.com/", false, std::nullopt},
      {"https://btc.calendar.catallaxy.com?x", false, std::nullopt},
      {"ftp://a.example", true, "not an http(s) calendar address: ftp://a.example"},
      {"HTTPS://a.example", true, "not an http(s) calendar address: HTTPS://a.example"},
      {"https:///path", true, "calendar address has no usable host: https:///path"},
      {"https://-x.example", true, "calendar address has no usable host: https://-x.example"},
      {"https://?q", true, "calendar address has no usable host: https://?q"},
      {long_host, true, "calendar address is not a plain URL: " + long_host},
      {"https://a.example/x y", true, "calendar address is not a plain URL: https://a.example/x y"},
      {"https://a.example/\xc2\xa0", true, "calendar address is not a plain URL: https://a.example/\xc2\xa0"},
      {"https://a.example/\xe2\x80\xa8", true, "calendar address is not a plain URL: https://a.example/\xe2\x80\xa8"},
      {"https://a.example/\xc2\x85", true, "calendar address is not a plain URL: https://a.example/\xc2\x85"},
      {"https://a.example/\x7f", true, "calendar address is not a plain URL: https://a.example/\x7f"},
      {"https://a.example/\r\nHost: b", true, "calendar address is not a plain URL: https://a.example/\r\nHost: b"},
      {"https://a.example", true, std::nullopt},
      {"https://a.example", false,
       "a.example is not one of the calendars this build submits to. Turn on custom calendars to allow it."},
      {"https://a.pool.opentimestamps.org:443", false,
       "a.pool.opentimestamps.org:443 is not one of the calendars this build submits to. Turn on custom "
       "calendars to allow it."},
      {"https://A.pool.opentimestamps.org", false,
       "A.pool.opentimestamps.org is not one of the calendars this build submits to. Turn on custom "
       "calendars to allow it."},
  };
  // The last two cases show the known list is matched exactly: an explicit :443 or an uppercase
  // letter makes a listed calendar unknown.
  for (const Case& c : cases) {
    EXPECT_EQ(ots::check_calendar_address(c.address, c.custom), c.problem) << c.address;
  }
}

TEST(CalendarAddress, HostsAndLabels) {
  // url_host keeps a port and stops at the first /, ? or #. Text without a scheme is read as host
  // up to its first slash.
  EXPECT_EQ(ots::url_host("https://h.example:8080/x?y"), "h.example:8080");
  EXPECT_EQ(ots::url_host("http://h.example#f"), "h.example");
  EXPECT_EQ(ots::url_host("h.example/x"), "h.example");
  EXPECT_FALSE(ots::is_known_calendar(""));
  // The label bob is accepted under btc.calendar.opentimestamps.org.
  EXPECT_TRUE(ots::is_known_calendar("bob.btc.calendar.opentimestamps.org"));
  // Dots and slashes alike become underscores.
  EXPECT_EQ(ots::calendar_file_label("a.pool.opentimestamps.org/x"), "a_pool_opentimestamps_org_x");
}

TEST(DigestText, OnlySixtyFourHexDigitsReadAsADigest) {
  const std::string lower(64, 'a');
  // Hex case does not matter: 64 a's and 64 A's give the same 32 bytes.
  EXPECT_EQ(daon::parse_digest_hex(lower), daon::parse_digest_hex(std::string(64, 'A')));
  ASSERT_TRUE(daon::parse_digest_hex("00ff" + std::string(60, '1')));
  // Bytes follow text order, so "00ff" gives byte 0 as 0x00 and byte 1 as 0xff.
  EXPECT_EQ((*daon::parse_digest_hex("00ff" + std::string(60, '1')))[1], 0xff);
  // Rejected inputs: one digit short, one digit over, a non-hex g, a sign character, and empty
  // text.
  for (const std::string& bad : {std::string(63, 'a'), std::string(65, 'a'), std::string(63, 'a') + "g",
                                 std::string(62, 'a') + "+1", std::string()}) {
    EXPECT_FALSE(daon::parse_digest_hex(bad)) << bad;
  }
}

TEST(UpgradeSplice, TheAnswerMustCarryBitcoinItselfAndFitThePlaceItTakes) {
  const std::string promise = pending("https://a.example");
  const std::string proof = header("t") + kFork + bitcoin(7) + append("x") + promise;
  // start and end count from the end of the header, the way pending_attestations reports ranges,
  // so together they bound the promise inside the timestamp.
  const std::size_t start = proof.size() - ots::kHeaderSize - promise.size();
  const std::size_t end = proof.size() - ots::kHeaderSize;

  // The reply replaces exactly the promise's bytes. Everything before them, including bitcoin(7)
  // in the other branch, is kept.
  const std::string done = ots::check_upgrade(proof, start, end, kSha256 + bitcoin(9));
  EXPECT_EQ(done, header("t") + kFork + bitcoin(7) + append("x") + kSha256 + bitcoin(9));

  EXPECT_EQ(error_of([&] { ots::check_upgrade(proof, start, end, kSha256 + pending("https://b.example")); }),
            "the reply carried no Bitcoin attestation; keeping the promise we had")
      << "the Bitcoin attestation of the other branch is not this answer's";
  // An end one byte past the timestamp, and a proof shorter than its own header, both give the
  // same length error.
  EXPECT_EQ(error_of([&] { ots::check_upgrade(proof, start, end + 1, bitcoin(9)); }),
            "the proof is shorter than the attestation it reported");
  EXPECT_EQ(error_of([&] { ots::check_upgrade("short", 0, 0, bitcoin(9)); }),
            "the proof is shorter than the attestation it reported");
}

}  // namespace
}  // namespace kestle::testing
