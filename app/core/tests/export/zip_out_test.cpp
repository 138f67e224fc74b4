// Packages built in memory: entries in order, dated 1980-01-01 00:00, checked by unzip's own tools.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "base/util.hpp"
#include "command_output.hpp"
#include "export/zip_out.hpp"
#include "scoped_env.hpp"
#include "temp_folder.hpp"

namespace kestle::zip_out {
namespace {

using testing::output_of;

// The mimetype entry comes first and is stored. The 200 repeated paragraphs make a text that
// compresses, and the image bytes are binary.
std::vector<Entry> sample() {
  std::string long_text;
  for (int i = 0; i < 200; ++i) long_text += "<w:p><w:r><w:t>line " + std::to_string(i) + "</w:t></w:r></w:p>";
  return {{"mimetype", "application/epub+zip", Method::store},
          {"[Content_Types].xml", "<Types/>"},
          {"word/document.xml", long_text},
          {"word/media/image1.png", std::string("\x89PNG\r\n\x1a\n", 8)}};
}

// The output's parent folders do not exist yet. unzip -Z1 lists names in archive order, and
// zipinfo -T prints dates as yyyymmdd.hhmmss.
TEST(ZipOut, EntriesInOrderDatedAtTheEpochOfZip) {
  testing::TempFolder dir;
  const std::filesystem::path out = dir / "not" / "yet" / "book.docx";
  write_export(out, build(sample()));
  EXPECT_EQ(output_of("unzip -Z1 '" + out.string() + "'"),
            "mimetype\n[Content_Types].xml\nword/document.xml\nword/media/image1.png\n");
  const std::string listing = output_of("zipinfo -T '" + out.string() + "'");
  std::size_t dated = 0;
  // Each search restarts one byte past the last hit, so each of the four entries is counted once.
  for (std::size_t at = listing.find("19800101.000000"); at != std::string::npos;
       at = listing.find("19800101.000000", at + 1)) {
    ++dated;
  }
  EXPECT_EQ(dated, 4u) << listing;
  EXPECT_NE(listing.find("stor 19800101.000000 mimetype"), std::string::npos) << listing;
  EXPECT_NE(listing.find(" 19800101.000000 word/document.xml"), std::string::npos) << listing;
  // Four characters back is the start of zipinfo's method column (for example "defN"), whose first
  // three letters must read "def".
  EXPECT_EQ(listing.substr(listing.find(" 19800101.000000 word/document.xml") - 4, 3), "def") << listing;
  EXPECT_NE(output_of("unzip -tq '" + out.string() + "'").find("No errors detected"), std::string::npos);
  // Unpacking the compressed entry gives back exactly the bytes that went in.
  EXPECT_EQ(output_of("unzip -p '" + out.string() + "' word/document.xml"), sample()[2].bytes);
}

// A stored first entry with no extra field puts the name at byte 30 and its data straight after.
// Here that is 8 name bytes plus 20 data bytes, so a reader finds them without the central
// directory.
TEST(ZipOut, AStoredFirstEntryReadsWithoutTheDirectory) {
  const std::string zip = build(sample());
  // The local header: method 0 (stored) at byte 8, no extra field (length at byte 28), then the
  // name and the bytes themselves.
  ASSERT_GT(zip.size(), 58u);
  EXPECT_EQ(zip.substr(0, 4), "PK\x03\x04");
  EXPECT_EQ(zip[8], 0);
  EXPECT_EQ(zip[28], 0);
  EXPECT_EQ(zip[29], 0);
  EXPECT_EQ(zip.substr(30, 28), "mimetypeapplication/epub+zip");
}

// tzset makes the C library reread TZ after each change. Kiritimati is UTC+14, so a date taken
// from local time would differ from UTC; equal output, before and after TZ is unset, shows it is
// not used.
TEST(ZipOut, TheSameBytesInEveryTimeZone) {
  testing::ScopedEnv tz{"TZ"};
  testing::ScopedEnv::set("TZ", "UTC");
  ::tzset();
  const std::string utc = build(sample());
  testing::ScopedEnv::set("TZ", "Pacific/Kiritimati");
  ::tzset();
  const std::string far = build(sample());
  testing::ScopedEnv::set("TZ", std::nullopt);
  ::tzset();
  EXPECT_EQ(utc, far);
  EXPECT_EQ(utc, build(sample()));
}

// Exporting again to the same path must leave one regular file holding only the new entry.
TEST(ZipOut, ExportingAgainReplacesTheFile) {
  testing::TempFolder dir;
  const std::filesystem::path out = dir / "book.epub";
  write_export(out, build(sample()));
  write_export(out, build(std::vector<Entry>{{"only", "x"}}));
  EXPECT_EQ(output_of("unzip -Z1 '" + out.string() + "'"), "only\n");
  std::size_t files = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) files += e.is_regular_file() ? 1 : 0;
  EXPECT_EQ(files, 1u) << "no temporary sibling is left behind";
}

}  // namespace
}  // namespace kestle::zip_out
