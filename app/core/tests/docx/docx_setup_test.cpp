/*
 * Checks the DOCX part readers against hand-built XML snippets: numbering definitions, default and
 * body fonts, page size from section properties, strict integer and size parsing, and the most
 * common paragraph set-up of body text. Small string builders assemble the markup for each case.
 * One shared DocxPatterns instance, built on first use, is passed to every reader. Table-driven
 * tests stream each case's name into the failure message, so a failing row points straight at the
 * rule it breaks.
 */
#include "docx/docx_setup.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestle::docx {
namespace {

using presentation::Page;
using presentation::PageSetup;

// A function-local static builds the patterns once for the whole test binary, so every reader
// receives the same object and the returned reference stays valid until the program ends.
const DocxPatterns& patterns() {
  static const DocxPatterns p;
  return p;
}

// The id and level markup are pasted in unescaped, so a case can give ids or level bodies that no
// valid document would contain.
std::string abstract_num(const std::string& id, const std::string& levels) {
  return "<w:abstractNum w:abstractNumId=\"" + id + "\">" + levels + "</w:abstractNum>";
}
// The level index is inserted verbatim, which lets a case give an index too large for any integer
// type.
std::string lvl(const std::string& ilvl, const std::string& body) {
  return "<w:lvl w:ilvl=\"" + ilvl + "\">" + body + "</w:lvl>";
}
// The map read from these is keyed by the instance id text, not its numeric value, so "1" and "01"
// stay separate keys.
std::string num(const std::string& id, const std::string& abstract) {
  return "<w:num w:numId=\"" + id + "\"><w:abstractNumId w:val=\"" + abstract + "\"/></w:num>";
}

// Trace: "1" and the last "01" resolve to definition 1, and that later "01" overwrites the earlier
// "01" that pointed at definition 2. "3" resolves to the second definition 2, which replaced the
// first one. "7" points at the absent definition 42 and "8" has no abstractNumId, so both are
// dropped, which leaves three entries.
TEST(DocxNumbering, LevelsOfTheNamedDefinitionByIdText) {
  const std::string xml =
      abstract_num("1", lvl("0", R"(<w:numFmt w:val="decimal"/><w:lvlText w:val="%1."/>)") +
                            lvl("1", R"(<w:lvlText w:val=""/>)") + lvl("2", R"(<w:lvlText w:val="&amp;lt;"/>)") +
                            lvl("99999999999999999999", R"(<w:numFmt w:val="none"/>)")) +
      abstract_num("2", lvl("0", R"(<w:numFmt w:val="bullet"/><w:lvlText w:val="•"/>)")) +
      abstract_num("2", lvl("0", R"(<w:numFmt w:val="lowerRoman"/>)")) +  // a later definition replaces
      num("1", "1") + num("01", "2") + num("3", "2") + num("7", "42") + "<w:num w:numId=\"8\"></w:num>" +
      num("01", "1");
  const NumberingMap map = read_numbering(xml, patterns());
  ASSERT_EQ(map.size(), 3u);  // "7" names no definition, "8" none at all
  // Levels keep document order rather than being sorted by index, which is why the level whose
  // index fails to read, and so becomes 0, is still last.
  const std::vector<NumberingLevel> one = {
      {0, "decimal", "%1."},
      {1, "bullet", std::nullopt},  // no format: bullet; empty text: no marker
      {2, "bullet", "&lt;"},        // decoded once
      {0, "none", std::nullopt},    // a level that does not read is 0
  };
  EXPECT_EQ(map.at("1"), one);
  EXPECT_EQ(map.at("01"), one);  // the later instance with the same id replaces
  EXPECT_EQ(map.at("3"), (std::vector<NumberingLevel>{{0, "lowerRoman", std::nullopt}}));
  // Abstract definition ids are never keys: 2 exists only as a definition, and no instance carries
  // that id.
  EXPECT_FALSE(map.contains("2"));
}

// Only rFonts inside docDefaults counts, and its ascii attribute is taken even when hAnsi comes
// first. A font set in a style outside the defaults, an empty docDefaults, or empty input all give
// no font.
TEST(DocxFonts, DefaultFontFromTheDocumentDefaultsOnly) {
  EXPECT_EQ(default_font(R"(<w:docDefaults><w:rPrDefault><w:rFonts w:hAnsi="X" w:ascii="Garamond"/>)"
                         R"(</w:rPrDefault></w:docDefaults>)",
                         patterns()),
            "Garamond");
  EXPECT_EQ(
      default_font(R"(<w:style><w:rFonts w:ascii="Arial"/></w:style><w:docDefaults></w:docDefaults>)", patterns()),
      std::nullopt);
  EXPECT_EQ(default_font("", patterns()), std::nullopt);
}

// An empty font leaves out rPr entirely, so body_font has to attribute the run to the default font
// it is given.
std::string run(const std::string& font, const std::string& text = "x") {
  const std::string props = font.empty() ? "" : "<w:rPr><w:rFonts w:ascii=\"" + font + "\"/></w:rPr>";
  return "<w:r>" + props + "<w:t>" + text + "</w:t></w:r>";
}

// Only runs holding a w:t element are counted, each under the font named before its text or else
// under the default, and the most frequent font wins. Ties go to the smallest name by bytes: "B"
// sorts before "b", so two runs of each give B.
TEST(DocxFonts, BodyFontIsTheFontOfMostRunsWithText) {
  struct Case {
    const char* name;
    std::string document;
    std::optional<std::string> default_font;
    std::optional<std::string> want;
  };
  // In the late-font case the first run's rFonts follows its w:t, so that run counts for Dflt. A
  // then ties with Dflt at one run each, and A wins because it sorts before Dflt.
  const std::vector<Case> cases = {
      {"most runs", run("B") + run("A") + run("B"), std::nullopt, "B"},
      {"tie goes to the first name by bytes", run("b") + run("B") + run("b") + run("B"), std::nullopt, "B"},
      {"a run without a font counts for the default", run("") + run("") + run("A"), "Dflt", "Dflt"},
      {"without fonts or defaults there is none", run("") + run(""), std::nullopt, std::nullopt},
      {"runs without text do not count",
       run("A") + "<w:r><w:rPr><w:rFonts w:ascii=\"B\"/></w:rPr><w:tab/></w:r>" +
           "<w:r><w:rPr><w:rFonts w:ascii=\"B\"/></w:rPr></w:r>",
       std::nullopt, "A"},
      {"an empty text element counts", run("B", "") + run("B", "") + run("A"), std::nullopt, "B"},
      {"a font after the text is not the run's", "<w:r><w:t>x</w:t><w:rFonts w:ascii=\"Late\"/></w:r>" + run("A"),
       "Dflt", "A"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(body_font(c.document, patterns(), c.default_font), c.want) << c.name;
  }
}

// page_setup reads only pgSz tags found inside a sectPr, so every page case wraps its tag with
// this helper.
std::string section(const std::string& size_tag) { return "<w:sectPr>" + size_tag + "</w:sectPr>"; }

// Sizes are in twentieths of a point, so 12240 by 15840 gives 612 by 792 points. A page is
// landscape when it is wider than high or when orient says landscape. The last Page field turns
// true only when a later section's size tag differs textually from the first, even if it holds the
// same numbers in another attribute order.
TEST(DocxPage, PageFromTheFirstSizeTag) {
  struct Case {
    const char* name;
    std::string document;
    std::optional<Page> want;
  };
  const std::string letter = R"(<w:pgSz w:w="12240" w:h="15840"/>)";
  // 16838 by 11906 twentieths give 841.9 by 595.3 points. Both +1.224e4 and 15840.0 read as whole
  // twentieths, so that case gives the letter page.
  const std::vector<Case> cases = {
      {"letter", section(letter), Page{612, 792, false, false}},
      {"wider than high is landscape", section(R"(<w:pgSz w:w="16838" w:h="11906"/>)"),
       Page{841.9f, 595.3f, true, false}},
      {"orientation alone makes it landscape, not turned",
       section(R"(<w:pgSz w:w="11906" w:h="16838" w:orient="landscape"/>)"), Page{595.3f, 841.9f, true, false}},
      {"a later section written differently varies", section(letter) + section(R"(<w:pgSz w:h="15840" w:w="12240"/>)"),
       Page{612, 792, false, true}},
      {"the same tag again does not vary", section(letter) + "<w:sectPr w:rsidR=\"1\">" + letter + "</w:sectPr>",
       Page{612, 792, false, false}},
      {"a section without size is passed over", "<w:sectPr/>" + section(letter), Page{612, 792, false, false}},
      {"no size tag", "<w:sectPr><w:pgMar w:top=\"1\"/></w:sectPr>", std::nullopt},
      {"no height", section(R"(<w:pgSz w:w="12240"/>)"), std::nullopt},
      {"signs, points and exponents read", section(R"(<w:pgSz w:w="+1.224e4" w:h="15840.0"/>)"),
       Page{612, 792, false, false}},
      {"a size tag outside any section does not count", letter, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(page_setup(patterns(), c.document), c.want) << c.name;
  }
}

// Each value must make both the attribute reader and page_setup give nothing; 1e40 overflows a
// float and is rejected just like inf and nan. A finite negative value is kept: -20 twentieths
// reads as -1 point.
TEST(DocxPage, SizesThatAreNotFiniteNumbersDoNotRead) {
  // An infinite or undefined page would be stored as null and make the saved state unreadable.
  for (const char* value : {"1e40", "inf", "-inf", "nan", "infinity", "", "12pt", "0x10", "--1"}) {
    // Only the width varies and the height 100 is valid, so a nullopt shows that the width alone
    // was rejected.
    const std::string tag = std::string("<w:pgSz w:w=\"") + value + "\" w:h=\"100\"/>";
    EXPECT_EQ(size_attribute(tag, 'w'), std::nullopt) << value;
    EXPECT_EQ(page_setup(patterns(), section(tag)), std::nullopt) << value;
  }
  EXPECT_EQ(size_attribute(R"(<w:pgSz w:w="-20" w:h="100"/>)", 'w'), -1.0f);
  EXPECT_EQ(size_attribute(R"(<w:pgSz w:w="20)", 'w'), std::nullopt);  // no closing quote
}

// The first capture is parsed as a signed 64-bit integer: at most one sign, then ASCII digits
// only, with nothing after them. INT64_MAX is accepted, one more is rejected, and text with no
// match gives nullopt.
TEST(DocxIntegers, CaptureIntegerTakesSignsAndAsciiDigitsOnly) {
  // The capture takes any characters except a quote, so each rejection in the table comes from
  // reading the number, not from the match.
  const regex::Pattern pattern(R"re(n="([^"]*)")re");
  struct Case {
    const char* text;
    std::optional<std::int64_t> want;
  };
  for (const Case& c : std::vector<Case>{{R"(n="12")", 12},
                                         {R"(n="-12")", -12},
                                         {R"(n="+12")", 12},
                                         {R"(n="+-1")", std::nullopt},
                                         {R"(n="٣")", std::nullopt},
                                         {R"(n="9223372036854775807")", INT64_MAX},
                                         {R"(n="9223372036854775808")", std::nullopt},
                                         {R"(n="1 ")", std::nullopt},
                                         {"", std::nullopt}}) {
    EXPECT_EQ(capture_integer(c.text, pattern), c.want) << c.text;
  }
  // With Unicode digits the pattern matches, and the reading fails: the default applies.
  EXPECT_EQ(capture_integer(R"(<w:ind w:firstLine="٣٦٠"/>)", patterns().first_line), std::nullopt);
}

// Passing with_text false leaves out the run, so the paragraph has no text and paragraph_setup
// must skip it.
std::string para(const std::string& props, bool with_text = true) {
  return "<w:p><w:pPr>" + props + "</w:pPr>" + (with_text ? "<w:r><w:t>x</w:t></w:r>" : "") + "</w:p>";
}
// Heading1 paragraphs are left out of the body values but supply the spacing before and after
// headings.
std::string heading(const std::string& extra = "", bool with_text = true) {
  return para(R"(<w:pStyle w:val="Heading1"/>)" + extra, with_text);
}
// The first-line indent is in twentieths of a point: 720 is 36 points and 283 is 14.15.
std::string indent(int twips) { return "<w:ind w:firstLine=\"" + std::to_string(twips) + "\"/>"; }

// Over body paragraphs with text, the most common value of each property is taken: indent in
// points, line value divided by 240, space after in points, and whether indenting applies, plus
// heading spacing before and after. Whatever a paragraph leaves out comes from the defaults in the
// styles text. In the cases, the flag is true only when the indent that decides it is positive,
// and a document of headings alone gives nullopt.
TEST(DocxParagraphSetup, ModesOfWhatTheBodyParagraphsUse) {
  struct Case {
    const char* name;
    std::string document;
    std::string styles;
    std::optional<PageSetup> want;
  };
  const std::string defaults =
      R"(<w:docDefaults><w:pPr><w:spacing w:after="160" w:line="259"/><w:ind w:firstLine="283"/></w:pPr></w:docDefaults>)";
  // In the first case 720 and 360 tie at two paragraphs each, and the greater gives 36 points. In
  // the heading-spacing case the second heading has no text, so its 999 values are ignored, and
  // 480 and 240 give 24 and 12 points.
  const std::vector<Case> cases = {
      {"ties go to the greater value", para(indent(720)) + para(indent(720)) + para(indent(360)) + para(indent(360)),
       "", PageSetup{36, 1.0f, 0, true, std::nullopt, std::nullopt}},
      {"line value and space after", para(R"(<w:spacing w:line="360" w:after="120"/>)") + para(""), "",
       PageSetup{0, 1.5f, 6, false, std::nullopt, std::nullopt}},
      {"document defaults fill what a paragraph leaves out", para("") + para(indent(0)), defaults,
       PageSetup{14.15f, 259.0f / 240.0f, 8, true, std::nullopt, std::nullopt}},
      {"only headings give no set-up", heading() + heading(), defaults, std::nullopt},
      {"paragraphs without text do not count", para(indent(500), false) + "<w:p/>" + para(indent(100)), "",
       PageSetup{5, 1.0f, 0, true, std::nullopt, std::nullopt}},
      {"spacing around headings with text",
       heading(R"(<w:spacing w:before="480" w:after="240"/>)") +
           heading(R"(<w:spacing w:before="999" w:after="999"/>)", false) + para(""),
       "", PageSetup{0, 1.0f, 0, false, 24.0f, 12.0f}},
      {"the first paragraph after a heading decides indenting after headings",
       heading() + para(indent(0)) + para(indent(300)) + para(indent(300)) + heading() + para(indent(300)), "",
       PageSetup{15, 1.0f, 0, false, std::nullopt, std::nullopt}},
      {"without a heading the indent mode decides", para(indent(300)) + para(indent(300)) + para(indent(0)), "",
       PageSetup{15, 1.0f, 0, true, std::nullopt, std::nullopt}},
      {"a title counts as a body paragraph", para(R"(<w:pStyle w:val="Title"/><w:ind w:firstLine="100"/>)"), "",
       PageSetup{5, 1.0f, 0, true, std::nullopt, std::nullopt}},
      {"an indent that does not read falls back to the default", para(R"(<w:ind w:firstLine="99999999999999999999"/>)"),
       defaults, PageSetup{14.15f, 259.0f / 240.0f, 8, true, std::nullopt, std::nullopt}},
      {"negative indents count", para(indent(-200)) + para(indent(-200)), "",
       PageSetup{-10, 1.0f, 0, false, std::nullopt, std::nullopt}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(paragraph_setup(patterns(), c.document, c.styles), c.want) << c.name;
  }
}

}  // namespace
}  // namespace kestle::docx
