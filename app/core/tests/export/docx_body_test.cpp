// The DOCX body: paragraph properties from markup, looks and switches; runs, notes, citations and
// pictures.
#include "export/docx_body.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "sources/citations.hpp"

namespace kestle::docx_out {
namespace {

using presentation::DocxSettings;
using ::testing::HasSubstr;
using ::testing::Not;

// An empty paragraph with a zero first-line indent. It shows up for the empty line after a final
// newline and for each blank line asked for by space_after.
constexpr std::string_view kFlush = "<w:p><w:pPr><w:ind w:firstLine=\"0\"/></w:pPr></w:p>";
// A 64-character hex digest. The body tests pair it with PlacedImages, and docx_body renders it as
// a picture reference.
const std::string kDigest(64, 'a');
const std::string kOther(64, 'b');

// Chapter page breaks are off here, so heading markup in the expected strings carries no
// page-break switch unless a test turns it back on.
DocxSettings settings() {
  DocxSettings s = presentation::docx_defaults(std::string("T"), std::nullopt);
  s.chapter_page_break = false;
  return s;
}

// fill_citation_queue is called first so that citations in the text are rendered from a fresh
// queue. Passing nullptr means no rendered citations, so each citation shows its key.
std::string xml(std::string_view text, const DocxSettings& s = settings(), const PlacedImages& images = {}) {
  fill_citation_queue(text, nullptr);
  return body(text, s, images, number_markers(s.looks)).xml;
}

// The run body() writes for unstyled text, with spaces kept by xml:space.
std::string plain_run(std::string_view text) {
  return "<w:r><w:t xml:space=\"preserve\">" + std::string(text) + "</w:t></w:r>";
}

TEST(DocxBody, LinesBecomeParagraphs) {
  EXPECT_EQ(xml(""), "");
  // The trailing newline gives an empty last line, written as kFlush.
  EXPECT_EQ(xml("a\n"), "<w:p><w:pPr></w:pPr>" + plain_run("a") + "</w:p>" + std::string(kFlush));
  // A line holding only a form feed becomes a page-break paragraph that is 1pt high. The size is 2
  // half-points and the exact line rule is 20 twips, so the break adds almost no height.
  EXPECT_EQ(xml("\f"),
            "<w:p><w:pPr><w:pageBreakBefore/><w:spacing w:before=\"0\" w:after=\"0\" w:line=\"20\" "
            "w:lineRule=\"exact\"/><w:rPr><w:sz w:val=\"2\"/><w:szCs w:val=\"2\"/></w:rPr></w:pPr></w:p>");
  // With other text on the line, the form feed is not a page break.
  EXPECT_EQ(xml("\fmore"), "<w:p><w:pPr></w:pPr>" + plain_run("more") + "</w:p>")
      << "a text line; the escaper drops the form feed";
  DocxSettings s = settings();
  s.scene_break = "* * *";
  EXPECT_EQ(xml("", s), "") << "an empty text has no line at all";
  // A blank line between two text lines becomes the scene-break paragraph. It is centred and set
  // flush because the break text is set.
  EXPECT_THAT(xml("a\n\nb", s),
              HasSubstr("</w:p><w:p><w:pPr><w:ind w:firstLine=\"0\"/><w:jc w:val=\"center\"/></w:pPr>" +
                        plain_run("* * *") + "</w:p><w:p>"));
}

TEST(DocxBody, ChapterBreaksAfterAPageBreakLineAreNotDoubled) {
  DocxSettings s = settings();
  s.chapter_page_break = true;
  // A level-1 heading right after a page-break line switches its own chapter break off with
  // w:val="0", so the page is not turned twice.
  EXPECT_THAT(xml("\f\n# One", s), HasSubstr("<w:pStyle w:val=\"Heading1\"/><w:pageBreakBefore w:val=\"0\"/>"));
  EXPECT_THAT(xml("\f\n\n# One", s), Not(HasSubstr("w:val=\"0\"/><")));
  // Level-2 headings never get the chapter-break switch.
  EXPECT_THAT(xml("\f\n## Two", s), Not(HasSubstr("pageBreakBefore w:val")));
}

TEST(DocxBody, FrontMatterHeadings) {
  DocxSettings s = settings();
  s.chapter_page_break = true;
  s.center_chapters = true;
  s.looks.looks[0].front = true;
  // The front-matter heading is taken out of the outline (outlineLvl 9) and is not centred. The
  // first heading, at the start of the text, switches its break off. The second has no break
  // element of its own.
  EXPECT_EQ(xml("# Dedication\n# One", s),
            "<w:p><w:pPr><w:pStyle w:val=\"Heading1\"/><w:pageBreakBefore w:val=\"0\"/><w:outlineLvl w:val=\"9\"/>"
            "</w:pPr>" +
                plain_run("Dedication") +
                "</w:p>"
                "<w:p><w:pPr><w:pStyle w:val=\"Heading1\"/><w:jc w:val=\"center\"/></w:pPr>" +
                plain_run("One") + "</w:p>");
}

TEST(DocxBody, TheParagraphAfterAHeadingStartsFlush) {
  DocxSettings s = settings();
  // The paragraph after a heading starts with no first-line indent.
  const std::string flush = "<w:p><w:pPr><w:ind w:firstLine=\"0\"/></w:pPr>" + plain_run("b") + "</w:p>";
  EXPECT_THAT(xml("# H\n\n\f\nb", s), HasSubstr(flush)) << "blank and page-break lines between keep it";
  // Only the first paragraph after the heading is flush. The next one has empty properties.
  EXPECT_THAT(xml("# H\nb\nc", s), HasSubstr("<w:p><w:pPr></w:pPr>" + plain_run("c")));
  // A heading line holding a captioned picture produces a caption paragraph, and that paragraph
  // takes the flush start away from the next line.
  EXPECT_THAT(xml("# H ![x](sha256:" + kDigest + " \"cap\")\nb", s), Not(HasSubstr(flush)))
      << "a caption paragraph cancels it";
  s.indent_after_heading = true;
  EXPECT_THAT(xml("# H\nb", s), Not(HasSubstr(flush)));
}

TEST(DocxBody, HeadingSpacingAndBlankParagraphsAfter) {
  DocxSettings s = settings();
  // 18.025pt × 20 is 360.5 twips, which is written as 361.
  s.heading_before_pt = 18.025;
  s.looks.looks[0].space_after = 2;
  s.looks.looks[2].space_after = 2;
  const std::string out = xml("## H\nb\nc", s);
  EXPECT_THAT(out, HasSubstr("<w:pStyle w:val=\"Heading2\"/><w:spacing w:before=\"361\"/></w:pPr>" + plain_run("H") +
                             "</w:p>" + std::string(kFlush) + std::string(kFlush) + "<w:p>"));
  EXPECT_THAT(out, testing::EndsWith(plain_run("c") + "</w:p>")) << "body paragraphs get no blank lines";
}

TEST(DocxBody, SceneMarksAndAlignment) {
  DocxSettings s = settings();
  s.center_scene_marks = true;
  s.looks.looks[1].align = presentation::Align::Justify;
  EXPECT_EQ(xml("~ ~ ~\nb", s), "<w:p><w:pPr><w:ind w:firstLine=\"0\"/><w:jc w:val=\"center\"/></w:pPr>" +
                                    plain_run("~ ~ ~") +
                                    "</w:p>"
                                    "<w:p><w:pPr><w:jc w:val=\"both\"/></w:pPr>" +
                                    plain_run("b") + "</w:p>");
  s.center_scene_marks = false;
  EXPECT_THAT(xml("~ ~ ~", s), testing::StartsWith("<w:p><w:pPr></w:pPr>"));
}

TEST(DocxBody, ListItemsTakeTheirMarkersNumbering) {
  DocxSettings s = settings();
  s.looks.markers[2] = {"lowerRoman", std::nullopt};
  s.looks.looks[3].marker = presentation::Marker{"decimal", "(%1)"};
  const Numbering n = number_markers(s.looks);
  ASSERT_EQ(n.entries.size(), 2u);
  EXPECT_EQ(n.entries[1].second, 4u);
  // Two leading spaces make one level: “  - a” is ilvl 1, “    - c” is ilvl 2, and the numbered
  // lines are ilvl 0.
  const std::string out = xml("  - a\n1. b\n    - c\n2. d", s);
  EXPECT_THAT(out, HasSubstr("<w:numPr><w:ilvl w:val=\"1\"/><w:numId w:val=\"1\"/></w:numPr>"));
  EXPECT_THAT(out, HasSubstr("<w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"2\"/></w:numPr>"));
  EXPECT_THAT(out, HasSubstr("<w:numPr><w:ilvl w:val=\"2\"/><w:numId w:val=\"3\"/></w:numPr>"));
  EXPECT_THAT(out, HasSubstr("<w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"4\"/></w:numPr>"));
}

TEST(DocxBody, RunsCarryEmphasisDirectionAndFace) {
  // Run properties are written in a fixed order: bold, italic, strike, underline, then rtl.
  EXPECT_EQ(run("x", {.italic = true, .bold = true, .strike = true, .underline = true}, true),
            "<w:r><w:rPr><w:b/><w:bCs/><w:i/><w:iCs/><w:strike/><w:u w:val=\"single\"/><w:rtl/></w:rPr>"
            "<w:t xml:space=\"preserve\">x</w:t></w:r>");
  const std::string face = "A&B \"C\"";
  // The face is escaped once and used for the ascii, hAnsi and cs fonts. The tab and “<” in the
  // text are written directly, “<” as &lt;.
  EXPECT_EQ(run("a\tb<", {}, false, &face),
            "<w:r><w:rPr><w:rFonts w:ascii=\"A&amp;B &quot;C&quot;\" w:hAnsi=\"A&amp;B &quot;C&quot;\" "
            "w:cs=\"A&amp;B &quot;C&quot;\"/></w:rPr><w:t xml:space=\"preserve\">a\tb&lt;</w:t></w:r>");
  EXPECT_EQ(run("", {}, false), plain_run(""));

  DocxSettings s = settings();
  s.looks.looks[0].face = presentation::Face{"Literata", true};
  s.looks.looks[1].face = presentation::Face{"Literata", false};
  // Hebrew letters in the line make the paragraph right-to-left (bidi). The runs carry rtl and the
  // line's face, including the leading “2024: ” and the emphasised run.
  const std::string out = xml("2024: \u05e9\u05dc\u05d5\u05dd *x*\nb", s);
  EXPECT_THAT(out, HasSubstr("<w:bidi/>"));
  EXPECT_THAT(out, HasSubstr("w:cs=\"Literata\"/><w:rtl/></w:rPr><w:t xml:space=\"preserve\">2024: "));
  EXPECT_THAT(out, HasSubstr("<w:i/><w:iCs/><w:rtl/>"));
  EXPECT_THAT(out, HasSubstr("</w:pPr>" + plain_run("b"))) << "a passage face is not set per paragraph";
}

TEST(DocxBody, NotesAreNumberedBeforeTheirContent) {
  // Pictures are placed by digest with a relationship id and an extent in EMUs.
  PlacedImages images{{kDigest, {"rId2", 10, 20}}};
  DocxSettings s = settings();
  fill_citation_queue("", nullptr);
  // Note 2 holds a picture whose caption holds a third note. Note 2 gets its id before its content
  // is written, so the nested note is 3, not 2.
  const Body b = body("a^[one] b^[two ![p](sha256:" + kDigest + " \"in ^[three]\")]", s, images, {});
  ASSERT_EQ(b.footnotes.size(), 3u);
  EXPECT_THAT(b.xml, HasSubstr("<w:footnoteReference w:id=\"1\"/>"));
  EXPECT_THAT(b.xml, HasSubstr("<w:footnoteReference w:id=\"2\"/>"));
  // The picture inside note 2 is drawing 1, because the body before it has no picture.
  EXPECT_THAT(b.footnotes[1], HasSubstr("<wp:docPr id=\"1\""));
  EXPECT_THAT(
      b.footnotes[1],
      HasSubstr(plain_run("in ") + "<w:r><w:rPr><w:rStyle w:val=\"FootnoteReference\"/>"
                                   "<w:vertAlign w:val=\"superscript\"/></w:rPr><w:footnoteReference w:id=\"3\"/>"))
      << "a caption inside a note is written in place";
  // Each note paragraph starts with the footnote reference mark and one space run, then the note's
  // text.
  EXPECT_EQ(b.footnotes[2],
            "<w:p><w:pPr><w:pStyle w:val=\"FootnoteText\"/></w:pPr><w:r><w:rPr><w:rStyle w:val=\"FootnoteReference\"/>"
            "<w:vertAlign w:val=\"superscript\"/></w:rPr><w:footnoteRef/></w:r><w:r><w:t xml:space=\"preserve\"> "
            "</w:t></w:r>" +
                plain_run("three") + "</w:p>");
  EXPECT_THAT(b.xml, Not(HasSubstr("Caption"))) << "the note's picture has no caption paragraph";
}

TEST(DocxBody, PicturesCaptionsAndPlaceholders) {
  // 3810000×2857500 EMUs is 4×3.125in at 914400 EMUs per inch.
  PlacedImages images{{kDigest, {"rId2", 3810000, 2857500}}};
  // Three figures: one whose caption holds another figure, one missing from the store (kOther),
  // and one that is present (n).
  const std::string out = xml("![a \"b\"](sha256:" + kDigest + " \"The *sea* ![x](sha256:" + kDigest +
                                  ")\") and ![m](sha256:" + kOther + ") and ![n](sha256:" + kDigest + ")",
                              settings(), images);
  EXPECT_THAT(out, HasSubstr("<wp:extent cx=\"3810000\" cy=\"2857500\"/>"));
  // Double quotes in the alt text are escaped inside the descr attribute.
  EXPECT_THAT(out, HasSubstr("<wp:docPr id=\"1\" name=\"Figure 1\" descr=\"a &quot;b&quot;\"/>"));
  EXPECT_THAT(out, HasSubstr("<wp:docPr id=\"2\" name=\"Figure 2\""));
  EXPECT_THAT(out, Not(HasSubstr("id=\"3\""))) << "a missing picture takes no drawing id";
  EXPECT_THAT(out, HasSubstr("<a:blip r:embed=\"rId2\"/>"));
  // A missing picture becomes an italic placeholder. It names the first twelve characters of its
  // digest.
  EXPECT_THAT(out, HasSubstr("<w:r><w:rPr><w:i/><w:iCs/></w:rPr><w:t xml:space=\"preserve\">[image not in this copy "
                             "of the store: bbbbbbbbbbbb]</w:t></w:r></w:p>"));
  // The caption paragraph comes after the line's paragraph. It is centred and flush, and it keeps
  // emphasis.
  EXPECT_THAT(out, testing::EndsWith("<w:p><w:pPr><w:pStyle w:val=\"Caption\"/><w:ind w:firstLine=\"0\"/>"
                                     "<w:jc w:val=\"center\"/></w:pPr>" +
                                     plain_run("The ") +
                                     "<w:r><w:rPr><w:i/><w:iCs/></w:rPr><w:t xml:space=\"preserve\">sea</w:t></w:r>" +
                                     plain_run(" ") + "</w:p>"))
      << "pictures inside a caption are left out";
}

TEST(DocxBody, CitationFieldsShowTheirRenderingsInOrder) {
  fill_citation_queue("", nullptr);
  // Quotes are dropped from the locator inside the field instruction but kept in the visible text.
  // The key 2020brandel appears as k-2020brandel, while oster stays as it is.
  EXPECT_EQ(citation_field("2020brandel", std::string("p. \"4\""), false),
            "<w:fldSimple w:instr=\" CITATION k-2020brandel \\p &quot;p. 4&quot; \\l 1033 \">" +
                plain_run("(2020brandel, p. \"4\")") + "</w:fldSimple>");
  EXPECT_EQ(citation_field("oster", std::nullopt, false),
            "<w:fldSimple w:instr=\" CITATION oster \\l 1033 \">" + plain_run("(oster)") + "</w:fldSimple>");

  sources::CitationState state;
  // Three renderings for the citations in order. The second is empty, and the third has an italic
  // run.
  state.citations = {sources::Runs{{"Brandel 2020, 4", false, false}}, std::nullopt,
                     sources::Runs{{"Brandel", false, false}, {"Tides", true, false}}};
  // The five citations take renderings per (key, locator). brandel|4 takes the first and third
  // renderings, and oster takes the empty second, so it shows its key. The bare brandel has none.
  // The third brandel|4 finds no rendering left and shows “(brandel, 4)”.
  const std::string text = "@[brandel|4] @[oster]\n@[brandel|4] @[brandel] @[brandel|4]";
  fill_citation_queue(text, &state);
  DocxSettings s = settings();
  const std::string out = body(text, s, {}, {}).xml;
  const std::size_t first = out.find("Brandel 2020, 4");
  const std::size_t second = out.find("Tides");
  ASSERT_NE(first, std::string::npos);
  ASSERT_NE(second, std::string::npos);
  // The two renderings for brandel|4 appear in the order the citations do.
  EXPECT_LT(first, second);
  EXPECT_THAT(out, HasSubstr("<w:rPr><w:i/><w:iCs/></w:rPr><w:t xml:space=\"preserve\">Tides"));
  EXPECT_THAT(out, HasSubstr(plain_run("(oster)"))) << "a citation without a rendering shows its key";
  EXPECT_THAT(out, HasSubstr(plain_run("(brandel)"))) << "renderings belong to their (key, locator)";
  EXPECT_THAT(out, HasSubstr(plain_run("(brandel, 4)"))) << "more citations than renderings";
}

}  // namespace
}  // namespace kestle::docx_out
