// The LaTeX export: preamble, body structure, inline marks, pictures and warnings.
#include "export/latex.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/util.hpp"
#include "model/store.hpp"
#include "temp_folder.hpp"

namespace kestle::latex {
namespace {

namespace fs = std::filesystem;
using presentation::LatexSettings;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// Tests the LaTeX export at three levels: single helpers, the body writer through body(), and
// whole runs of export_latex through the LatexExport fixture. body passes the settings' looks
// through face_macros first, so each face's macro name is known before write_body sets passages in
// it. The fixture keeps a project folder and an output path inside a temporary folder. run writes
// the .tex file there, source reads it back, and put stores bytes in the project's store and
// answers their hash. Pictures reach the body as an ImageTable that maps a hash either to a
// Written path or to a NotWritten reason.
LatexSettings defaults() { return presentation::latex_defaults(std::string("Tides"), std::nullopt); }

std::string body(std::string_view text, const LatexSettings& s = defaults(), const ImageTable& images = {}) {
  return write_body(text, s, images, face_macros(s.looks));
}

class LatexExport : public ::testing::Test {
 protected:
  LatexReport run(std::string_view text, const LatexSettings& s = defaults()) {
    return export_latex(project_, text, s, out_);
  }
  std::string source() const { return util::read_file(out_); }
  // Opens the project's store on each call and answers the hash from store::put, which tests
  // splice into sha256: references.
  std::string put(std::string_view bytes) const { return store::put(store::open(project_), bytes); }

