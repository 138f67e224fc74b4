/*
 * Checks how finish_parts turns paragraph records into rendered part text and one presentation
 * sheet per part name. A sheet's entries record the looks the text itself does not carry:
 * alignment, space after, list marker and face. Each entry is anchored by a hash of the
 * paragraph's text and the rendered line it lands on. It also checks classify_part and
 * heading_level. Small builders make DocxParagraph records, finish runs a single part through
 * finish_parts and keeps the part and the sheets it filled, and entries and entry read and build
 * the Entry lists the tests compare.
 */
#include "docx/docx_finish.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/inline_marks.hpp"

namespace kestle::docx {
namespace {

using presentation::Align;
using presentation::Entry;
using presentation::Marker;
using presentation::Page;
using presentation::Sheet;

// A record with text only; every other builder starts from it, so fields it leaves unset stay
// empty.
DocxParagraph body(std::string text) {
  DocxParagraph p;
  p.text = std::move(text);
  return p;
}
DocxParagraph styled(std::string text, std::string style) {
  DocxParagraph p = body(std::move(text));
  p.style = std::move(style);
  return p;
}
// Marks the record as a list item at the given depth, ordered by default, with a marker that may
// be absent.
DocxParagraph item(std::string text, std::optional<Marker> marker, std::size_t depth = 0, bool ordered = true) {
  DocxParagraph p = body(std::move(text));
  p.item = canonical::Item{ordered, depth};
  p.marker = std::move(marker);
  return p;
}
DocxParagraph aligned(std::string text, Align align) {
  DocxParagraph p = body(std::move(text));
  p.align = align;
  return p;
}

// The single part finish produced, kept with the sheets map that finish_parts filled beside it.
struct Finished {
  DocxPart part;
  std::map<std::string, Sheet> sheets;
};

// Runs the records as one RawPart, unnamed unless a name is given; the sheet assertions read an
// unnamed part's sheet as "(main)".
Finished finish(std::vector<DocxParagraph> records, std::optional<Page> page = std::nullopt,
                std::optional<std::string> name = std::nullopt) {
  Finished out;
  std::vector<RawPart> parts;
  parts.emplace_back(std::move(name), std::move(records));
  // The sheets map is an out-parameter filled by finish_parts, and finish_parts returns one part
  // per RawPart, so front is this part.
  out.part = finish_parts(std::move(parts), page, out.sheets).front();
  return out;
}

// The entries of the only sheet, or none.
std::vector<Entry> entries(const Finished& f) {
  // With one part there is at most one sheet, so begin is that sheet; an empty map means no sheet
  // was made, as happens without a page when nothing needs an entry.
  return f.sheets.empty() ? std::vector<Entry>{} : f.sheets.begin()->second.entries;
}

// Builds an expected Entry: the anchor is text_hash of the text, dereferenced because it yields an
// optional, and para is the rendered line the entry matched, or nullopt when none did.
Entry entry(const std::string& text, std::optional<std::uint64_t> para, presentation::Look look) {
  return Entry{*inline_marks::text_hash(text), para, std::move(look)};
}

TEST(DocxFinish, SceneBreaksAreCentredUnlessAlignedOrInALIst) {
  const Finished f = finish({body("a"), body(" \\* \\* \\* "), aligned("\\*\\*\\*", Align::Right),
                             item("\\* \\* \\*", std::nullopt, 0, false), styled("\\#", "Heading1"), body("b")});
  presentation::Look centre;
  centre.align = Align::Center;
  presentation::Look right;
  right.align = Align::Right;
  EXPECT_EQ(entries(f), (std::vector<Entry>{entry("\\* \\* \\*", 1, centre), entry("\\*\\*\\*", 2, right)}));
}

// Blank records after a heading are folded into the heading's space_after and are not rendered;
// the cases pin where a run of blanks stops and when no entry is made at all.
TEST(DocxFinish, BlankRecordsAfterAHeadingBecomeItsSpaceAfter) {
  struct Case {
    const char* name;
    std::vector<DocxParagraph> records;
    std::optional<std::uint8_t> want;
  };
  // n records whose text is empty.
  const auto blanks = [](std::size_t n) { return std::vector<DocxParagraph>(n, body("")); };
  // Returns a with b appended, so a case can be spelled as heading, then blanks, then text.
  const auto with = [](std::vector<DocxParagraph> a, const std::vector<DocxParagraph>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  // Worked values: 300 blanks saturate at 255, the most a uint8_t space_after holds. A one-space
  // record counts as blank, but a form feed ends the run, giving 1. A list item right after the
  // heading leaves no entry. A heading as the last record, a blank heading, or the Heading0 style
  // gives none. Blanks that run to the end of the part still count, giving 2.
  const std::vector<Case> cases = {
      {"three blanks then text", with(with({styled("H", "Heading1")}, blanks(3)), {body("t")}), 3},
      {"three hundred blanks", with(with({styled("H", "Heading2")}, blanks(300)), {body("t")}), 255},
      {"a page break ends the run", {styled("H", "Heading1"), body(" "), body("\f"), body(""), body("t")}, 1},
      {"a list item ends the run",
       {styled("H", "Heading1"), item("", std::nullopt), body(""), body("t")},
       std::nullopt},
      {"the last record", {body("t"), styled("H", "Heading1")}, std::nullopt},
      {"a blank heading", {styled(" ", "Heading1"), body(""), body("t")}, std::nullopt},
      {"blanks at the end count", {styled("H", "Heading1"), body(""), body("")}, 2},
      {"a heading 0 is no heading", {styled("H", "Heading0"), body(""), body("t")}, std::nullopt},
  };
  // Cases that want nothing check that the entry list is empty; the rest need exactly one entry,
  // anchored on the heading text H.
  for (const Case& c : cases) {
    const std::vector<Entry> e = entries(finish(c.records));
    if (!c.want) {
      EXPECT_TRUE(e.empty()) << c.name;
      continue;
    }
    // ASSERT ends the whole test on a size mismatch, so the indexing below never reads past a
    // shorter list.
    ASSERT_EQ(e.size(), 1u) << c.name;
    EXPECT_EQ(e[0].look.space_after, c.want) << c.name;
    EXPECT_EQ(e[0].anchor, *inline_marks::text_hash("H")) << c.name;
  }
  // The blank records leave no lines of their own: the heading's space after stands for them.
  EXPECT_EQ(finish(with(with({styled("H", "Heading1")}, blanks(3)), {body("t")})).part.text, "# H\nt");
}

TEST(DocxFinish, TheMostUsedMarkerOfADepthIsTheSheetsAndOnlyOthersAreEntries) {
  const Marker dot{"decimal", "%1."};
  const Marker paren{"decimal", "%1)"};
  std::vector<DocxParagraph> records;
  for (int i = 0; i < 7; ++i) records.push_back(item("d" + std::to_string(i), dot));
  for (int i = 0; i < 3; ++i) records.push_back(item("p" + std::to_string(i), paren));
  records.push_back(item("deep", Marker{"bullet", std::nullopt}, 2, false));
  const Finished f = finish(records);
  // An unnamed part's sheet is keyed "(main)"; at throws if that sheet was not made.
  const Sheet& sheet = f.sheets.at("(main)");
  EXPECT_EQ(sheet.markers, (presentation::Markers{{0, dot}, {2, Marker{"bullet", std::nullopt}}}));
  presentation::Look look;
  look.marker = paren;
  EXPECT_EQ(sheet.entries, (std::vector<Entry>{entry("p0", 7, look), entry("p1", 8, look), entry("p2", 9, look)}));
}

// Each marker is used once, so the counts tie; the cases show the winner is the least marker by
// format, then by text, with an absent text ranking before any text.
TEST(DocxFinish, OnEqualCountsTheFirstMarkerInOrderWins) {
  struct Case {
    const char* name;
    std::vector<Marker> used;
    Marker want;
  };
  const std::vector<Case> cases = {
      {"format first", {{"lowerLetter", "a"}, {"decimal", "z"}}, {"decimal", "z"}},
      {"then text", {{"decimal", "b"}, {"decimal", "a"}}, {"decimal", "a"}},
      {"no text before text", {{"bullet", "•"}, {"bullet", std::nullopt}}, {"bullet", std::nullopt}},
  };
  for (const Case& c : cases) {
    std::vector<DocxParagraph> records;
    // One depth-0 item per marker, its text x followed by the marker's format.
    for (const Marker& m : c.used) records.push_back(item("x" + m.format, m));
    EXPECT_EQ(finish(records).sheets.at("(main)").markers.at(0), c.want) << c.name;
  }
}

// Entries are matched to rendered lines in order, so a repeated text claims the next line it has
// not yet used.
TEST(DocxFinish, EntriesFindTheirOwnLines) {
  presentation::Look right;
  right.align = Align::Right;
  // Two equal texts with a look take successive lines; a text the rendering changes (here to NFC) finds
  // none and keeps no line.
  const Finished f = finish(
      {aligned("same", Align::Right), body("x"), aligned("same", Align::Right), aligned("Cafe\u0301", Align::Right)});
  EXPECT_EQ(entries(f), (std::vector<Entry>{entry("same", 0, right), entry("same", 2, right),
                                            entry("Cafe\u0301", std::nullopt, right)}));
  // Blank lines the rendering leaves out shift the lines; the entries follow.
  const Finished g = finish(
      {styled("H", "Heading1"), body(""), aligned("r", Align::Right), body(""), body(""), aligned("r", Align::Right)});
  // The heading's single blank becomes space_after 1, the only field this look sets.
  presentation::Look space;
  space.space_after = 1;
  EXPECT_EQ(g.part.text, "# H\nr\n\nr");
  EXPECT_EQ(entries(g), (std::vector<Entry>{entry("H", 0, space), entry("r", 1, right), entry("r", 3, right)}));
}

// With a page, every part name gets a sheet, even one without entries; without a page, only parts
// with entries get one. Either way one DocxPart comes back per RawPart, three here.
TEST(DocxFinish, ASheetForEveryPartWhenThereIsAPage) {
  // An A4 page in points, handed to every sheet.
  const Page a4{595.3f, 841.9f, false, false};
  std::map<std::string, Sheet> sheets;
  std::vector<RawPart> parts;
  parts.emplace_back(std::nullopt, std::vector<DocxParagraph>{body("plain")});
  parts.emplace_back("One", std::vector<DocxParagraph>{});
  parts.emplace_back("One", std::vector<DocxParagraph>{aligned("c", Align::Center)});
  const std::vector<DocxPart> out = finish_parts(parts, a4, sheets);
  EXPECT_EQ(out.size(), 3u);
  ASSERT_EQ(sheets.size(), 2u);
  EXPECT_EQ(sheets.at("(main)"), (Sheet{a4, {}, {}}));
  EXPECT_EQ(sheets.at("One").entries.size(), 1u);  // the later part of the name replaces the earlier's

  // finish_parts adds to the map it is given, so the map is cleared before the second run.
  sheets.clear();
  finish_parts(parts, std::nullopt, sheets);
  EXPECT_EQ(sheets.size(), 1u);
  EXPECT_TRUE(sheets.contains("One"));
}

TEST(DocxFinish, FacesAndAlignmentsBecomeLooks) {
  DocxParagraph mono = aligned("code", Align::Justify);
  mono.face = "Mono";
  mono.whole = true;
  presentation::Look look;
  look.align = Align::Justify;
  look.face = presentation::Face{"Mono", true};
  EXPECT_EQ(entries(finish({mono, body("plain")})), (std::vector<Entry>{entry("code", 0, look)}));
}

// Builds n records of words repetitions of word, the first quoted of them opening with U+201C; for
// example, (2, 3, 1) gives a quoted first record and a plain second one, each three words long.
std::vector<DocxParagraph> paragraphs(std::size_t n, std::size_t words, std::size_t quoted = 0) {
  std::vector<DocxParagraph> out;
  for (std::size_t i = 0; i < n; ++i) {
    std::string text = i < quoted ? "\u201Cword" : "word";
    for (std::size_t w = 1; w < words; ++w) text += " word";
    out.push_back(body(text));
  }
  return out;
}

// Places each case at or just past one of classify_part's thresholds. every changes records 0, k,
// 2k and so on, so every 10 of 100 changes 10, every 5 of 100 changes 20, every 3 of 99 changes 33
// and every 50 of 100 changes 2.
TEST(DocxKinds, RulesInOrder) {
  struct Case {
    const char* name;
    std::vector<DocxParagraph> records;
    PartKind want;
  };
  const auto every = [](std::vector<DocxParagraph> records, std::size_t k, auto change) {
    for (std::size_t i = 0; i < records.size(); i += k) change(records[i]);
    return records;
  };
  const auto make_item = [](DocxParagraph& p) { p.item = canonical::Item{false, 0}; };
  const auto make_heading = [](DocxParagraph& p) { p.style = "Heading0"; };
  // Worked boundaries: 5 quoted in 100 is exactly one in twenty and stays Unsure, while 6 gives
  // Prose. A straight quote after a leading space counts like a curly one. Twenty items in 100
  // give Notes and 33 in 99 give Outline. make_heading sets Heading0, which these cases count
  // toward headings: 33 in 99 give Outline and 2 in 100 give Notes.
  const std::vector<Case> cases = {
      {"nothing", {}, PartKind::Empty},
      {"only blank records", {body(""), body(" \u00A0"), body("\f")}, PartKind::Empty},
      {"1501 short paragraphs are prose", paragraphs(1501, 1), PartKind::Prose},
      {"1500 ten-word paragraphs are notes", paragraphs(1500, 10), PartKind::Notes},
      {"long paragraphs with dialogue are prose", paragraphs(100, 20, 6), PartKind::Prose},
      {"a straight double quote counts", every(paragraphs(100, 20), 10, [](auto& p) { p.text = " \"" + p.text; }),
       PartKind::Prose},
      {"exactly one in twenty quoted is not enough", paragraphs(100, 20, 5), PartKind::Unsure},
      {"long paragraphs without dialogue are unsure", paragraphs(100, 20), PartKind::Unsure},
      {"one list item in five makes notes", every(paragraphs(100, 20, 10), 5, make_item), PartKind::Notes},
      {"one in three makes an outline", every(paragraphs(99, 20, 10), 3, make_item), PartKind::Outline},
      {"headings on more than a quarter make an outline", every(paragraphs(99, 20), 3, make_heading),
       PartKind::Outline},
      {"one heading in fifty makes notes", every(paragraphs(100, 15), 50, make_heading), PartKind::Notes},
      {"blank records do not count",
       [] {
         // Appends 500 empty records to a Prose case; the result stays Prose because blank records
         // are left out of the counts.
         auto r = paragraphs(100, 20, 6);
         for (int i = 0; i < 500; ++i) r.push_back(body(""));
         return r;
       }(),
       PartKind::Prose},
  };
  for (const Case& c : cases) EXPECT_EQ(classify_part(c.records), c.want) << c.name;
}

// heading_level needs the exact, case-sensitive prefix Heading. No suffix, or one that does not
// read (x, a space, a minus sign, or digits too long to fit), gives 1. A number gives itself
// capped at 6, so 9 and 12 both give 6, and a leading plus is read. A suffix of 0 stays 0, and no
// style or any other name gives 0.
TEST(DocxKinds, HeadingLevels) {
  const std::vector<std::pair<std::optional<std::string>, std::size_t>> cases = {
      {std::nullopt, 0}, {"Heading", 1},  {"Headingx", 1},  {"Heading1", 1}, {"Heading 2", 1},
      {"Heading3", 3},   {"Heading9", 6}, {"Heading12", 6}, {"Heading0", 0}, {"Heading+4", 4},
      {"Heading-2", 1},  {"heading1", 0}, {"Title", 0},     {"Headin", 0},   {"Heading99999999999999999999", 1},
  };
  for (const auto& [style, want] : cases) EXPECT_EQ(heading_level(style), want) << style.value_or("none");
}

}  // namespace
}  // namespace kestle::docx
