// The DOCX writer's shared pieces: escapers, direction, citation tags and picture placing.
#include <gtest/gtest.h>

#include <string>

#include "export/docx_out.hpp"

namespace kestle::docx_out {
namespace {

// Each escaper replaces & < > and drops \x01, form feed, U+FFFE and U+FFFF while keeping é;
// attributes also escape the quote, write the tab as &#9; and drop CR and LF; text keeps quote and
// tab but drops CR and LF; escape_xml keeps tab, LF and CR and escapes the quote.
TEST(DocxEscape, EachPlaceKeepsTheXmlWellFormed) {
  const std::string text = "a&b<c>d\"e\tf\ng\x01h\r\x0ci\uFFFEj\uFFFFk\u00e9";
  EXPECT_EQ(escape_attr(text),
            "a&amp;b&lt;c&gt;d&quot;e&#9;fghij"
            "k\u00e9");
  EXPECT_EQ(escape_text(text),
            "a&amp;b&lt;c&gt;d\"e\tfghij"
            "k\u00e9");
  EXPECT_EQ(escape_xml(text),
            "a&amp;b&lt;c&gt;d&quot;e\tf\ngh\rij"
            "k\u00e9");
}

// Digits, spaces, asterisks and punctuation are skipped until the first letter; a Hebrew or Arabic
// letter means right-to-left, a Latin one (é included) left-to-right, and text without letters is
// left-to-right.
TEST(DocxDirection, TheFirstLetterDecides) {
  const std::pair<const char*, bool> rows[] = {
      {"", false},
      {"123 ...", false},
      {"\u05e9\u05dc\u05d5\u05dd", true},
      {"12 \u0633\u0644\u0627\u0645", true},
      {"**\u05d0** then latin", true},
      {"Hello \u05e9\u05dc\u05d5\u05dd", false},
      {"\u00e9t\u00e9 \u05e9", false},
      {"\u00ab \u05d0", true},  // a guillemet is no letter
  };
  for (auto [text, rtl] : rows) EXPECT_EQ(is_rtl(text), rtl) << text;
}

TEST(DocxCitationTag, KeptReplacedAndPrefixed) {
  // Keys beginning with a digit, and the empty key, get a "k-" prefix; a space, a slash or a
  // multi-byte letter such as ü becomes a single hyphen, while colon, underscore and dot are kept.
  const std::pair<const char*, const char*> rows[] = {
      {"smith2020", "smith2020"}, {"2020smith", "k-2020smith"}, {"", "k-"}, {"m\u00fcller:x_y.z", "m-ller:x_y.z"},
      {"a b/c", "a-b-c"},
  };
  for (auto [key, tag] : rows) EXPECT_EQ(citation_tag(key), tag) << key;
}

// Builds just enough of a PNG to be measured: the 8-byte signature, the IHDR length 13 and tag,
// then width and height as big-endian 32-bit values.
std::string png(std::uint32_t w, std::uint32_t h) {
  std::string b("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
  for (std::uint32_t v : {w, h}) {
    // Shifts of 24, 16, 8 and 0 give the most significant byte first; 2000 becomes 00 00 07 D0.
    for (int s = 24; s >= 0; s -= 8) b += static_cast<char>((v >> s) & 0xFF);
  }
  return b;
}

TEST(DocxPictures, SizesFromTheirHeaders) {
  EXPECT_EQ(pixel_size(png(2000, 1000)), (std::pair<std::uint64_t, std::uint64_t>{2000, 1000}));
  // A GIF keeps its size as little-endian 16-bit values after the six-byte header: 40 01 is 320
  // and F0 00 is 240.
  EXPECT_EQ(pixel_size(std::string("GIF89a\x40\x01\xf0\x00", 10)), (std::pair<std::uint64_t, std::uint64_t>{320, 240}));
  // A JPEG: an APP0 segment, then a baseline frame of 480 high by 640 wide.
  const std::string jpeg = std::string("\xFF\xD8\xFF\xE0\x00\x04\x00\x00", 8) +
                           std::string("\xFF\xC0\x00\x11\x08\x01\xE0\x02\x80\x03\x00\x00", 12);
  // The result puts width first, though the JPEG frame stores height first.
  EXPECT_EQ(pixel_size(jpeg), (std::pair<std::uint64_t, std::uint64_t>{640, 480}));
  // A segment length below 2 ends the scan; so does running out of data before a frame.
  EXPECT_FALSE(pixel_size(std::string("\xFF\xD8\xFF\xE0\x00\x01\x00\x00\x00\x00\x00\x00\x00", 13)));
  EXPECT_FALSE(pixel_size(std::string("\xFF\xD8\xFF\xC4\x00\x04\x00\x00\x00\x00\x00\x00", 12)));
  // A WebP header is not read, so no size is found.
  EXPECT_FALSE(pixel_size("RIFF....WEBPVP8 "));
}

TEST(DocxPictures, FittedToTheTextWidthNeverEnlarged) {
  // Text width is the page less two margins, 12240 - 2 × 1440 = 9360 twips, or 5943600 EMU at 635
  // each; 2000 px is wider, so it is scaled to that width and the height halves to 2971800.
  EXPECT_EQ(picture_extent(std::pair<std::uint64_t, std::uint64_t>{2000, 1000}, 12240, 1440),
            (std::pair<std::uint64_t, std::uint64_t>{5943600, 2971800}));
  // 400 × 300 px fits, so it keeps its natural size at 9525 EMU a pixel: 3810000 by 2857500.
  EXPECT_EQ(picture_extent(std::pair<std::uint64_t, std::uint64_t>{400, 300}, 12240, 1440),
            (std::pair<std::uint64_t, std::uint64_t>{3810000, 2857500}));
  // No size, or a zero dimension, gives the same fixed square.
  EXPECT_EQ(picture_extent(std::nullopt, 12240, 1440), (std::pair<std::uint64_t, std::uint64_t>{3657600, 3657600}));
  EXPECT_EQ(picture_extent(std::pair<std::uint64_t, std::uint64_t>{0, 5}, 100000, 0),
            (std::pair<std::uint64_t, std::uint64_t>{3657600, 3657600}));
  // Margins wider than the page leave one twip of text width.
  EXPECT_EQ(picture_extent(std::pair<std::uint64_t, std::uint64_t>{10, 10}, 1000, 1000),
            (std::pair<std::uint64_t, std::uint64_t>{635, 635}));
}

TEST(DocxPictures, ExtensionsByType) {
  // The pair is the file extension, then the content type.
  EXPECT_EQ(picture_extension("image/jpeg").first, "jpeg");
  EXPECT_EQ(picture_extension("image/gif").first, "gif");
  EXPECT_EQ(picture_extension("image/svg+xml").second, "image/svg+xml");
  EXPECT_EQ(picture_extension("image/webp"), (std::pair<std::string_view, std::string_view>{"webp", "image/webp"}));
  // An unknown type falls back to the png extension.
  EXPECT_EQ(picture_extension("application/octet-stream").first, "png");
}

}  // namespace
}  // namespace kestle::docx_out
