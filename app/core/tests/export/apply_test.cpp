// Export defaults and a typeset applied to each format: what changes and what the author is told.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "export/apply.hpp"
#include "export/settings.hpp"
#include "export/typesets.hpp"

namespace kestle::presentation {
namespace {

using Notes = std::vector<std::string>;

// The second built-in typeset; the tests' notes show it is named “Standard manuscript”, sets
// 8.5×11in paper, double spacing, a 36pt indent and the running head, and turns justification off.
typesets::Typeset manuscript() { return typesets::builtin_typesets()[1]; }
// The first built-in typeset; AsWrittenChangesNothing shows that applying it changes no setting in
// any format and gives no notes.
typesets::Typeset as_written() { return typesets::builtin_typesets()[0]; }

// With no PageSetup, each record keeps its fixed values. The DOCX page is 12240×15840 twips, that
// is 8.5×11in at 1440 twips per inch, with 1in margins. The title is the one passed in.
TEST(Defaults, WithoutASetUpTheRecordsHoldTheFixedValues) {
  const DocxSettings d = docx_defaults("Tab", std::nullopt);
  EXPECT_EQ(d.font, "Times New Roman");
  EXPECT_EQ(d.lang, "en-US");
  EXPECT_EQ(d.size_pt, 12.0);
  EXPECT_EQ(d.line_spacing, 1.0);
  EXPECT_EQ(d.first_line_indent_pt, 0.0);
  EXPECT_EQ(d.space_after_pt, 0.0);
  EXPECT_FALSE(d.indent_after_heading);
  EXPECT_TRUE(d.chapter_page_break);
  EXPECT_FALSE(d.center_chapters);
  EXPECT_FALSE(d.center_scene_marks);
  // heading_before_pt and heading_after_pt are optionals, so EXPECT_FALSE checks that they hold no
  // value, not that they hold zero.
  EXPECT_FALSE(d.heading_before_pt);
  EXPECT_FALSE(d.heading_after_pt);
  EXPECT_EQ(d.page_width_twips, 12240);
  EXPECT_EQ(d.page_height_twips, 15840);
  EXPECT_EQ(d.margin_twips, 1440);
  EXPECT_TRUE(d.header.empty() && d.footer.empty());
  EXPECT_FALSE(d.omit_on_first);
  EXPECT_EQ(d.title, "Tab");
  EXPECT_FALSE(d.scene_break);
  EXPECT_FALSE(d.citations);

  // Unlike DOCX, LaTeX and Typst start with an 18pt first-line indent. The manuscript notes below
  // therefore report a different “otherwise” value for each format.
  const LatexSettings l = latex_defaults("Tab", std::nullopt);
  EXPECT_EQ(l.document_class, "article");
  EXPECT_EQ(l.paper, "letterpaper");
  EXPECT_EQ(l.scene_break, "\\begin{center}*\\quad*\\quad*\\end{center}");
  EXPECT_EQ(l.title, "Tab");
  EXPECT_FALSE(l.main_font);
  EXPECT_EQ(l.margin_in, 1.0);
  EXPECT_EQ(l.size_pt, 12.0);
  EXPECT_EQ(l.line_spacing, 1.0);
  EXPECT_EQ(l.first_line_indent_pt, 18.0);
  EXPECT_FALSE(l.indent_after_heading);
  EXPECT_TRUE(l.justify && l.chapter_page_break && l.dashes);

  const TypstSettings t = typst_defaults("Tab", std::nullopt);
  EXPECT_FALSE(t.space_after_pt);
  EXPECT_FALSE(t.heading_before_pt);
  EXPECT_FALSE(t.metrics);
  EXPECT_EQ(t.paper, "us-letter");
  EXPECT_EQ(t.fonts, (Notes{"New Computer Modern", "Solitreo"}));
  EXPECT_EQ(t.running, running::Running{});
  EXPECT_EQ(t.scene_break, "#v(1em, weak: true)\n#align(center)[\\*#h(0.9em)\\*#h(0.9em)\\*]\n#v(1em, weak: true)");
  // The length check catches a change to the escaped backslashes in the literal above, which the
  // text alone could hide.
  EXPECT_EQ(t.scene_break.size(), 80u);
  EXPECT_EQ(t.lang, "en");
  EXPECT_EQ(t.page_numbering, "1");
  EXPECT_EQ(t.margin_in, 1.0);
  EXPECT_EQ(t.size_pt, 12.0);
  EXPECT_EQ(t.first_line_indent_pt, 18.0);
  EXPECT_TRUE(t.justify && t.dashes && t.chapter_page_break);
  EXPECT_FALSE(t.center_chapters || t.center_scene_marks || t.indent_after_heading);
}

TEST(Defaults, ASetUpOverridesWhereItHasAValue) {
  // Each field set here is meant to win over the defaults. Fields left unset keep their defaults,
  // as heading_before_pt shows below.
  const PageSetup setup{.first_line_indent_pt = 0,
                        .line_spacing = 0,
                        .space_after_pt = 6,
                        .indent_after_heading = true,
                        .heading_after_pt = 4.5f};
  const DocxSettings d = docx_defaults("Tab", setup);
  const LatexSettings l = latex_defaults("Tab", setup);
  const TypstSettings t = typst_defaults("Tab", setup);
  // A line spacing of 0 comes out as 0.1 in float precision, widened to double. That is why the
  // expected value is 0.10000000149011612 and not 0.1.
  for (double spacing : {d.line_spacing, l.line_spacing, t.line_spacing}) EXPECT_EQ(spacing, 0.10000000149011612);
  // An indent of 0 set up by the document beats the default of 18.
  for (double indent : {d.first_line_indent_pt, l.first_line_indent_pt, t.first_line_indent_pt}) EXPECT_EQ(indent, 0.0);
  EXPECT_EQ(d.space_after_pt, 6.0);
  EXPECT_EQ(t.space_after_pt, 6.0);
  EXPECT_TRUE(d.indent_after_heading && l.indent_after_heading && t.indent_after_heading);
  EXPECT_FALSE(d.heading_before_pt);
  EXPECT_FALSE(t.heading_before_pt);
  // 4.5f is exact in float, so it compares equal as a double with no rounding tail.
  EXPECT_EQ(d.heading_after_pt, 4.5);
  EXPECT_EQ(t.heading_after_pt, 4.5);

  // A NaN spacing gives the same 0.1 as a spacing of 0.
  PageSetup nan = setup;
  nan.line_spacing = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(typst_defaults("Tab", nan).line_spacing, 0.10000000149011612);
}

TEST(Defaults, RunningHeads) {
  // The page-number default puts “{page}” in the centre of the footer and nothing in the header.
  // The manuscript default puts it at the right of the header and leaves the first page without
  // it.
  running::Running page = running::default_page_number();
  EXPECT_EQ(page.footer.center, "{page}");
  EXPECT_TRUE(page.header.empty());
  EXPECT_FALSE(page.omit_on_first);
  running::Running head = running::default_manuscript_header();
  EXPECT_EQ(head.header, (running::Line{"", "", "{surname} / {title} / {page}"}));
  EXPECT_TRUE(head.footer.empty());
  EXPECT_TRUE(head.omit_on_first);
}

// looks is keyed by line index. markers is keyed by list level and gives each level's default
// marker.
TEST(Looks, MarkerBulletAndPassages) {
  PlacedSheet sheet;
  sheet.looks[1] = Look{.align = Align::Center};
  sheet.looks[3] = Look{.marker = Marker{"lowerRoman", std::nullopt}};
  sheet.looks[7] = Look{.face = Face{"Solitreo", false}};
  sheet.looks[2] = Look{.face = Face{"Garamond", false}};
  sheet.looks[4] = Look{.face = Face{"Whole", true}};
  sheet.markers[0] = Marker{"bullet", "\u2022"};

  EXPECT_EQ(look_for(sheet, 1, 0), &sheet.markers[0]) << "a look without a marker leaves the level's";
  EXPECT_EQ(look_for(sheet, 3, 0)->format, "lowerRoman");
  EXPECT_EQ(look_for(sheet, 5, 1), nullptr);

  // Only a “bullet” format with non-empty text counts as a bullet, and the result is that text. An
  // empty text, a missing text or another format gives nothing.
  EXPECT_EQ(util::is_bullet_format(Marker{"bullet", "\u2022"}), "\u2022");
  EXPECT_FALSE(util::is_bullet_format(Marker{"bullet", ""}));
  EXPECT_FALSE(util::is_bullet_format(Marker{"bullet", std::nullopt}));
  EXPECT_FALSE(util::is_bullet_format(Marker{"decimal", ")"}));

  const auto passages = face_passages(sheet);
  ASSERT_EQ(passages.size(), 2u);
  EXPECT_EQ(passages[0], (std::pair<std::uint64_t, std::string_view>{2, "Garamond"}));
  EXPECT_EQ(passages[1], (std::pair<std::uint64_t, std::string_view>{7, "Solitreo"}));
}

// At most two decimals, with trailing zeros and a trailing point dropped. 8.2638 rounds to 8.26,
// 1.004 to 1.00 and then 1, and 2.999 to 3.00 and then 3.
TEST(FormatNumber, TwoDecimalsTrimmed) {
  const std::pair<double, const char*> rows[] = {{8.5, "8.5"}, {11, "11"},       {36, "36"},   {1.15, "1.15"},
                                                 {0, "0"},     {8.2638, "8.26"}, {1.004, "1"}, {2.999, "3"}};
  for (auto [v, want] : rows) EXPECT_EQ(format_number(v), want) << v;
}

TEST(ApplyTypeset, AsWrittenChangesNothing) {
  DocxSettings d = docx_defaults("T", std::nullopt);
  HtmlSettings h{.font_family = "serif", .first_line_indent = "1.5em"};
  LatexSettings l = latex_defaults("T", std::nullopt);
  TypstSettings t = typst_defaults("T", std::nullopt);
  // cannot_carry_note merges a TypesetNotes into one list. The format name it is given ("Word",
  // "HTML"…) names the format in the cannot-carry sentence.
  EXPECT_EQ(cannot_carry_note(apply_typeset_docx(as_written(), d), as_written(), "Word"), Notes{});
  EXPECT_EQ(cannot_carry_note(apply_typeset_html(as_written(), h), as_written(), "HTML"), Notes{});
  EXPECT_EQ(cannot_carry_note(apply_typeset_latex(as_written(), l), as_written(), "LaTeX"), Notes{});
  EXPECT_EQ(cannot_carry_note(apply_typeset_typst(as_written(), t), as_written(), "PDF"), Notes{});
  EXPECT_EQ(d.font, "Times New Roman");
  // The built-in “as written” typeset leaves the page unset, so the writer uses the page size from
  // the settings.
  EXPECT_FALSE(d.looks.page);
  EXPECT_EQ(h.font_family, "serif");
  EXPECT_EQ(l.scene_break, latex_defaults("T", std::nullopt).scene_break);
}

TEST(ApplyTypeset, StandardManuscriptOnEachFormat) {
  DocxSettings d = docx_defaults("T", std::nullopt);
  // Each change notes the new value and the value the record held before. DOCX starts at a 0pt
  // indent, so it reads “otherwise 0pt”, while LaTeX reads “otherwise 18pt”.
  EXPECT_EQ(cannot_carry_note(apply_typeset_docx(manuscript(), d), manuscript(), "Word"),
            (Notes{"\u201cStandard manuscript\u201d set line spacing to 2, otherwise 1",
                   "\u201cStandard manuscript\u201d set the first-line indent to 36pt, otherwise 0pt"}));
  ASSERT_TRUE(d.looks.page) << "the page is set silently when the document has none";
  // 612pt is 8.5in at 72pt per inch.
  EXPECT_EQ(d.looks.page->width_pt, 612.0f);
  EXPECT_FALSE(d.looks.page->landscape);
  EXPECT_EQ(d.margin_twips, 1440);
  EXPECT_EQ(d.header.right, "{surname} / {title} / {page}");
  EXPECT_TRUE(d.omit_on_first);
  EXPECT_TRUE(d.center_chapters && d.center_scene_marks);

  LatexSettings l = latex_defaults("T", std::nullopt);
  // Everything LaTeX cannot carry is gathered into one sentence, in a fixed order, after the
  // per-value notes.
  EXPECT_EQ(cannot_carry_note(apply_typeset_latex(manuscript(), l), manuscript(), "LaTeX"),
            (Notes{"\u201cStandard manuscript\u201d set line spacing to 2, otherwise 1",
                   "\u201cStandard manuscript\u201d set the first-line indent to 36pt, otherwise 18pt",
                   "\u201cStandard manuscript\u201d turned justification off, otherwise on",
                   "LaTeX cannot carry space after paragraphs, a running head, centred chapter headings, or "
                   "centred scene breaks from \u201cStandard manuscript\u201d"}));
  EXPECT_EQ(l.main_font, "Times New Roman");

  HtmlSettings h{.font_family = "Georgia, serif", .first_line_indent = "1.5em"};
  // HTML takes only the face and the indent. Everything else the typeset sets goes into the single
  // cannot-carry sentence.
  EXPECT_EQ(cannot_carry_note(apply_typeset_html(manuscript(), h), manuscript(), "HTML"),
            (Notes{"HTML cannot carry a page size, margins, a type size, line spacing, space after paragraphs, "
                   "a running head, centred chapter headings, or centred scene breaks from \u201cStandard "
                   "manuscript\u201d"}));
  // The face is quoted and put before the existing family list, so the old families stay as
  // fallbacks.
  EXPECT_EQ(h.font_family, "\"Times New Roman\", Georgia, serif");
  EXPECT_EQ(h.first_line_indent, "36pt");

  TypstSettings t = typst_defaults("T", std::nullopt);
  // Typst carries every part of this typeset, so only value-change notes remain.
  const TypesetNotes tn = apply_typeset_typst(manuscript(), t);
  EXPECT_TRUE(tn.cannot_carry.empty());
  EXPECT_EQ(t.space_after_pt, 0.0) << "no record value: compared with its own, so no note";
  EXPECT_EQ(tn.notes.size(), 3u);
  // The typeset's face goes first. The two defaults follow in their order.
  EXPECT_EQ(t.fonts, (Notes{"Times New Roman", "New Computer Modern", "Solitreo"}));
  EXPECT_EQ(t.running, running::default_manuscript_header());
}

TEST(ApplyTypeset, PageNotes) {
  DocxSettings d = docx_defaults("T", std::nullopt);
  // 595×842pt. format_number turns the division by 72 into 8.26×11.69in for the note.
  d.looks.page = Page{595, 842, false, true};
  EXPECT_EQ(apply_typeset_docx(manuscript(), d).notes.front(),
            "\u201cStandard manuscript\u201d set the page to 8.5\u00d711in; the document says 8.26\u00d711.69in");
  // The replacement page comes wholly from the typeset, so the document's varies flag (true) is
  // lost.
  EXPECT_FALSE(d.looks.page->varies);

  // Within half a point: no note, but the page is still replaced.
  typesets::Typeset near{.id = "near", .name = "Near", .paper = typesets::Paper{612.4f, 792}};
  // Width 612 against 612.4 and height 792.3 against 792 both differ by less than half a point, so
  // no note is written.
  LatexSettings l = latex_defaults("T", std::nullopt);
  l.looks.page = Page{612, 792.3f, false, false};
  EXPECT_EQ(apply_typeset_latex(near, l).notes, Notes{});
  EXPECT_EQ(l.looks.page->width_pt, 612.4f);

  // A paper wider than it is tall (842×595) is stored with landscape set.
  typesets::Typeset wide{.id = "w", .name = "Wide", .paper = typesets::Paper{842, 595}};
  TypstSettings t = typst_defaults("T", std::nullopt);
  apply_typeset_typst(wide, t);
  EXPECT_TRUE(t.looks.page->landscape);
}

TEST(ApplyTypeset, SmallerChoices) {
  // Justification the DOCX writer cannot carry.
  typesets::Typeset tight{.id = "tight", .name = "Tight", .justify = true};
  DocxSettings d = docx_defaults("T", std::nullopt);
  EXPECT_EQ(cannot_carry_note(apply_typeset_docx(tight, d), tight, "Word"),
            Notes{"Word cannot carry justified text from \u201cTight\u201d"});

  // The first Typeset uses the same name. This one gives a paper and a margin, which HTML names
  // together in one sentence.
  typesets::Typeset paper_margin{.id = "tight", .name = "Tight", .paper = typesets::Paper{612, 792}, .margin_in = 1.25};
  HtmlSettings h;
  EXPECT_EQ(cannot_carry_note(apply_typeset_html(paper_margin, h), paper_margin, "HTML"),
            Notes{"HTML cannot carry a page size or margins from \u201cTight\u201d"});
  d = docx_defaults("T", std::nullopt);
  // 0.015625in × 1440 twips per inch is 22.5 twips.
  apply_typeset_docx(typesets::Typeset{.id = "m", .name = "M", .margin_in = 0.015625}, d);
  EXPECT_EQ(d.margin_twips, 23) << "22.5 twips round away from zero";

  // A difference too small for a note still sets the value.
  typesets::Typeset almost{.id = "a", .name = "A", .line_spacing = 1.004};
  d = docx_defaults("T", std::nullopt);
  EXPECT_EQ(apply_typeset_docx(almost, d).notes, Notes{});
  EXPECT_EQ(d.line_spacing, 1.004);

  // Scene breaks of the source languages are trimmed and escaped; blanks alone give a plain space.
  LatexSettings l = latex_defaults("T", std::nullopt);
  // The scene break is trimmed to “~”, escaped as \textasciitilde{}, and wrapped in a centre
  // environment. A blank-only break (below) becomes \bigskip.
  apply_typeset_latex(typesets::Typeset{.id = "s", .name = "S", .scene_break = "  ~  "}, l);
  EXPECT_EQ(l.scene_break, "\\begin{center}\\textasciitilde{}\\end{center}");
  apply_typeset_latex(typesets::Typeset{.id = "s", .name = "S", .scene_break = "   "}, l);
  EXPECT_EQ(l.scene_break, "\\bigskip");
  TypstSettings t = typst_defaults("T", std::nullopt);
  // Typst escapes “#” as \# inside the centred line. An empty break leaves only the vertical
  // space.
  apply_typeset_typst(typesets::Typeset{.id = "s", .name = "S", .scene_break = " # "}, t);
  EXPECT_EQ(t.scene_break, "#v(1em, weak: true)\n#align(center)[\\#]\n#v(1em, weak: true)");
  apply_typeset_typst(typesets::Typeset{.id = "s", .name = "S", .scene_break = ""}, t);
  EXPECT_EQ(t.scene_break, "#v(1em, weak: true)");

  // The face moves to the front of the Typst list, once.
  t = typst_defaults("T", std::nullopt);
  // Solitreo was already in the default list, so it is moved to the front, not added twice.
  apply_typeset_typst(typesets::Typeset{.id = "f", .name = "F", .font = "Solitreo"}, t);
  EXPECT_EQ(t.fonts, (Notes{"Solitreo", "New Computer Modern"}));

  // Space after in Typst is compared with the document's own value when it has one.
  t = typst_defaults("T", PageSetup{.line_spacing = 1, .space_after_pt = 6});
  EXPECT_EQ(apply_typeset_typst(typesets::Typeset{.id = "f", .name = "F", .space_after_pt = 12}, t).notes,
            Notes{"\u201cF\u201d set space after paragraphs to 12pt, otherwise 6pt"});

  // The HTML face loses its double quotes; an indent of zero is a bare 0.
  h = HtmlSettings{.font_family = "serif"};
  // The double quotes are dropped from the face before it is wrapped in quotes. A 0pt indent is
  // written as the bare “0” with no unit.
  apply_typeset_html(typesets::Typeset{.id = "q", .name = "Q", .font = "My \"Quoted\" Face", .first_line_indent_pt = 0},
                     h);
  EXPECT_EQ(h.font_family, "\"My Quoted Face\", serif");
  EXPECT_EQ(h.first_line_indent, "0");
  h = HtmlSettings{.font_family = "serif"};
  // Angle brackets in the face are written as CSS hex escapes (\3c, \3e), each followed by a space
  // that ends the escape, so the face cannot close the style block.
  apply_typeset_html(typesets::Typeset{.id = "s", .name = "S", .font = "</style><script>x()</script>"}, h);
  EXPECT_EQ(h.font_family, "\"\\3c /style\\3e \\3c script\\3e x()\\3c /script\\3e \", serif");

  // Switch notes name both sides.
  l = latex_defaults("T", std::nullopt);
  // A switch note names the new state and the old one. The LaTeX default for indenting after a
  // heading is off.
  EXPECT_EQ(apply_typeset_latex(typesets::Typeset{.id = "i", .name = "I", .indent_after_heading = true}, l).notes,
            Notes{"\u201cI\u201d turned indenting after a heading on, otherwise off"});
}

}  // namespace
}  // namespace kestle::presentation
