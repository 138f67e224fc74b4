/*
 * Writes one tab's text as a LaTeX source file and reports what the file cannot carry.
 * export_latex first scans the text for the warning counts, then adds warnings drawn from the
 * looks, and gives each whole-paragraph face one macro name. It then copies each figure's bytes
 * from the store into "media", recording each digest once in an ImageTable as written or not.
 * Finally it joins the preamble, write_body's output and "\end{document}" and writes the result
 * durably. The face macros and the image table must both be complete before preamble and
 * write_body run, because those two look names and paths up in them.
 */
#include "export/latex.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include <unicode/utf8.h>

#include "base/media.hpp"
#include "base/util.hpp"
#include "export/docx_out.hpp"
#include "export/escape.hpp"
#include "model/canonical.hpp"
#include "model/store.hpp"

namespace kestle::latex {
namespace {

namespace fs = std::filesystem;
using inline_marks::InlineNode;

// True for every code point up to U+017F and for the twenty further code points listed in kMore;
// anything else is counted as unsettable by pdfTeX.
bool settable(char32_t c) {
  static constexpr char32_t kMore[] = {0x0192, 0x02C6, 0x02DC, 0x2013, 0x2014, 0x2018, 0x2019, 0x201A, 0x201C, 0x201D,
                                       0x201E, 0x2020, 0x2021, 0x2022, 0x2026, 0x2030, 0x2039, 0x203A, 0x20AC, 0x2122};
  return c <= 0x017F || std::find(std::begin(kMore), std::end(kMore), c) != std::end(kMore);
}

// The counts behind first_warnings: characters pdfTeX cannot set, and the first such character;
// right-to-left paragraphs; list items at depth 4 or more; figures whose alt text is not blank.
struct Scan {
  std::uint64_t unsettable = 0;
  std::optional<char32_t> first;
  std::uint64_t rtl = 0;
  std::uint64_t deep = 0;
  std::uint64_t described = 0;
};

// Only the node kinds that carry set text are checked: plain text, a note's children flattened to
// plain text, a figure's title and a citation's locator.
void scan_nodes(const std::vector<InlineNode>& nodes, Scan& scan) {
  for (const InlineNode& node : nodes) {
    if (const auto* t = std::get_if<inline_marks::Text>(&node.value)) {
      count_unsettable(t->text, scan.unsettable, scan.first);
    } else if (const auto* n = std::get_if<inline_marks::Note>(&node.value)) {
      std::string plain;
      inline_marks::flatten(n->children, plain, true);
      count_unsettable(plain, scan.unsettable, scan.first);
    } else if (const auto* f = std::get_if<inline_marks::Figure>(&node.value)) {
      if (f->title) count_unsettable(inline_marks::plain_text(*f->title), scan.unsettable, scan.first);
    } else if (const auto* c = std::get_if<inline_marks::Citation>(&node.value)) {
      if (c->locator) count_unsettable(*c->locator, scan.unsettable, scan.first);
    }
  }
}

// Empty lines and page-break lines ("\f") are skipped before parsing. Alt texts are counted in a
// separate pass over figures_in, so they are judged after trimming and apart from the line loop.
Scan scan_text(std::string_view text) {
  Scan scan;
  util::Lines lines{text};
  while (const auto piece = util::next_line(lines)) {
    if (piece->empty() || *piece == "\f") continue;
    const canonical::ParaInput p = canonical::parse_line(*piece);
    if (docx_out::is_rtl(p.text)) ++scan.rtl;
    if (p.item && p.item->depth >= 4) ++scan.deep;
    scan_nodes(inline_marks::parse(p.text, true), scan);
  }
  for (const inline_marks::Figure& f : inline_marks::figures_in(text)) {
    if (!canonical::detail::trim_white(f.alt).empty()) ++scan.described;
  }
  return scan;
}

// U8_APPEND_UNSAFE does no validity check and needs at most U8_MAX_LENGTH bytes. Its input comes
// from next_char or from an unsettable code point.
std::string utf8(char32_t c) {
  char buf[U8_MAX_LENGTH];
  std::size_t n = 0;
  U8_APPEND_UNSAFE(buf, n, static_cast<UChar32>(c));
  return std::string(buf, n);
}

// Adds one warning for each nonzero count. *scan.first is safe to read whenever unsettable > 0,
// because count_unsettable sets first on the same step it first increments the count. With one
// U+4E2D in the text, the message reads "1 character(s) ... the first U+4E2D (中)".
std::vector<std::string> first_warnings(const Scan& scan) {
  std::vector<std::string> out;
  if (scan.unsettable > 0) {
    char code[16];
    std::snprintf(code, sizeof code, "%04X", static_cast<unsigned>(*scan.first));
    out.push_back(
        std::to_string(scan.unsettable) + " character(s) outside what pdfTeX can set, the first U+" + code + " (" +
        utf8(*scan.first) +
        "); compile with xelatex or lualatex, with a face that covers that script \u2014 pdflatex stops with an "
        "error on them");
  }
  if (scan.rtl > 0) {
    out.push_back(std::to_string(scan.rtl) +
                  " right-to-left paragraph(s) are marked with \\kestleRTL but not reordered; LaTeX has no direction "
                  "support in the kernel, so redefine that macro after loading bidi or polyglossia to set them");
  }
  if (scan.deep > 0) {
    out.push_back(std::to_string(scan.deep) +
                  " list item(s) nest deeper than 4 levels and were folded onto the 4th; LaTeX's itemize and enumerate "
                  "nest no deeper and a fifth would not compile");
  }
  if (scan.described > 0) {
    out.push_back(std::to_string(scan.described) +
                  " figure description(s) are written into the source as comments and do not reach the PDF; LaTeX has "
                  "no dependency-free alt text, and a reader who cannot see those images will be told nothing about "
                  "them");
  }
  return out;
}

// Bullet glyphs without a marker_command drawing, and non-bullet numbering formats, are each
// collected once from the level markers and from the paragraph looks. A marker whose format is
// "bullet" but which yields no glyph adds to neither list.
std::vector<std::string> presentation_warnings(const presentation::LatexSettings& s, const FaceMacros& faces) {
  std::vector<std::string> out = presentation::unplaced_warnings(s.looks);
  std::vector<std::string> undrawable, numbering;
  auto visit = [&](const presentation::Marker& m) {
    if (const auto glyph = util::is_bullet_format(m)) {
      if (!marker_command(*glyph) && !util::list_contains(undrawable, *glyph)) undrawable.emplace_back(*glyph);
    } else if (m.format != "bullet" && !util::list_contains(numbering, m.format)) {
      numbering.push_back(m.format);
    }
  };
  for (const auto& [level, m] : s.looks.markers) visit(m);
  for (const auto& [para, look] : s.looks.looks) {
    if (look.marker) visit(*look.marker);
  }
  if (!undrawable.empty()) {
    const bool one = undrawable.size() == 1;
    std::string glyphs;
    for (const std::string& g : undrawable) glyphs += (glyphs.empty() ? "" : " ") + g;
    out.push_back("the list marker" + std::string(one ? "" : "s") + " " + glyphs + " " + (one ? "has" : "have") +
                  " no LaTeX drawing that needs nothing loaded, so " + (one ? "those" : "these") +
                  " items keep the class's own bullet");
  }
  // "decimal" is erased after collection, so a document whose lists are numbered only in decimal
  // gets no numbering warning.
  std::erase(numbering, "decimal");
  if (!numbering.empty()) {
    std::string formats;
    for (const std::string& f : numbering) formats += (formats.empty() ? "" : ", ") + f;
    out.push_back("this document numbers some lists as " + formats +
                  " and LaTeX numbers by the class's own convention; changing that means redefining \\labelenumi, "
                  "which a receiving journal's class would then have to agree with, so the numbering is left to it");
  }
  // This warning needs both conditions: the document is set ragged and at least one look is
  // justified.
  if (!s.justify && std::any_of(s.looks.looks.begin(), s.looks.looks.end(),
                                [](const auto& l) { return l.second.align == presentation::Align::Justify; })) {
    out.push_back(
        "a paragraph is justified in the source and this document is set ragged; justifying one paragraph "
        "inside a ragged document needs the ragged2e package, which is not loaded here");
  }
  if (!faces.empty()) {
    out.push_back(
        "passages set in their own typeface are applied under xelatex and lualatex only \u2014 pdfTeX cannot "
        "load a system font, and under it those passages print in the body face");
  }
  if (auto w = presentation::face_passage_warning(s.looks)) out.push_back(std::move(*w));
  return out;
}

// The nearest standard size; a tie goes to the smaller.
int class_size(double size) {
  int best = 10;
  for (int c : {11, 12}) {
    if (std::fabs(size - c) < std::fabs(size - best)) best = c;
  }
  return best;
}

// std::to_chars with no precision writes the shortest text that reads back to the same double.
// This text is used only in the rounding comment of the preamble.
std::string shortest(double v) {
  char buf[64];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, end);
}

// Under pdfTeX the preamble only writes comments about the requested fonts. It defines each face
// macro as empty, so the body's face commands still compile and print in the body face. Under
// XeLaTeX or LuaLaTeX, fontspec sets the main font and one \newfontfamily per face. A page size
// from the looks overrides the named paper.
std::string preamble(const presentation::LatexSettings& s, const FaceMacros& faces) {
  std::string out =
      "% Generated by Kestle from canonical text. This file is a render artifact:\n"
      "% it is rewritten on every export, it is never stored, and it is never hashed.\n"
      "%\n"
      "% Every package below is in a base TeX Live or MiKTeX install.\n";
  const int size = class_size(s.size_pt);
  // The rounding note is written only when the size moves by more than 0.01. For example, 10.5pt
  // becomes 10pt and gets the note.
  if (std::fabs(s.size_pt - size) > 0.01) {
    out += "% Body size " + shortest(s.size_pt) + "pt rounded to " + std::to_string(size) +
           "pt: the standard classes offer 10, 11 and 12.\n";
  }
  out += "\\documentclass[" + std::to_string(size) + "pt," + s.paper + "]{" + s.document_class + "}\n";
  out +=
      "\\usepackage{iftex}\n\\ifPDFTeX\n  \\usepackage[T1]{fontenc}\n  \\usepackage[utf8]{inputenc}\n"
      "  \\usepackage{lmodern}\n";
  const std::optional<std::string> main_font = s.main_font ? std::optional(font_name(*s.main_font)) : std::nullopt;
  if (main_font) {
    out += "  % \"" + *main_font +
           "\" was asked for and is NOT applied here: pdfTeX cannot load a\n"
           "  % system font. Compile with xelatex or lualatex to get it.\n";
  }
  for (const auto& [face, macro] : faces) {
    out += "  % \"" + font_name(face) +
           "\" was applied to a passage and is NOT set here: pdfTeX cannot\n"
           "  % load a system font. Compile with xelatex or lualatex to get it.\n"
           "  \\providecommand{" +
           macro + "}{}\n";
  }
  out += "\\else\n  \\usepackage{fontspec}\n";
  if (main_font) out += "  \\setmainfont{" + *main_font + "}\n";
  for (const auto& [face, macro] : faces) out += "  \\newfontfamily" + macro + "{" + font_name(face) + "}\n";
  out += "\\fi\n\\usepackage[normalem]{ulem}\n\\usepackage{graphicx}\n";
  const std::string paper = s.looks.page ? "paperwidth=" + format_number(s.looks.page->width_pt) +
                                               "pt,paperheight=" + format_number(s.looks.page->height_pt) + "pt"
                                         : s.paper;
  out += "\\usepackage[" + paper + ",margin=" + format_number(s.margin_in) + "in]{geometry}\n";
  out += "\\linespread{" + format_number(s.line_spacing) + "}\n\\setlength{\\parindent}{" +
         format_number(s.first_line_indent_pt) + "pt}\n";
  if (s.indent_after_heading) {
    // Making \@afterindentfalse do what \@afterindenttrue does stops section commands from
    // suppressing the indent of the paragraph that follows them.
    out += "\\makeatletter\n\\let\\@afterindentfalse\\@afterindenttrue\n\\@afterindenttrue\n\\makeatother\n";
  }
  out +=
      "\\makeatletter\n"
      "\\def\\kestleimagewidth{\\ifdim\\Gin@nat@width>\\linewidth\\linewidth\\else\\Gin@nat@width\\fi}\n"
      "\\def\\kestleimageheight{\\ifdim\\Gin@nat@height>\\textheight\\textheight\\else\\Gin@nat@height\\fi}\n"
      "\\makeatother\n"
      "\\setkeys{Gin}{width=\\kestleimagewidth,height=\\kestleimageheight,keepaspectratio}\n"
      "% A sixth heading level, which no standard class defines.\n"
      "\\providecommand{\\subsubparagraph}[1]{\\par\\smallskip\\noindent\\textbf{\\itshape "
      "#1}\\par\\nobreak\\smallskip}\n"
      "% Right-to-left passages are marked with this. It does nothing by default:\n"
      "% setting them needs a bidi-capable engine and package plus a face covering\n"
      "% the script, and emitting that here would produce a file most installations\n"
      "% cannot compile. To typeset them, load one and redefine it:\n"
      "%   \\usepackage{bidi}  \\renewcommand{\\kestleRTL}[1]{\\RLE{#1}}\n"
      "\\providecommand{\\kestleRTL}[1]{#1}\n";
  if (s.chapter_page_break) {
    // Every \section is redefined to call \clearpage first, so this page break is added by the
    // template and not typed in the text.
    out +=
        "% Chapters start a page. A template rule, stated once, and never a break\n% the author typed.\n"
        "\\let\\kestleoldsection\\section\n\\renewcommand{\\section}{\\clearpage\\kestleoldsection}\n";
  }
  if (s.title) out += "\\title{" + escape(*s.title, false, true) + "}\n";
  out += "\\begin{document}\n";
  if (!s.justify) out += "\\raggedright\n";
  out += "\n";
  return out;
}

}  // namespace

