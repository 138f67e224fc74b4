// The style sheet of HTML and EPUB exports: golden sheets for the defaults and for an author's
// looks, the numbers the settings carry, and the class names the body shares with the sheet.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "base/util.hpp"
#include "export/html.hpp"
#include "export/html_style.hpp"

namespace kestle::html {
namespace {

namespace fs = std::filesystem;
using presentation::Align;
using presentation::Face;
using presentation::Look;
using presentation::Marker;

// Checks the CSS that the HTML and EPUB export writes, both against stored golden sheets and
// against values traced by hand. golden_text reads the expected sheet from the test data folder.
// When KESTLE_UPDATE_GOLDEN is set, it first overwrites that file with the actual sheet, so the
// comparison passes and the new file becomes the reference. author_looks builds one placed sheet
// that two tests share: css_classes turns it into numbered class names and warnings, and
// stylesheet renders it within settings from export_settings. The remaining tests trace single
// settings: marker keywords, indent and line height from the page set-up, and when the author's
// block opens.
std::string golden_text(const std::string& file, const std::string& actual) {
  const fs::path path = fs::path(KESTLE_TEST_DATA) / "export" / file;
  if (std::getenv("KESTLE_UPDATE_GOLDEN")) util::write_file(path, actual);
  return util::read_file(path);
}

checkpoint::TabRef tab_ref(std::string role) {
  checkpoint::TabRef t;
  t.name = "Book";
  t.role = std::move(role);
  return t;
}

// export_settings answers a metadata and settings pair, and only the settings are kept here. The
// role is manuscript unless a test asks for another.
presentation::HtmlSettings defaults(std::string role = "manuscript") {
  return export_settings(checkpoint::Manifest{}, tab_ref(std::move(role)), "text").second;
}

// Looks that use every part of the author's block, met in an order unlike the maps' order.
presentation::PlacedSheet author_looks() {
  presentation::PlacedSheet s;
  s.markers[0] = Marker{"decimal", std::nullopt};
  s.markers[1] = Marker{"bullet", "\u2022"};
  s.markers[2] = Marker{"bullet", "\u2022"};  // the same marker again: one class
  s.looks[0].align = Align::Justify;
  s.looks[1].align = Align::Center;
  s.looks[2].face = Face{"Zeta Serif", true};
  s.looks[3].face = Face{"Alpha Sans", true};
  s.looks[4].face = Face{"Zeta Serif", true};
  s.looks[5].face = Face{"Passage Face", false};  // part of a paragraph: no class
  // A face name carrying markup, set on a whole paragraph, so it gets a class and its name goes
  // into the sheet as a CSS string.
  s.looks[6].face = Face{"</style><script>document.title='x'</script>", true};
  s.looks[7].marker = Marker{"bullet", "\u2605"};
  s.looks[8].marker = Marker{"bullet", "\u2605"};
  // decimalZero has no CSS numbering, so it falls back to decimal and adds a warning.
  s.looks[9].marker = Marker{"decimalZero", std::nullopt};
  s.looks[10].space_after = 2;
  s.looks[11].space_after = 1;
  s.looks[12].space_after = 2;
  s.looks[13].space_after = 0;
  return s;
}

TEST(HtmlStyle, DefaultSheetMatchesItsGoldenFile) {
  const std::string css = presentation::stylesheet(defaults());
  EXPECT_EQ(css, golden_text("html_default.css", css));
  EXPECT_EQ(css.find("Dovrin"), std::string::npos);
}

TEST(HtmlStyle, AuthorsLooksMatchTheirGoldenFile) {
  presentation::HtmlSettings s = defaults("material");
  s.looks = author_looks();
  // The scene break holds a double quote and a backslash, so the golden file pins how both are
  // escaped inside a CSS string.
  s.scene_break = "\"\\ *";
  s.indent_after_heading = true;
  s.justify = true;
  const std::string css = presentation::stylesheet(s);
  EXPECT_EQ(css, golden_text("html_author.css", css));
  // The hostile face stays inside its CSS string: nothing can close the style element.
  EXPECT_EQ(css.find("</style>"), std::string::npos);
  EXPECT_EQ(css.find("<script>"), std::string::npos);
}

TEST(HtmlStyle, ClassesAreNumberedByFirstMeetingAndWarnOnce) {
  const CssClasses c = css_classes(author_looks());
  // Four distinct markers: the repeated bullet at 1 and 2 and the repeated star at 7 and 8 each
  // collapse to one entry.
  ASSERT_EQ(c.markers.size(), 4u);
  EXPECT_EQ(c.markers.at(Marker{"decimal", std::nullopt}).name, "kestle-marker-1");
  EXPECT_EQ(c.markers.at(Marker{"bullet", "\u2022"}).name, "kestle-marker-2");
  // Only the glyph with a CSS keyword becomes disc. The star has none, so it is written as a
  // quoted literal with a trailing space.
  EXPECT_EQ(c.markers.at(Marker{"bullet", "\u2022"}).value, "disc");
  EXPECT_EQ(c.markers.at(Marker{"bullet", "\u2605"}).value, "\"\u2605 \"");
  EXPECT_EQ(c.markers.at(Marker{"decimalZero", std::nullopt}).value, "decimal");
  // std::map orders by Marker, so bullet sorts before decimal even though decimal, met first at
  // index 0, got marker-1.
  EXPECT_EQ(c.markers.begin()->first, (Marker{"bullet", "\u2022"})) << "the map is walked by marker";
  // Only whole-paragraph faces get classes: Passage Face is partial, and Zeta Serif, met at 2 and
  // again at 4, keeps face-1.
  EXPECT_EQ(c.faces,
            (std::map<std::string, std::string>{{"</style><script>document.title='x'</script>", "kestle-face-3"},
                                                {"Alpha Sans", "kestle-face-2"},
                                                {"Zeta Serif", "kestle-face-1"}}));
  // One warning per distinct marker, however many looks use it, in order of first meeting.
  EXPECT_EQ(c.warnings,
            (std::vector<std::string>{
                "the list marker \"\u2605\" has no CSS keyword, so it is written as a literal string — some EPUB "
                "readers ignore that and draw a disc",
                "the list numbering \"decimalZero\" has no CSS equivalent; these items are numbered 1, 2, 3 instead"}));
}

TEST(HtmlStyle, OnlyTheExactGlyphsGetKeywords) {
  struct Case {
    Marker marker;
    std::string value;
  };
  // Only exact glyphs match: a doubled bullet becomes a literal, an empty or absent bullet text
  // falls back to decimal, and numbered formats ignore their text. The quote and the < become CSS
  // escapes, the hex one closed by a space before the literal's own trailing space.
  const Case cases[] = {
      {{"bullet", "\u25CF"}, "disc"},         {{"bullet", "\u25E6"}, "circle"},
      {{"bullet", "\u25AA"}, "square"},       {{"bullet", "\u2022\u2022"}, "\"\u2022\u2022 \""},
      {{"bullet", "\"<"}, "\"\\\"\\3c  \""},  {{"bullet", ""}, "decimal"},
      {{"bullet", std::nullopt}, "decimal"},  {{"lowerRoman", std::nullopt}, "lower-roman"},
      {{"upperLetter", "A."}, "upper-alpha"}, {{"none", std::nullopt}, "none"},
  };
  for (const Case& c : cases) {
    presentation::PlacedSheet s;
    s.markers[0] = c.marker;
    EXPECT_EQ(css_classes(s).markers.at(c.marker).value, c.value)
        << c.marker.format << " " << c.marker.text.value_or("-");
  }
}

TEST(HtmlStyle, TheDocumentsSetUpGivesIndentAndLineHeight) {
  struct Case {
    float indent;
    float spacing;
    std::string first_line_indent;
    std::string line_height;
  };
  // line-height is spacing times 1.2 in float, printed with a double's digits: 2.0 gives
  // 2.4000000953674316, while 1.25 gives exactly 1.5. Indents print in pt, and a zero or negative
  // indent prints as a bare 0.
  const Case cases[] = {
      {18.0f, 2.0f, "18pt", "2.4000000953674316"},
      {17.5f, 1.0f, "17.5pt", "1.2000000476837158"},
      {0.0f, 1.25f, "0", "1.5"},
      {-3.0f, 0.0f, "0", "0.12000000476837158"},  // spacing raised to 0.1 first
  };
  for (const Case& c : cases) {
    checkpoint::Manifest state;
    state.page = presentation::PageSetup{c.indent, c.spacing, 0.0f, true, std::nullopt, std::nullopt};
    const auto [meta, s] = export_settings(state, tab_ref("manuscript"), "text");
    EXPECT_EQ(s.first_line_indent, c.first_line_indent);
    const std::string css = presentation::stylesheet(s);
    EXPECT_NE(css.find("line-height: " + c.line_height + "; }"), std::string::npos) << c.line_height << "\n" << css;
    EXPECT_EQ(css.find("h1 + p"), std::string::npos) << "the set-up keeps indents after headings";
  }
  const auto [meta, s] = export_settings(checkpoint::Manifest{}, tab_ref("material"), "a <b>");
  // The identifier is a sha256 URN of the text handed to export_settings, here "a <b>".
  EXPECT_EQ(meta.identifier, "urn:sha256:" + util::sha256_hex("a <b>"));
  EXPECT_EQ(s.first_line_indent, "1.5em");
  EXPECT_EQ(presentation::stylesheet(s).find("h1 { break-before"), std::string::npos)
      << "only a manuscript starts chapters on a new page";
}

TEST(HtmlStyle, FrontMatterAloneOpensAnEmptyAuthorsBlock) {
  presentation::HtmlSettings s = defaults();
  // A front flag alone, with no visible look, opens the author's block: its heading is followed
  // directly by a rule for h1, h2.
  s.looks.looks[0].front = true;
  const std::string css = presentation::stylesheet(s);
  EXPECT_NE(css.find("\n/* The author's own settings, read from their document. */\n\nh1, h2"), std::string::npos)
      << css;
}

}  // namespace
}  // namespace kestle::html