  testing::TempFolder dir_;
  fs::path project_ = dir_ / "book";
  fs::path out_ = dir_ / "out" / "tides.tex";
};

TEST(LatexNumbers, FourDecimalsTrimmed) {
  // Numbers are rounded to four decimals, then trailing zeros and the point are trimmed: 1.23456
  // gives 1.2346. Both tiny values give 0, the negative one without a minus sign.
  const std::pair<double, const char*> rows[] = {{2.0, "2"}, {1.25, "1.25"}, {0.00001, "0"},     {-0.00001, "0"},
                                                 {0, "0"},   {18.5, "18.5"}, {1.23456, "1.2346"}};
  for (auto [v, text] : rows) EXPECT_EQ(format_number(v), text) << v;
}

TEST(LatexFaces, MacrosByOrderOfFirstUseAndNamesThatCannotInject) {
  presentation::PlacedSheet looks;
  // Even looks 0 to 54 get faces F100 to F127, so the 27th and 28th distinct names run past Z.
  for (int i = 0; i < 28; ++i) looks.looks[i * 2].face = presentation::Face{"F" + std::to_string(100 + i), true};
  // A partial face and a repeat of F100 add no macro, which keeps the count at 28.
  looks.looks[1].face = presentation::Face{"Passage", false};
  looks.looks[3].face = presentation::Face{"F100", true};
  const FaceMacros m = face_macros(looks);
  EXPECT_EQ(m.size(), 28u);
  // Macro letters follow first use: F100 is A, F125 is Z, then come the doubled letters AA and BB.
  EXPECT_EQ(m.at("F100"), "\\kestleFaceA");
  EXPECT_EQ(m.at("F125"), "\\kestleFaceZ");
  EXPECT_EQ(m.at("F126"), "\\kestleFaceAA");
  EXPECT_EQ(m.at("F127"), "\\kestleFaceBB");
  // Braces, backslashes, the other special characters and the control byte are dropped, and the
  // newline becomes a space, so the name can neither close a group nor start a command.
  EXPECT_EQ(font_name("Evil}\\input{/etc/passwd}%\n#$&^~\x01 Face"), "Evilinput/etc/passwd  Face");
}

TEST(LatexBody, ListsNestAndCloseAsTheLinesSay) {
  // An empty line sets a scene break and a form feed sets a \clearpage. Two spaces of indent open
  // one level deeper, and a numbered item closes both bullet lists before opening enumerate.
  EXPECT_EQ(body("# One\nText.\n\n\f\n- a\n  - b\n1. c"),
            "\\section*{One}\n\nText.\n\n\\begin{center}*\\quad*\\quad*\\end{center}\n\n\\clearpage\n\n"
            "\\begin{itemize}\n\\item a\n\\begin{itemize}\n\\item b\n\\end{itemize}\n\\end{itemize}\n"
            "\\begin{enumerate}\n\\item c\n\\end{enumerate}\n");
  // Four spaces reach the third level. Each skipped level opens with an empty \item so the
  // environments stay balanced.
  EXPECT_EQ(body("Text.\n    - deep"),
            "Text.\n\n\\begin{itemize}\n\\item\n\\begin{itemize}\n\\item\n\\begin{itemize}\n\\item deep\n"
            "\\end{itemize}\n\\end{itemize}\n\\end{itemize}\n");
  // Twelve spaces would reach the sixth level, so the item is folded onto the fourth and four
  // lists close.
  EXPECT_THAT(body("            - six"), HasSubstr("\\begin{itemize}\n\\item six\n\\end{itemize}\n\\end{itemize}\n"
                                                   "\\end{itemize}\n\\end{itemize}\n"))
      << "folded onto the fourth level";
  EXPECT_EQ(body(""), "");
}

TEST(LatexBody, HeadingsAlignmentFacesAndDirection) {
  LatexSettings s = defaults();
  // The front flag writes \kestleoldsection*, and space_after 2 becomes a \vspace of two
  // baselines.
  s.looks.looks[0].front = true;
  s.looks.looks[0].space_after = 2;
  s.looks.looks[2].align = presentation::Align::Center;
  s.looks.looks[3].align = presentation::Align::Right;
  s.looks.looks[4].face = presentation::Face{"Literata", true};
  // Six hashes map to \subsubparagraph. Centered text gets a center environment and right-aligned
  // text a \raggedleft group. The face macro wraps the \kestleRTL group.
  EXPECT_EQ(body("# Front\n###### Six\nMiddle\nRight\n\u05e9\u05dc\u05d5\u05dd", s),
            "\\kestleoldsection*{Front}\n\n\\vspace{2\\baselineskip}\n\n\\subsubparagraph{Six}\n\n"
            "\\begin{center}\nMiddle\n\\end{center}\n\n{\\raggedleft Right\\par}\n\n"
            "{\\kestleFaceA \\kestleRTL{\u05e9\u05dc\u05d5\u05dd}}\n\n");
  // \kestleoldsection only avoids the \clearpage that chapter breaks wrap around \section; without
  // breaks, front matter uses plain \section*.
  s.chapter_page_break = false;
  EXPECT_THAT(body("# Front", s), ::testing::StartsWith("\\section*{Front}"));
}

TEST(LatexBody, InlineMarksNotesCitationsAndBreaks) {
  const LatexSettings s = defaults();
  // A leading line separator becomes an empty box and a forced break, while the trailing one
  // leaves nothing. The -- in the citation's page note becomes \textendash{}.
  EXPECT_EQ(body("\u2028a ***b*** __u__ ~~s~~^[n *i*] @[2020 x|p. 4--5] @[k]\u2028", s),
            "\\mbox{}\\\\\na \\textbf{\\emph{b}} \\uline{u} \\sout{s}\\footnote{n \\emph{i}} "
            "\\cite[p. 4\\textendash{}5]{k-2020-x} \\cite{k}\n\n");
  // A footnote inside a section title is written with \protect before \footnote.
  EXPECT_EQ(body("# A^[note]", s), "\\section*{A\\protect\\footnote{note}}\n\n");
}

TEST(LatexBody, PicturesAndTheirCaptions) {
  // Three hashes: one written, one refused with a reason, and one absent from the table.
  const std::string d(64, 'a'), gif(64, 'b'), gone(64, 'c');
  const ImageTable images{{d, Written{"media/" + d}},
                          {gif, NotWritten{"it is a GIF, which no TeX engine can include"}}};
  const LatexSettings s = defaults();
  // A written picture becomes a floating figure. Its description survives only as a source
  // comment, and the caption keeps inline marks.
  EXPECT_EQ(body("![A view](sha256:" + d + " \"The *bay*\")", s, images),
            "\n\\begin{figure}[htbp]\n\\centering\n% figure description, for a reader who cannot see the image "
            "(LaTeX cannot carry it into the PDF): A view\n\\includegraphics{media/" +
                d + "}\n\\caption{The \\emph{bay}}\n\\end{figure}\n\n\n");
  // Placeholders show the first 12 characters of the hash. The space between the two pictures
  // stays in the paragraph.
  EXPECT_EQ(body("![ ](sha256:" + gif + ") ![](sha256:" + gone + ")", s, images),
            "\n\\begin{center}\n\\fbox{image bbbbbbbbbbbb cannot be set here: it is a GIF, which no TeX engine can "
            "include}\n\\end{center}\n \n\\begin{center}\n\\fbox{image not in this copy of the store: cccccccccccc}\n"
            "\\end{center}\n\n\n");
  // In a heading the picture is set inline, and its caption follows as a centered block after the
  // heading.
  EXPECT_EQ(body("# Map ![](sha256:" + d + " \"Cap\")", s, images),
            "\\section*{Map \\includegraphics{media/" + d + "}}\n\n\\begin{center}\nCap\n\\end{center}\n\n");
  // In a footnote the picture is inline and the caption follows after \par.
  EXPECT_EQ(body("x^[![](sha256:" + d + " \"In a note\")]", s, images),
            "x\\footnote{\\includegraphics{media/" + d + "}\\par In a note}\n\n");
}

TEST(LatexBody, MarkerDrawings) {
  LatexSettings s = defaults();
  s.looks.markers[0] = presentation::Marker{"bullet", "\u25E6"};
  s.looks.looks[1].marker = presentation::Marker{"bullet", "\u27A4"};
  // The first item's marker has a math drawing, \circ. The second's has none and keeps the class's
  // default bullet.
  EXPECT_EQ(body("- a\n- b", s), "\\begin{itemize}\n\\item[$\\circ$] a\n\\item b\n\\end{itemize}\n");
}

TEST_F(LatexExport, PreambleFromTheSettings) {
  // Sizes go to the nearest of 10, 11 and 12, with ties going down and 30 capped at 12. 12.005 is
  // near enough to 12 that no comment is written.
  const struct {
    double size;
    std::string option;
    std::string comment;
  } sizes[] = {{11.5, "11pt", "% Body size 11.5pt rounded to 11pt: the standard classes offer 10, 11 and 12.\n"},
               {12.005, "12pt", ""},
               {30, "12pt", "% Body size 30pt rounded to 12pt"},
               {10.5, "10pt", "% Body size 10.5pt rounded to 10pt"}};
  for (const auto& r : sizes) {
    LatexSettings s = defaults();
    s.size_pt = r.size;
    run("", s);
    EXPECT_THAT(source(), HasSubstr("\\documentclass[" + r.option + ",letterpaper]{article}\n")) << r.size;
    if (r.comment.empty()) {
      EXPECT_THAT(source(), Not(HasSubstr("% Body size"))) << r.size;
    } else {
      EXPECT_THAT(source(), HasSubstr(r.comment)) << r.size;
    }
  }

  LatexSettings s = defaults();
  s.line_spacing = 2.0;
  s.first_line_indent_pt = 0;
  s.justify = false;
  s.main_font = "Evil}\\def";
  s.indent_after_heading = true;
  s.looks.page = presentation::Page{595.3f, 841.9f, false, false};
  s.looks.looks[0].face = presentation::Face{"Lit{}erata", true};
  const LatexReport r = run("", s);
  const std::string tex = source();
  EXPECT_THAT(tex,
              ::testing::StartsWith("% Generated by Kestle from canonical text. This file is a render artifact:\n"));
  // The main font is cleaned to Evildef. It appears in a comment for pdfTeX and, under xelatex or
  // lualatex, in \setmainfont.
  EXPECT_THAT(tex, HasSubstr("  % \"Evildef\" was asked for and is NOT applied here: pdfTeX cannot load a\n"));
  // Under pdfTeX the face macro is defined empty so the body still compiles. The other branch
  // loads fontspec and binds the macro to the cleaned face name.
  EXPECT_THAT(tex, HasSubstr("  % \"Literata\" was applied to a passage and is NOT set here: pdfTeX cannot\n"
                             "  % load a system font. Compile with xelatex or lualatex to get it.\n"
                             "  \\providecommand{\\kestleFaceA}{}\n\\else\n  \\usepackage{fontspec}\n"
                             "  \\setmainfont{Evildef}\n  \\newfontfamily\\kestleFaceA{Literata}\n\\fi\n"));
  // A custom page goes to geometry as paper width and height in pt. indent_after_heading lets
  // \@afterindentfalse do what \@afterindenttrue does, so paragraphs after headings stay indented.
  EXPECT_THAT(tex, HasSubstr("\\usepackage[paperwidth=595.3pt,paperheight=841.9pt,margin=1in]{geometry}\n"
                             "\\linespread{2}\n\\setlength{\\parindent}{0pt}\n\\makeatletter\n"
                             "\\let\\@afterindentfalse\\@afterindenttrue\n"));
  // Chapter breaks wrap \section in \clearpage, the book's name becomes \title, and justify false
  // gives \raggedright.
  EXPECT_THAT(tex, HasSubstr("\\renewcommand{\\section}{\\clearpage\\kestleoldsection}\n\\title{Tides}\n"
                             "\\begin{document}\n\\raggedright\n\n\\end{document}\n"));
  EXPECT_EQ(r.blocks, 0u);
  EXPECT_EQ(r.bytes, tex.size());
  EXPECT_EQ(run("one line").blocks, 1u);
  // Blocks are not lines: these four lines give three blocks.
  EXPECT_EQ(run("a\n\f\n\nb").blocks, 3u);
}

TEST_F(LatexExport, PicturesAreWrittenOnceBesideTheSource) {
  const std::string png = put(std::string("\x89PNG\r\n\x1a\n", 8));
  const std::string pdf = put("%PDF-1.4 x");
  const std::string gif = put("GIF89a..");
  const std::string bin = put("plain bytes");
  const std::string gone(64, 'f');
  const LatexReport r =
      run("![](sha256:" + png + ") ![](sha256:" + gone + ")\n![](sha256:" + png + ") ![](sha256:" + gif +
          ") ![](sha256:" + gif + ") ![](sha256:" + pdf + ") ![](sha256:" + bin + ") ![](sha256:" + gone + ")");
  // Figures count all eight references, while missing images list the absent hash once although it
  // appears twice.
  EXPECT_EQ(r.figures, 8u);
  EXPECT_EQ(r.missing_images, std::vector<std::string>{gone});
  // Written files sit in media beside the .tex, named by hash plus an extension matching the
  // bytes. The PNG is used twice but is one file.
  EXPECT_TRUE(fs::exists(dir_ / "out" / "media" / (png + ".png")));
  EXPECT_TRUE(fs::exists(dir_ / "out" / "media" / (pdf + ".pdf")));
  EXPECT_FALSE(fs::exists(dir_ / "out" / "media" / (gif + ".gif")));
  // One warning per refused image, not per reference, in order of first meeting. Bytes of no image
  // type are reported as application/octet-stream.
  EXPECT_THAT(
      r.warnings,
      ElementsAre("figure " + gif.substr(0, 12) +
                      " was not written: it is a GIF, which no TeX engine can include. A visible placeholder was "
                      "set in its place \u2014 convert it to PNG, JPEG or PDF",
                  "figure " + bin.substr(0, 12) +
                      " was not written: its bytes are application/octet-stream, which is not an image LaTeX "
                      "reads. A visible placeholder was set in its place \u2014 convert it to PNG, JPEG or PDF"));
}

TEST_F(LatexExport, WarningsInTheirOrder) {
  LatexSettings s = defaults();
  s.justify = false;
  s.looks.markers[0] = presentation::Marker{"bullet", "\u27A4"};
  s.looks.markers[1] = presentation::Marker{"lowerRoman", std::nullopt};
  s.looks.markers[2] = presentation::Marker{"decimal", std::nullopt};
  s.looks.looks[0].align = presentation::Align::Justify;
  s.looks.looks[1].align = presentation::Align::Justify;
  s.looks.looks[1].face = presentation::Face{"Literata", true};
  s.looks.looks[2].face = presentation::Face{"Fraunces", false};
  const LatexReport r =
      run("\u05d0 \u03b1\u03b2\n        - deep\n\u05d1 ![seen](sha256:" + std::string(64, 'e') + ")", s);
  // The counted warnings come first, then those for markers, numbering, alignment and faces, in
  // this fixed order. The first unsettable character is named by its code point.
  EXPECT_THAT(r.warnings,
              ElementsAre(HasSubstr("4 character(s) outside what pdfTeX can set, the first U+05D0 (\u05d0); compile"),
                          HasSubstr("2 right-to-left paragraph(s) are marked with \\kestleRTL"),
                          HasSubstr("1 list item(s) nest deeper than 4 levels and were folded onto the 4th"),
                          HasSubstr("1 figure description(s) are written into the source as comments"),
                          "the list marker \u27A4 has no LaTeX drawing that needs nothing loaded, so those items keep "
                          "the class's own bullet",
                          HasSubstr("this document numbers some lists as lowerRoman and LaTeX numbers"),
                          HasSubstr("needs the ragged2e package, which is not loaded here"),
                          HasSubstr("passages set in their own typeface are applied under xelatex and lualatex only"),
                          HasSubstr("1 paragraph carries a typeface (Fraunces) over only part")));
}

}  // namespace
}  // namespace kestle::latex