// Examples: 1.5 gives "1.5000" and then "1.5"; 12.0 gives "12"; -0.00001 gives "-0.0000", then
// "-0", then "0". The check for a point keeps text without one, such as "inf", whole.
std::string format_number(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.4f", v);
  std::string out = buf;
  if (out.find('.') != std::string::npos) {
    while (out.back() == '0') out.pop_back();
    if (out.back() == '.') out.pop_back();
  }
  if (out == "-0") out = "0";
  return out;
}

// first keeps its value across calls, so over a whole scan it holds the earliest unsettable
// character. Progress depends on next_char returning an index past i.
void count_unsettable(std::string_view text, std::uint64_t& count, std::optional<char32_t>& first) {
  for (std::size_t i = 0; i < text.size();) {
    const auto [c, next] = canonical::detail::next_char(text, i);
    i = next;
    if (settable(c)) continue;
    ++count;
    if (!first) first = c;
  }
}

// one_line first turns line breaks into blanks. Control bytes and the TeX special characters are
// then dropped, while bytes from 0x80 up are kept, so UTF-8 names survive. For example, "Foo{Bar}"
// becomes "FooBar".
std::string font_name(std::string_view text) {
  std::string out;
  for (char c : one_line(text)) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) continue;
    if (std::string_view("\\{}%#$&^~").find(c) != std::string_view::npos) continue;
    out += c;
  }
  return out;
}

