// The DOCX parts without body text: styles, numbering, notes, running heads and look warnings.
#include "export/docx_parts.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace kestle::docx_out {
namespace {

using presentation::DocxSettings;
using ::testing::HasSubstr;
using ::testing::Not;

// A fresh settings value for each test, which the test then changes field by field.
DocxSettings defaults() { return presentation::docx_defaults(std::string("T"), std::nullopt); }

// Finds the style by its id, then the first size element after it; 13 is the length of the text
// <w:sz w:val=" and the value runs to the next quote, in half-points.
std::string size_of(const std::string& styles, std::string_view style) {
  const std::size_t at = styles.find("w:styleId=\"" + std::string(style) + "\"");
  const std::size_t sz = styles.find("<w:sz w:val=\"", at);
  return styles.substr(sz + 13, styles.find('"', sz + 13) - sz - 13);
}

TEST(DocxStyles, SizesFollowTheBodySize) {
  const struct {
    double size;
    std::vector<std::string> want;  // Heading1..6, Caption, FootnoteText
  } rows[] = {
      {12, {"38", "34", "30", "28", "25", "24", "22", "20"}},
      {11, {"35", "31", "28", "25", "23", "22", "20", "19"}},
  };
  for (const auto& r : rows) {
    DocxSettings s = defaults();
    s.size_pt = r.size;
    // Passing true writes the footnote styles, so FootnoteText can be found; with false, as in the
    // next test, no Footnote style appears at all.
    const std::string xml = styles_xml(s, true);
    const char* names[] = {"Heading1", "Heading2", "Heading3", "Heading4",
                           "Heading5", "Heading6", "Caption",  "FootnoteText"};
    for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(size_of(xml, names[i]), r.want[i]) << r.size << " " << names[i];
  }
}

TEST(DocxStyles, DefaultsSpacingAndPageBreaks) {
  DocxSettings s = defaults();
  s.chapter_page_break = false;
  // A line spacing near zero still writes w:line of 1 rather than 0.
  s.line_spacing = 0.001;
  s.space_after_pt = 6;
  s.first_line_indent_pt = 18;
  const std::string xml = styles_xml(s, false);
  EXPECT_THAT(xml, testing::StartsWith("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<w:styles "));
  EXPECT_THAT(xml, HasSubstr("<w:rFonts w:ascii=\"Times New Roman\" w:hAnsi=\"Times New Roman\" w:cs=\"Times New "
                             "Roman\"/><w:sz w:val=\"24\"/><w:szCs w:val=\"24\"/><w:lang w:val=\"en-US\"/>"));
  // Points become twips at 20 each: 6 pt after is 120 and an 18 pt first-line indent is 360.
  EXPECT_THAT(xml,
              HasSubstr("<w:spacing w:after=\"120\" w:line=\"1\" w:lineRule=\"auto\"/><w:ind w:firstLine=\"360\"/>"));
  // The first heading level gets 480 twips before and 120 after when nothing is set for it.
  EXPECT_THAT(xml, HasSubstr("<w:keepLines/><w:spacing w:before=\"480\" w:after=\"120\""));
  EXPECT_THAT(xml, HasSubstr("heading 2\"/><w:basedOn w:val=\"Normal\"/><w:next w:val=\"Normal\"/><w:qFormat/><w:pPr>"
                             "<w:keepNext/><w:keepLines/><w:spacing w:before=\"240\""));
  EXPECT_THAT(xml, Not(HasSubstr("pageBreakBefore")));
  EXPECT_THAT(xml, Not(HasSubstr("Footnote")));

  // With chapter breaks on, pageBreakBefore sits between keepLines and the spacing, and a 3 pt
  // heading gap becomes 60 twips.
  s.chapter_page_break = true;
  s.heading_after_pt = 3;
  EXPECT_THAT(styles_xml(s, false), HasSubstr("<w:keepLines/><w:pageBreakBefore/><w:spacing w:before=\"480\" "
                                              "w:after=\"60\""));
}

TEST(DocxNumbering, BuiltInListsThenOnePerMarker) {
  // With no markers only the two built-in lists exist: bullets as abstract 0 and decimals as
  // abstract 1, each level indented 720 twips more, so level 8 reaches 6480; their num ids are 1
  // and 2.
  const std::string empty = numbering_xml({});
  EXPECT_THAT(empty, HasSubstr("<w:abstractNum w:abstractNumId=\"0\"><w:lvl w:ilvl=\"0\"><w:start w:val=\"1\"/>"
                               "<w:numFmt w:val=\"bullet\"/><w:lvlText w:val=\"\u2022\"/><w:lvlJc w:val=\"left\"/>"
                               "<w:pPr><w:ind w:left=\"720\" w:hanging=\"360\"/></w:pPr></w:lvl>"));
  EXPECT_THAT(empty, HasSubstr("<w:lvl w:ilvl=\"8\"><w:start w:val=\"1\"/><w:numFmt w:val=\"decimal\"/>"
                               "<w:lvlText w:val=\"%9.\"/><w:lvlJc w:val=\"left\"/><w:pPr><w:ind w:left=\"6480\""));
  EXPECT_THAT(empty, testing::EndsWith("<w:num w:numId=\"1\"><w:abstractNumId w:val=\"0\"/></w:num><w:num "
                                       "w:numId=\"2\"><w:abstractNumId w:val=\"1\"/></w:num></w:numbering>"));

  Numbering n;
  // Each entry pairs a marker (format, optional text) with its num id; abstract ids follow the two
  // built-in ones, so the first entry becomes abstract 2.
  n.entries = {{{"lowerRoman", std::nullopt}, 3},
               {{"decimal", "(%1)"}, 4},
               {{"bullet", "\u2013"}, 5},
               {{"bullet", std::nullopt}, 6},
               {{"a&b", "<%1>"}, 7}};
  const std::string xml = numbering_xml(n);
  // Slices one list definition, from its id to its closing tag, so each check below looks only
  // inside that list.
  auto abstract = [&xml](int id) {
    const std::size_t at = xml.find("w:abstractNumId=\"" + std::to_string(id) + "\">");
    return xml.substr(at, xml.find("</w:abstractNum>", at) - at);
  };
  EXPECT_THAT(abstract(2), HasSubstr("<w:numFmt w:val=\"lowerRoman\"/><w:lvlText w:val=\"%1.\"/>"));
  EXPECT_THAT(abstract(2), HasSubstr("<w:lvlText w:val=\"%9.\"/>"));
  // Marker text is written for its level: "(%1)" at level 2 becomes "(%3)".
  EXPECT_THAT(abstract(3), HasSubstr("<w:lvl w:ilvl=\"2\"><w:start w:val=\"1\"/><w:numFmt w:val=\"decimal\"/>"
                                     "<w:lvlText w:val=\"(%3)\"/>"));
  // Bullet text with no placeholder is kept as written at every level, up to level 8.
  EXPECT_THAT(abstract(4), HasSubstr("<w:lvl w:ilvl=\"8\"><w:start w:val=\"1\"/><w:numFmt w:val=\"bullet\"/>"
                                     "<w:lvlText w:val=\"\u2013\"/>"));
  // A bullet marker without text still gets the numbered "%N." text, here "%4." at level 3.
  EXPECT_THAT(abstract(5), HasSubstr("<w:numFmt w:val=\"bullet\"/><w:lvlText w:val=\"%4.\"/>"));
  // Both the format and the marker text are escaped, and "<%1>" at level 1 turns into
  // "&lt;%2&gt;".
  EXPECT_THAT(abstract(6), HasSubstr("<w:numFmt w:val=\"a&amp;b\"/><w:lvlText w:val=\"&lt;%2&gt;\"/>"));
  EXPECT_THAT(xml, HasSubstr("<w:num w:numId=\"7\"><w:abstractNumId w:val=\"6\"/></w:num></w:numbering>"));
}

TEST(DocxFootnotes, SeparatorsThenBodiesByTheirIds) {
  const std::string bodies[] = {"<w:p>one</w:p>", "<w:p>two</w:p>"};
  const std::string xml = footnotes_xml(bodies);
  // Ids -1 and 0 hold the separator and the continuation separator, with spacing and indent reset
  // to zero.
  EXPECT_THAT(xml, HasSubstr("<w:footnote w:type=\"separator\" w:id=\"-1\"><w:p><w:pPr><w:spacing w:after=\"0\" "
                             "w:line=\"240\" w:lineRule=\"auto\"/><w:ind w:firstLine=\"0\"/></w:pPr><w:r><w:separator/>"
                             "</w:r></w:p></w:footnote><w:footnote w:type=\"continuationSeparator\" w:id=\"0\">"));
  // Bodies follow in the order given and are numbered from 1.
  EXPECT_THAT(xml, testing::EndsWith("<w:footnote w:id=\"1\"><w:p>one</w:p></w:footnote><w:footnote w:id=\"2\">"
                                     "<w:p>two</w:p></w:footnote></w:footnotes>"));
  const std::pair<std::string, std::string> rels[] = {{"rId2", "media/image1.png"}};
  // Each pair is a relationship id and its target, written as an image relationship.
  EXPECT_THAT(footnote_rels(rels),
              HasSubstr("<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                        "relationships/image\" Target=\"media/image1.png\"/></Relationships>"));
}

TEST(DocxRunningHeads, PageFieldsAndLiteralBraces) {
  const std::string page = "<w:fldSimple w:instr=\" PAGE \"><w:r><w:t>1</w:t></w:r></w:fldSimple>";
  const std::string pages = "<w:fldSimple w:instr=\" NUMPAGES \"><w:r><w:t>1</w:t></w:r></w:fldSimple>";
  auto r = [](std::string_view t) { return "<w:r><w:t xml:space=\"preserve\">" + std::string(t) + "</w:t></w:r>"; };
  // {page} and {pages} become PAGE and NUMPAGES fields showing 1; an unknown name such as {pagex}
  // stays literal, a lone brace gets its own run, and empty text gives nothing.
  const std::pair<const char*, std::string> rows[] = {
      {"Page {page} of {pages}", r("Page ") + page + r(" of ") + pages},
      {"{pagex}", r("{pagex}")},
      {"50% {", r("50% ") + r("{")},
      {"Lark / Tides / {page}", r("Lark / Tides / ") + page},
      {"", ""},
  };
  for (const auto& [text, want] : rows) EXPECT_EQ(page_field(text), want) << text;
}

TEST(DocxRunningHeads, TabStopsAtHalfAndFullWidth) {
  const DocxSettings s = defaults();
  const running::Line right_only{"", "", "{page}"};
  // The first argument names the root element; the line has left, centre and right parts, here
  // only a right one.
  const std::string xml = header_footer_xml("hdr", right_only, s, 9000);
  EXPECT_THAT(xml, HasSubstr("<w:hdr xmlns:w="));
  // The centre stop sits at half the text width and the right stop at the full width: 9000 gives
  // 4500 and 9000.
  EXPECT_THAT(xml, HasSubstr("<w:tab w:val=\"center\" w:pos=\"4500\"/><w:tab w:val=\"right\" w:pos=\"9000\"/>"));
  // Two tab runs carry the right part past the empty left and centre parts to the right stop; the
  // run size 24 comes from the body size.
  EXPECT_THAT(xml, HasSubstr("<w:sz w:val=\"24\"/><w:szCs w:val=\"24\"/></w:rPr></w:pPr><w:r><w:tab/></w:r>"
                             "<w:r><w:tab/></w:r><w:fldSimple w:instr=\" PAGE \">"));
  EXPECT_THAT(xml, testing::EndsWith("</w:p></w:hdr>"));
  // Half of 9001 is rounded down to 4500, and a line with only a left part needs no tab runs.
  EXPECT_THAT(header_footer_xml("ftr", {"a", "", ""}, s, 9001),
              HasSubstr("w:pos=\"4500\"/><w:tab w:val=\"right\" w:pos=\"9001\"/>"));
  EXPECT_THAT(header_footer_xml("ftr", {"a", "", ""}, s, 9001), Not(HasSubstr("<w:tab/>")));
}

TEST(DocxLookWarnings, PassageFacesAreCountedOnce) {
  DocxSettings s = defaults();
  // Default looks carry no faces, so there is nothing to warn about.
  EXPECT_TRUE(look_warnings(s).empty());
  // The false marks a face that covers only part of a paragraph; such a face is set in the body
  // face, and the warning says so.
  s.looks.looks[4].face = presentation::Face{"Fraunces", false};
  EXPECT_EQ(look_warnings(s),
            std::vector<std::string>{"1 paragraph carries a typeface (Fraunces) over only part of its text; that is a "
                                     "range and this export sets faces per paragraph, so those passages are set in "
                                     "the body face"});
  s.looks.looks[1].face = presentation::Face{"Literata", false};
  s.looks.looks[9].face = presentation::Face{"X", false};
  // A face marked true covers the whole paragraph and is not counted, so three partial faces give
  // "3 paragraphs", naming Literata, which has the lowest index.
  s.looks.looks[2].face = presentation::Face{"Whole", true};
  EXPECT_THAT(look_warnings(s)[0], testing::StartsWith("3 paragraphs carry a typeface (Literata) over"));
}

}  // namespace
}  // namespace kestle::docx_out
