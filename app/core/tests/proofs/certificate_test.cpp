// The certificate record, "SHA256SUMS" lines and the README, against golden files for fixed
// records (set KESTLE_UPDATE_GOLDEN=1 to write them again after a deliberate change).
#include "proofs/certificate.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/util.hpp"
#include "error_of.hpp"

namespace kestle::testing {
namespace {

namespace fs = std::filesystem;
using certificate::Certificate;

// Two distinct 64-character digests, so a proof over the manuscript (kHashM) can be told apart
// from one over the timestamped state (kHashS) in the golden output.
const std::string kHashM(64, 'a');
const std::string kHashS(64, 'b');

// This is the smallest record the goldens use, with every required member set and no proofs. The
// other fixtures start from it and change only what they test.
Certificate no_proof() {
  Certificate c;
  c.canonical_format = 13;
  c.checkpoint = std::string(64, 'c');
  c.manuscript = {"manuscript.txt", kHashM, 1234};
  c.asserted_local_time_ms = 1700000000123;
  return c;
}

Certificate one_pending() {
  Certificate c = no_proof();
  c.proofs = {{"proof/a.opentimestamps.org.ots", kHashM}};
  return c;
}

// Sets each optional member at once: a timestamped state claim, an asserted date, the imported
// flag and two proofs over the state digest. One golden file therefore covers them together.
Certificate whole_state() {
  Certificate c = no_proof();
  c.timestamped = certificate::StateClaim{"timestamped-state.txt", kHashS, 5000, 1200};
  c.asserted_date = "spring 1999";
  c.imported = true;
  c.proofs = {{"proof/alice.opentimestamps.org.ots", kHashS}, {"proof/b.example.ots", kHashS}};
  return c;
}

// Time 0 makes the README date the epoch, and the long calendar file name puts the wrapping of a
// long item into a golden file.
Certificate long_name() {
  Certificate c = no_proof();
  c.asserted_local_time_ms = 0;
  c.proofs = {{"proof/calendar-with-a-long-name.example.ots", kHashM}};
  return c;
}

// The attestations hold one list per proof, matched to record.proofs by position. whole-state has
// two lists for its two proofs, and long-name has one empty list for its one proof.
struct Golden {
  const char* name;
  Certificate record;
  std::vector<std::vector<ots::Attestation>> attestations;
};

// The second whole-state list carries a pending URI with a newline and blanks, so the layout test
// can check that calendar text cannot start a README line of its own.
std::vector<Golden> goldens() {
  return {
      {"no-proof", no_proof(), {}},
      {"one-pending", one_pending(), {{ots::Pending{"https://a.pool.opentimestamps.org"}}}},
      {"whole-state",
       whole_state(),
       {{ots::Pending{"https://alice.btc.calendar.opentimestamps.org"}, ots::Bitcoin{812000}},
        {ots::Pending{"https://alice.btc.calendar.opentimestamps.org"},
         ots::Pending{"https://b.example/\n  pending — injected"}, ots::Bitcoin{812001}}}},
      {"long-name", long_name(), {{}}},
  };
}

// Paths resolve under KESTLE_TEST_DATA/certificate. Any value of KESTLE_UPDATE_GOLDEN, even an
// empty one, rewrites the file with the actual text before reading it back, so the comparison then
// passes by construction.
std::string golden_text(const std::string& file, const std::string& actual) {
  const fs::path path = fs::path(KESTLE_TEST_DATA) / "certificate" / file;
  if (std::getenv("KESTLE_UPDATE_GOLDEN")) {
    fs::create_directories(path.parent_path());
    util::write_file(path, actual);
  }
  return util::read_file(path);
}

TEST(CertificateGolden, ReadmeAndRecordMatchTheirGoldenFiles) {
  for (const Golden& g : goldens()) {
    const std::string readme = certificate::readme_text(g.record, g.attestations);
    EXPECT_EQ(readme, golden_text(std::string(g.name) + ".README.txt", readme)) << g.name;
    const std::string record = certificate::certificate_json(g.record);
    EXPECT_EQ(record, golden_text(std::string(g.name) + ".certificate.json", record)) << g.name;
    // Reading the written JSON back must give the same record, so every member that
    // certificate_json writes is one that read_certificate understands.
    EXPECT_EQ(certificate::read_certificate(record), g.record) << g.name;
  }
}

// Layout rules every README keeps, whatever its passages.
TEST(CertificateReadme, LinesKeepTheirWidthsAndCalendarsCannotAddLines) {
  for (const Golden& g : goldens()) {
    const std::string readme = certificate::readme_text(g.record, g.attestations);
    ASSERT_TRUE(readme.ends_with("\n"));
    util::Lines lines{readme};
    while (auto line = util::next_line(lines)) {
      std::size_t chars = 0;
      // Counts code points, not bytes, by skipping UTF-8 continuation bytes (10xxxxxx). The
      // three-byte dash in "pending — a promise" therefore counts as one column.
      for (char c : *line) chars += (static_cast<unsigned char>(c) & 0xc0) != 0x80;
      // Only command lines (six blanks) may run long: prose wraps at 76, an item's text at 75 less its
      // marker after the marker's own columns, so no other line passes 78.
      if (!line->starts_with("      ")) {
        EXPECT_LE(chars, 78u) << *line;
      }
    }
    // The newline in the injected URI must not survive as a line break followed by text that looks
    // like a README line.
    EXPECT_EQ(readme.find("\n  pending — injected"), std::string::npos) << g.name;
  }
  // A word longer than the width stands alone, unbroken.
  const std::vector<std::vector<ots::Attestation>> long_uri = {{ots::Pending{std::string(90, 'x')}}};
  // A URI of 90 x's exceeds every width, so it must appear whole on the six-blank line rather than
  // be split.
  const std::string readme = certificate::readme_text(one_pending(), long_uri);
  EXPECT_NE(readme.find("      pending — a promise from " + std::string(90, 'x') + "\n"), std::string::npos);
}

TEST(CertificateReadme, DatesForAnyTime) {
  // Input is in milliseconds, so 951782400999 gives the leap day with its 999 ms dropped. The last
  // two cases show that years past 9999 print in full, up to UINT64_MAX ms.
  EXPECT_EQ(certificate::utc_date(0), "1970-01-01 00:00:00 UTC");
  EXPECT_EQ(certificate::utc_date(951782400999), "2000-02-29 00:00:00 UTC");
  EXPECT_EQ(certificate::utc_date(1700000000123), "2023-11-14 22:13:20 UTC");
  EXPECT_EQ(certificate::utc_date(253402300799000), "9999-12-31 23:59:59 UTC");
  EXPECT_EQ(certificate::utc_date(UINT64_MAX), "584556019-04-03 14:25:51 UTC");
}

TEST(CertificateRecord, ReadsLenientlyButNeverGuessesARequiredMember) {
  const std::string base =
      R"("certificate": 1, "canonical_format": 13, "checkpoint": "c", "asserted_local_time_ms": 5,
         "manuscript": {"sha256": "h", "file": "manuscript.txt", "bytes": 3})";
  // want fills only the required members. The first read below shows that an empty proofs list, a
  // null timestamped and an unknown member x leave the other members at their defaults.
  Certificate want;
  want.canonical_format = 13;
  want.checkpoint = "c";
  want.manuscript = {"manuscript.txt", "h", 3};
  want.asserted_local_time_ms = 5;