// Faces get their numbers in the order looks.looks is iterated, and only faces that cover a whole
// paragraph count. The macro names use letters only, because a TeX control word cannot contain
// digits. From the 27th face on, the letter is doubled: n = 26 gives \kestleFaceAA and n = 27
// gives \kestleFaceBB.
FaceMacros face_macros(const presentation::PlacedSheet& looks) {
  FaceMacros out;
  for (const auto& [para, look] : looks.looks) {
    if (!look.face || !look.face->whole || out.contains(look.face->name)) continue;
    const std::size_t n = out.size();
    const std::string letter(1, static_cast<char>('A' + n % 26));
    out.emplace(look.face->name, "\\kestleFace" + letter + (n >= 26 ? letter : ""));
  }
  return out;
}

LatexReport export_latex(const fs::path& project, std::string_view text, const presentation::LatexSettings& s,
                         const fs::path& out) {
  // With no parent directory in the output path, pictures go into "./media". Only an explicit
  // parent directory is created up front; a failure to create it throws.
  const fs::path folder = out.has_parent_path() ? out.parent_path() : fs::path(".");
  if (out.has_parent_path()) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) throw Error::from(ec);
  }
  LatexReport report;
  report.path = out;
  const Scan scan = scan_text(text);
  report.warnings = first_warnings(scan);
  const FaceMacros faces = face_macros(s.looks);
  for (std::string& w : presentation_warnings(s, faces)) report.warnings.push_back(std::move(w));

  ImageTable images;
  const store::Store st{project};
  for (const inline_marks::Figure& f : inline_marks::figures_in(text)) {
    ++report.figures;
    // report.figures counts every reference. A digest that is already in the table or already
    // listed as missing is not fetched again.
    if (images.contains(f.hash) || util::list_contains(report.missing_images, f.hash)) continue;
    std::string bytes;
    try {
      bytes = store::get(st, f.hash);
    } catch (const Error&) {
      report.missing_images.push_back(f.hash);
      continue;
    }
    std::string ext, reason;
    const std::string mime = util::image_mime_type(bytes);
    // PDF is recognised by its leading "%PDF" before the MIME sniff runs. Only PDF, PNG and JPEG
    // are written. Every other type gets a NotWritten reason, and write_body sets a placeholder
    // for it.
    if (bytes.starts_with("%PDF")) {
      ext = "pdf";
    } else if (mime == "image/png") {
      ext = "png";
    } else if (mime == "image/jpeg") {
      ext = "jpg";
    } else if (mime == "image/gif") {
      reason = "it is a GIF, which no TeX engine can include";
    } else if (mime == "image/webp") {
      reason = "it is a WebP, which no TeX engine can include";
    } else if (mime == "image/svg+xml") {
      reason = "it is an SVG, which no TeX engine can include";
    } else {
      reason = "its bytes are " + mime + ", which is not an image LaTeX reads";
    }
    if (!ext.empty()) {
      std::error_code ec;
      fs::create_directories(folder / "media", ec);
      if (ec) throw Error::from(ec);
      util::write_file(folder / "media" / (f.hash + "." + ext), bytes);
      images.emplace(f.hash, Written{"media/" + f.hash});
    } else {
      images.emplace(f.hash, NotWritten{reason});
      // The warning names only the first 12 characters of the digest.
      report.warnings.push_back("figure " + f.hash.substr(0, 12) + " was not written: " + reason +
                                ". A visible placeholder was set in its place \u2014 convert it to PNG, JPEG or PDF");
    }
  }
  // Digests are added in order of first reference, then sorted here so the report lists them in
  // ascending order.
  std::sort(report.missing_images.begin(), report.missing_images.end());

  std::string source = preamble(s, faces) + write_body(text, s, images, faces) + "\\end{document}\n";
  util::write_durably(out, source);
  report.bytes = source.size();
  // Counts the lines of the text, leaving out lines that are exactly "\f"; empty lines are
  // counted. "a\n\f\nb" gives 2, and "a\n" gives 2 because of its empty last line. An empty text
  // leaves blocks at 0.
  if (!text.empty()) {
    std::uint64_t pieces = 0;
    for (std::size_t start = 0;;) {
      const std::size_t end = text.find('\n', start);
      if (text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start) != "\f") ++pieces;
      if (end == std::string_view::npos) break;
      start = end + 1;
    }
    report.blocks = pieces;
  }
  return report;
}

}  // namespace kestle::latex
