/*
 * Checks body_to_text, which turns one paragraph's WordprocessingML into DocxParagraph records
 * carrying marked-up text, style, alignment, list item, marker and face. A BodyContext bundles
 * read-only inputs (patterns, relationships, stored media digests, the numbering map and the body
 * font) with two outputs it fills: comment quotes by id, and for each record the ids of the
 * comment marks in it. Body holds the members of one such context. The shared body() serves cases
 * that look only at records, while tests that read the outputs or change the font make their own.
 * A last test runs the same path over a package LibreOffice wrote.
 */
#include "docx/docx_paragraph.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/util.hpp"
#include "model/canonical.hpp"

namespace kestle::docx {

// Failures show the record's fields, not its bytes.
void PrintTo(const DocxParagraph& p, std::ostream* os) {
  *os << "{" << ::testing::PrintToString(p.text);
  // Optional fields print only when set, so a failure shows which of style, item, marker, face and
  // align differ.
  if (p.style) *os << " style " << *p.style;
  if (p.item) *os << (p.item->ordered ? " ordered" : " unordered") << " depth " << p.item->depth;
  if (p.marker) *os << " marker " << p.marker->format << " " << ::testing::PrintToString(p.marker->text);
  if (p.face) *os << " face " << *p.face << (p.whole ? " whole" : "");
  if (p.align) *os << " align " << presentation::align_name(*p.align);
  *os << "}";
}

namespace {

using presentation::Align;
using presentation::Marker;

// The digest stored for media/a.png; a resolved drawing is expected to link to sha256: followed by
// it.
const std::string kDigest(64, 'd');

// One body's conversion context with an image "rId1" -> "media/a.png" stored, and two list definitions.
struct Body {
  DocxPatterns patterns;
  // rId1 leads to stored media, while rId9's target has no digest in media and so cannot resolve.
  std::map<std::string, std::string, std::less<>> relationships = {{"rId1", "media/a.png"},
                                                                   {"rId9", "media/missing.png"}};
  std::map<std::string, std::string, std::less<>> media = {{"media/a.png", kDigest}};
  // List ids are compared as strings, so 01 is a list of its own and 00 is not in the map; list 1
  // defines depths 0 and 1 only.
  NumberingMap numbering = {
      {"1", {{0, "decimal", "%1."}, {1, "none", "%2)"}}},
      {"01", {{0, "bullet", "•"}}},
  };
  std::optional<std::string> body_font;
  // Filled by conversion: comment id mapped to the text of its range.
  std::map<std::string, std::string, std::less<>> quotes;
  // Filled by conversion: one entry per record, listing the comment ids marked in it, in order.
  std::vector<std::vector<std::string>> references;