  EXPECT_EQ(certificate::read_certificate("{" + base + R"(, "proofs": [], "timestamped": null, "x": 1})"), want);
  Certificate dated = want;
  dated.asserted_date = "May";
  dated.imported = true;
  EXPECT_EQ(certificate::read_certificate("{" + base + R"(, "proofs": [], "asserted_date": "May", "imported": true})"),
            dated);
  // The positional array form, with members in a fixed order, reads to the same record as the
  // object form.
  EXPECT_EQ(certificate::read_certificate(
                R"([1, 13, "c", {"file": "manuscript.txt", "sha256": "h", "bytes": 3}, null, 5, null, false, []])"),
            want);

  // Each of these must throw: proofs missing, checkpoint given twice, a proof without its sha256,
  // certificate at 2^32, and a time of 2^63, one past the largest signed 64-bit value.
  for (
      const std::string& bad : {
          "{" + base + "}",
          "{" + base + R"(, "proofs": [], "checkpoint": "d"})",
          "{" + base + R"(, "proofs": [{"file": "proof/x.ots"}]})",
          "{" + base + R"(, "proofs": [], "certificate": 4294967296})",
          std::string(
              R"({"certificate": 1, "canonical_format": 13, "checkpoint": "c", "asserted_local_time_ms": 9223372036854775808,
               "manuscript": {"sha256": "h", "file": "m", "bytes": 3}, "proofs": []})"),
      }) {
    // error_of returns the thrown message, or "(no error)" when the call returns normally.
    EXPECT_NE(error_of([&] { certificate::read_certificate(bad); }), "(no error)") << bad;
  }
}

TEST(CertificateRecord, SumsAreTheGnuTextLinesAndReadBackByTheirTwoBlanks) {
  const std::vector<std::pair<std::string, std::string>> entries = {{"README.txt", "r"}, {"proof/a.ots", "p"}};
  // Each entry is a name and its content. Its line is the SHA-256 hex of the content, two blanks,
  // then the name, in the entries' order.
  EXPECT_EQ(certificate::sums_text(entries),
            util::sha256_hex("r") + "  README.txt\n" + util::sha256_hex("p") + "  proof/a.ots\n");
  using Line = std::pair<std::string, std::string>;
  // Traced: the CR before the LF is dropped. The starred binary line and the line without two
  // blanks are skipped. For " cc   two  blanks  ", the leading blank, the extra blank after the
  // hash and the trailing blanks go, and the name keeps its inner double blank. A last line
  // without a newline still counts.
  EXPECT_EQ(certificate::read_sums("aa  x.txt\r\nbb *binary.txt\nno blanks\n cc   two  blanks  \nlast  end"),
            (std::vector<Line>{{"aa", "x.txt"}, {"cc", "two  blanks"}, {"last", "end"}}));
}

}  // namespace
}  // namespace kestle::testing