  // The context is built over this Body's members, and conversion writes into them, so quotes and
  // references grow across calls on one Body.
  std::vector<DocxParagraph> convert(const std::string& xml) {
    BodyContext context{patterns, relationships, media, numbering, body_font, quotes, references};
    return body_to_text(context, xml);
  }
  // For cases that expect exactly one record; the count is checked with EXPECT, so the case goes
  // on after a mismatch.
  DocxParagraph one(const std::string& xml) {
    const auto records = convert(xml);
    EXPECT_EQ(records.size(), 1u) << xml;
    return records.back();
  }
};

// One Body for the whole test program; its quotes and references keep growing, so no test reads
// them from here.
Body& body() {
  static Body b;
  return b;
}

// A run with the given properties and one text element; the text is inserted as is, so callers
// write XML entities themselves.
std::string r(const std::string& props, const std::string& text) {
  return "<w:r><w:rPr>" + props + "</w:rPr><w:t>" + text + "</w:t></w:r>";
}
// pPr is written only when props is non-empty.
std::string p(const std::string& content, const std::string& props = "") {
  return "<w:p>" + (props.empty() ? "" : "<w:pPr>" + props + "</w:pPr>") + content + "</w:p>";
}
// A simple field whose inner run shows (Smith); a citation replaces that text, and any other field
// keeps its inner text.
std::string field(const std::string& instr, const std::string& inner = "<w:r><w:t>(Smith)</w:t></w:r>") {
  return "<w:fldSimple w:instr=\"" + instr + "\">" + inner + "</w:fldSimple>";
}
// An inline picture whose alt text is descr and whose blip embeds the given relationship id.
std::string drawing(const std::string& id, const std::string& descr) {
  return "<w:r><w:drawing><wp:inline><wp:docPr id=\"1\" name=\"Picture\" descr=\"" + descr + "\"/><a:blip r:embed=\"" +
         id + "\"/></wp:inline></w:drawing></w:r>";
}

// Mark order is fixed: bold and italic together wrap the text in ***, and a mark closes before the
// next run's mark opens, so italic then bold gives *a***b**. Strike wraps underline. Adjacent runs
// with the same marks merge into one span. A w:val of 0 or false turns a toggle off, and underline
// is off only for none, 0 or false.
TEST(DocxParagraphText, RunsBecomeInlineMarkup) {
  struct Case {
    const char* name;
    std::string xml;
    std::string want;
  };
  // Breaks: a plain or textWrapping br becomes U+2028 and a page br becomes a form feed; open
  // marks close before a page break, as they do around a tab. Escaping: a backslash goes before *
  // and before a pair of underscores, but not before a single underscore. Each text element is
  // escaped on its own, so a_ and _b join as a__b. Entities are decoded exactly once, and
  // properties after a run's first text or tab are ignored.
  const std::vector<Case> cases = {
      {"bold and italic", p(r("<w:b/><w:i/>", "Hi")), "***Hi***"},
      {"runs of one style merge", p(r("<w:b/>", "a") + r("<w:b w:val=\"1\"/>", "b")), "**ab**"},
      {"italic then bold", p(r("<w:i/>", "a") + r("<w:b/>", "b")), "*a***b**"},
      {"false values are off", p(r(R"(<w:b w:val="0"/><w:i w:val="false"/><w:strike w:val="0"/>)", "x")), "x"},
      {"underline none", p(r(R"(<w:u w:val="none"/>)", "x")), "x"},
      {"underline 0", p(r(R"(<w:u w:val="0"/>)", "x")), "x"},
      {"underline false", p(r(R"(<w:u w:val="false"/>)", "x")), "x"},
      {"underline bare", p(r("<w:u/>", "x")), "__x__"},
      {"underline single", p(r(R"(<w:u w:val="single"/>)", "x")), "__x__"},
      {"strike opens before underline and closes after", p(r("<w:u/><w:strike/>", "x")), "~~__x__~~"},
      {"marks close around a tab", p("<w:r><w:rPr><w:b/></w:rPr><w:t>a</w:t><w:tab/><w:t>b</w:t></w:r>"),
       "**a**\t**b**"},
      {"breaks",
       p("<w:r><w:t>a</w:t><w:br/><w:t>b</w:t><w:br w:type=\"page\"/><w:t>c</w:t>"
         "<w:br w:type=\"textWrapping\"/><w:t>d</w:t></w:r>"),
       "a\u2028b\fc\u2028d"},
      {"a page break closes marks", p("<w:r><w:rPr><w:i/></w:rPr><w:t>a</w:t><w:br w:type=\"page\"/></w:r>"), "*a*\f"},
      {"escapes and entities", p(r("", "2*3 &amp; a_b__c")), "2\\*3 & a_b\\__c"},
      {"each text element escaped before merging", p(r("", "a_") + r("", "_b")), "a__b"},
      {"an entity is decoded once", p(r("", "&amp;lt;b&amp;gt;")), "&lt;b&gt;"},
      {"empty text elements are skipped between runs of one style", p(r("<w:b/>", "a") + r("", "") + r("<w:b/>", "b")),
       "**ab**"},
      {"the run head ends at the first text or tab element", p("<w:r><w:tab/><w:rPr><w:b/></w:rPr><w:t>x</w:t></w:r>"),
       "\tx"},
      {"citation with a bare page", p(field("CITATION Smi20 \\l 1033 \\p 12 ")), "@[Smi20|12]"},
      {"citation with a quoted page", p(field(" CITATION Smi20 \\p &quot;12-14&quot; ")), "@[Smi20|12-14]"},
      {"citation without a page", p(field(" CITATION Smi20 \\l 1033 ")), "@[Smi20]"},
      {"citation with an empty quoted page", p(field(" CITATION Smi20 \\p &quot;&quot;")), "@[Smi20|]"},
      {"citation text inside brackets is escaped", p(field("CITATION a|b]")), "@[a\\|b\\]]"},
      {"a field that is no citation is a run", p(field(" PAGE ", "<w:r><w:t>7</w:t></w:r>")), "7"},
      {"citation keeps marks around it", p(r("<w:i/>", "see ") + field("CITATION X") + r("<w:i/>", " too")),
       "*see @[X] too*"},
      {"text outside runs when there are no pieces", p("<w:t>a&amp;*</w:t>"), "a&\\*"},
      {"no runs, no text", p(""), ""},
      {"a resolvable drawing replaces the words", p(drawing("rId1", "A &quot;map&quot; [old]") + r("", "Caption")),
       "![A \\\"map\\\" [old\\]](sha256:" + kDigest + ")"},
      {"two drawings side by side", p(drawing("rId1", "") + drawing("rId1", "*")),
       "![](sha256:" + kDigest + ")![\\*](sha256:" + kDigest + ")"},
      {"one unresolvable drawing drops every figure", p(drawing("rId1", "a") + drawing("rId9", "b") + r("", "w")), "w"},
      {"a relationship id that is not known", p(drawing("rId5", "a") + r("", "w")), "w"},
      {"a drawing without an embedded picture", p("<w:r><w:drawing><wp:docPr descr=\"a\"/></w:drawing></w:r>"), ""},
  };
  // Citations render as @[key|page], with the page taken from \p, bare or quoted; an empty quoted
  // page keeps the bar, and | and ] in the key are escaped. Marks stay open across a citation. A
  // drawing replaces the paragraph's words only when every drawing resolves to stored media; one
  // unknown or unstored id drops all figures and keeps the words. Alt text escapes " and ] but not
  // [.
  for (const Case& c : cases) {
    EXPECT_EQ(body().one(c.xml).text, c.want) << c.name;
  }
}

// jc values map to four alignments: start and end read as left and right, both and distribute read
// as justify, and a value outside these, such as thaiDistribute, gives none. The style id is kept
// exactly as written, spaces included.
TEST(DocxParagraphProperties, StyleAlignmentAndPageBreakBefore) {
  struct Case {
    const char* name;
    std::string props;
    std::optional<std::string> style;
    std::optional<Align> align;
  };
  const std::vector<Case> cases = {
      {"left", R"(<w:jc w:val="left"/>)", std::nullopt, Align::Left},
      {"start", R"(<w:jc w:val="start"/>)", std::nullopt, Align::Left},
      {"center", R"(<w:jc w:val="center"/>)", std::nullopt, Align::Center},
      {"centre", R"(<w:jc w:val="centre"/>)", std::nullopt, Align::Center},
      {"right", R"(<w:jc w:val="right"/>)", std::nullopt, Align::Right},
      {"end", R"(<w:jc w:val="end"/>)", std::nullopt, Align::Right},
      {"both", R"(<w:jc w:val="both"/>)", std::nullopt, Align::Justify},
      {"distribute", R"(<w:jc w:val="distribute"/>)", std::nullopt, Align::Justify},
      {"thaiDistribute", R"(<w:jc w:val="thaiDistribute"/>)", std::nullopt, std::nullopt},
      {"style as written", R"(<w:pStyle w:val="Heading 2"/><w:jc w:val="both"/>)", "Heading 2", Align::Justify},
  };
  for (const Case& c : cases) {
    // Each case is one run x inside a paragraph with those properties.
    const DocxParagraph record = body().one(p(r("", "x"), c.props));
    EXPECT_EQ(record.style, c.style) << c.name;
    EXPECT_EQ(record.align, c.align) << c.name;
  }
  // Alignment is read from the paragraph's own properties only, never from a run's.
  EXPECT_EQ(body().one(p("<w:r><w:rPr><w:jc w:val=\"center\"/></w:rPr><w:t>x</w:t></w:r>")).align, std::nullopt);
}

// pageBreakBefore, bare or true, emits a record holding only a form feed, with no style or
// alignment, ahead of the paragraph's own record; a value of 0 emits none. The break record gets
// an empty references entry, and the comment mark goes with the text record. The test uses its own
// Body because it reads references.
TEST(DocxParagraphProperties, APageBreakBeforeGivesARecordOfItsOwnFirst) {
  Body b;
  const std::string xml = p(r("", "a") + "<w:r><w:commentReference w:id=\"4\"/></w:r>",
                            R"(<w:pStyle w:val="Title"/><w:pageBreakBefore/><w:jc w:val="center"/>)");
  const std::vector<DocxParagraph> records = b.convert(xml);
  ASSERT_EQ(records.size(), 2u);
  DocxParagraph page_break;
  page_break.text = "\f";
  EXPECT_EQ(records[0], page_break);
  EXPECT_EQ(records[1].text, "a");
  EXPECT_EQ(records[1].style, "Title");
  EXPECT_EQ(b.references, (std::vector<std::vector<std::string>>{{}, {"4"}}));
  EXPECT_EQ(b.convert(p(r("", "x"), R"(<w:pageBreakBefore w:val="true"/>)")).size(), 2u);
  EXPECT_EQ(b.convert(p(r("", "x"), R"(<w:pageBreakBefore w:val="0"/>)")).size(), 1u);
}

// A paragraph x whose pPr holds a numPr with the given children.
std::string numbered(const std::string& inner) { return p(r("", "x"), "<w:numPr>" + inner + "</w:numPr>"); }
std::string ilvl(const std::string& v) { return "<w:ilvl w:val=\"" + v + "\"/>"; }
std::string num_id(const std::string& v) { return "<w:numId w:val=\"" + v + "\"/>"; }

// Depth comes from ilvl, read as an ASCII number and taken as 0 when absent or unreadable; the
// marker is looked up by numId and depth. Here only the decimal marker yields an ordered item;
// none and bullet give unordered items that keep their marker. numId 0 means no list. An id of 00,
// an id not in the map, an undefined depth, no numId or an empty numPr still make an unordered
// item, without a marker.
TEST(DocxParagraphLists, ItemsAndMarkersFromTheNumberingMap) {
  struct Case {
    const char* name;
    std::string xml;
    std::optional<canonical::Item> item;
    std::optional<Marker> marker;
  };
  const std::vector<Case> cases = {
      {"decimal is ordered with its marker", numbered(ilvl("0") + num_id("1")), canonical::Item{true, 0},
       Marker{"decimal", "%1."}},
      {"none is unordered with its marker", numbered(ilvl("1") + num_id("1")), canonical::Item{false, 1},
       Marker{"none", "%2)"}},
      {"bullet", numbered(ilvl("0") + num_id("01")), canonical::Item{false, 0}, Marker{"bullet", "•"}},
      {"id 0 is no list", numbered(ilvl("3") + num_id("0")), std::nullopt, std::nullopt},
      {"id 00 is a list", numbered(ilvl("0") + num_id("00")), canonical::Item{false, 0}, std::nullopt},
      {"no id: unordered at its depth", numbered(ilvl("2")), canonical::Item{false, 2}, std::nullopt},
      {"an id not in the map", numbered(ilvl("0") + num_id("7")), canonical::Item{false, 0}, std::nullopt},
      {"a depth the list does not define", numbered(ilvl("5") + num_id("1")), canonical::Item{false, 5}, std::nullopt},
      {"no level: depth 0", numbered(num_id("1")), canonical::Item{true, 0}, Marker{"decimal", "%1."}},
      {"a depth that does not read is 0", numbered(ilvl("99999999999999999999") + num_id("1")),
       canonical::Item{true, 0}, Marker{"decimal", "%1."}},
      {"unicode digits do not read", numbered(ilvl("١") + num_id("1")), canonical::Item{true, 0},
       Marker{"decimal", "%1."}},
      {"a numbering element without a block", p(r("", "x"), "<w:numPr/>"), canonical::Item{false, 0}, std::nullopt},
      {"no numbering", p(r("", "x")), std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    const DocxParagraph record = body().one(c.xml);
    EXPECT_EQ(record.item, c.item) << c.name;
    EXPECT_EQ(record.marker, c.marker) << c.name;
  }
}

// ilvl keeps a depth as large as 10^18 unchanged; render caps the indentation at kMaxItemDepth
// levels of two spaces each, before the unordered marker.
TEST(DocxParagraphLists, AnyDepthIsReadAndTheRendererBoundsIt) {
  const DocxParagraph record = body().one(numbered(ilvl("1000000000000000000")));
  ASSERT_TRUE(record.item);
  EXPECT_EQ(record.item->depth, 1000000000000000000u);
  const std::string text = canonical::render({canonical::ParaInput{0, record.item, record.text}});
  EXPECT_EQ(text, std::string(2 * canonical::kMaxItemDepth, ' ') + "- x");
}

// face is the first run font that differs from the body font, or the first font at all when no
// body font is known. whole is true only when every run with text is in that face. A run with no
// font, or an empty text element, clears whole; a run holding only a tab is not counted.
TEST(DocxParagraphFaces, AFaceOtherThanTheBodyFont) {
  // A run whose rFonts sets w:ascii to the given name.
  const auto font = [](const std::string& name, const std::string& text = "x") {
    return r("<w:rFonts w:ascii=\"" + name + "\"/>", text);
  };
  struct Case {
    const char* name;
    std::optional<std::string> body_font;
    std::string xml;
    std::optional<std::string> face;
    bool whole;
  };
  const std::vector<Case> cases = {
      {"every run in another face", "Garamond", p(font("Georgia") + font("Georgia")), "Georgia", true},
      {"a run without a font", "Garamond", p(font("Georgia") + font("Georgia") + r("", "y")), "Georgia", false},
      {"only the body font", "Garamond", p(font("Garamond") + font("Garamond")), std::nullopt, false},
      {"the first other face", "Garamond", p(font("Garamond") + font("Arial") + font("Georgia")), "Arial", false},
      {"without a body font the first font", std::nullopt, p(r("", "a") + font("Garamond")), "Garamond", false},
      {"runs without text do not count", "Garamond",
       p(font("Georgia") + "<w:r><w:rPr><w:rFonts w:ascii=\"Arial\"/></w:rPr><w:tab/></w:r>"), "Georgia", true},
      {"an empty text element counts", "Garamond", p(font("Georgia") + r("", "")), "Georgia", false},
  };
  for (const Case& c : cases) {
    // A fresh Body per case, because body_font changes from case to case.
    Body b;
    b.body_font = c.body_font;
    const DocxParagraph record = b.one(c.xml);
    EXPECT_EQ(record.face, c.face) << c.name;
    EXPECT_EQ(record.whole, c.whole) << c.name;
  }
}

// The comment range start, the range end and the reference-mark run for an id.
std::string start(const std::string& id) { return "<w:commentRangeStart w:id=\"" + id + "\"/>"; }
std::string end(const std::string& id) { return "<w:commentRangeEnd w:id=\"" + id + "\"/>"; }
std::string mark(const std::string& id) { return "<w:r><w:commentReference w:id=\"" + id + "\"/></w:r>"; }

// A quote is taken only when start, end and mark all sit in one paragraph with start before end.
// The quote is plain text: italic marks are dropped and entities decoded. A blank range keeps the
// earlier quote for its id. references holds each paragraph's marks in order, duplicates included,
// and an empty list where a paragraph has none.
TEST(DocxParagraphComments, MarksAndTheQuotesOfTheirRanges) {
  Body b;
  b.convert(p(start("1") + r("", "salt ") + r("<w:i/>", "road") + end("1") + mark("1")));
  b.convert(p(start("2") + r("", "a &amp; b") + end("2") + mark("2") + mark("2")));
  b.convert(p(start("2") + r("", "  ") + end("2") + mark("2")));  // blank: the earlier quote stays
  b.convert(p(start("3") + r("", "to the end") + mark("3")));     // the range ends later
  b.convert(p(r("", "x") + end("3")));
  b.convert(p(end("4") + r("", "backwards") + start("4") + mark("4")));
  b.convert(p(start("5") + r("", "no mark") + end("5")));  // a range without a mark is not read
  EXPECT_EQ(b.quotes, (std::map<std::string, std::string, std::less<>>{{"1", "salt road"}, {"2", "a & b"}}));
  EXPECT_EQ(b.references, (std::vector<std::vector<std::string>>{{"1"}, {"2", "2"}, {"2"}, {"3"}, {}, {"4"}, {}}));
  // A later paragraph with a range for the same id replaces the quote.
  b.convert(p(start("1") + r("", "later") + end("1") + mark("1")));
  EXPECT_EQ(b.quotes.at("1"), "later");
}

}  // namespace
}  // namespace kestle::docx

namespace kestle::docx {
namespace {

// Reads a file from the docx test data folder.
std::string fixture(const std::string& name) {
  return util::read_file(std::string(KESTLE_TEST_DATA) + "/docx/" + name);
}

// An expected record, in the Normal style unless another is given, with the given alignment.
DocxParagraph record(std::string text, std::optional<Align> align, std::string style = "Normal") {
  DocxParagraph p;
  p.text = std::move(text);
  p.style = std::move(style);
  p.align = align;
  return p;
}

// The parts of a package LibreOffice wrote (see the data folder's README): what a real writer produces.
TEST(DocxParagraphFixture, WhatLibreOfficeWritesReadsAsWritten) {
  const DocxPatterns patterns;
  const std::string document = fixture("paragraphs.document.xml");
  const std::string styles = fixture("paragraphs.styles.xml");
  // The numbering part's definitions supply the list markers for the conversion below.
  const NumberingMap numbering = read_numbering(fixture("paragraphs.numbering.xml"), patterns);
  // body_font reads the document, given the styles' default font as its third argument.
  const std::optional<std::string> font = body_font(document, patterns, default_font(styles, patterns));
  EXPECT_EQ(font, "Liberation Serif");

  // No relationships and no media, so no drawing in this document can resolve.
  const std::map<std::string, std::string, std::less<>> none;
  std::map<std::string, std::string, std::less<>> quotes;
  std::vector<std::vector<std::string>> references;
  BodyContext context{patterns, none, none, numbering, font, quotes, references};
  std::vector<DocxParagraph> records;
  // The paragraph pattern finds each w:p fragment, and each is converted on its own; one fragment
  // can yield more than one record, so all of them are appended.
  for (const regex::Match& m : patterns.paragraph.all(document)) {
    for (DocxParagraph& r : body_to_text(context, m.text())) records.push_back(std::move(r));
  }

  std::vector<DocxParagraph> want = {
      record("The Road", Align::Left, "Title"),
      record("Chapter One", Align::Left, "Heading1"),
      record("She walked *slowly* and **firmly**: 2\\*3 & a_b\\__c.\tThen\u2028stopped.", Align::Left),
      record("\\* \\* \\*", Align::Center),
      record("first", Align::Left),
      record("second", Align::Left),
      record("nested\f", Align::Left),  // the page break LibreOffice puts at the end of the paragraph before
      record("After the break, in mono and ~~__struck__~~.", Align::Left),
      record("All of it in mono.", Align::Justify),
  };
  // Records 4 and 5 are depth-0 decimal items; record 6 is an unordered depth-1 item.
  want[4].item = want[5].item = canonical::Item{true, 0};
  want[4].marker = want[5].marker = Marker{"decimal", "%1."};
  want[6].item = canonical::Item{false, 1};
  want[6].marker = Marker{"bullet", "\uF02D"};  // the en dash as the Symbol font's private-use character
  // Both mono records carry the face, but only record 8 has every run in it, so only that record
  // is whole.
  want[7].face = want[8].face = "DejaVu Sans Mono";
  want[8].whole = true;
  EXPECT_EQ(records, want);
  // Exactly one references entry per record, and no comment quotes, because this document holds no
  // comment ranges.
  EXPECT_EQ(references.size(), records.size());
  EXPECT_TRUE(quotes.empty());

  // The page is A4 in points; the paragraph setup is compared as a whole.
  EXPECT_EQ(page_setup(patterns, document), (presentation::Page{595.3f, 841.9f, false, false}));
  EXPECT_EQ(paragraph_setup(patterns, document, styles),
            (presentation::PageSetup{0, 1.0f, 0, false, std::nullopt, std::nullopt}));
}

}  // namespace
}  // namespace kestle::docx
