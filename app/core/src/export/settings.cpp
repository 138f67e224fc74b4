/*
 * Builds each export format's starting settings: fixed defaults first, then the values a
 * document's PageSetup overrides when one is given. The three formats take different fields from
 * the set-up. LaTeX takes only line spacing, first-line indent and indent-after-heading, while
 * DOCX and Typst also take space after and heading spacing. The look helpers answer questions
 * about a PlacedSheet: which marker a list paragraph uses, and which faces cover only a passage.
 */
#include "export/settings.hpp"

#include <algorithm>
#include <cmath>

namespace kestle::presentation {
namespace {

// Raised to 0.1 in 32 bits before widening, so the record holds 0.10000000149011612.
double spacing_of(float v) {
  // The NaN case is needed because std::max(NaN, 0.1f) returns its first argument, NaN, since
  // every comparison with NaN is false.
  if (std::isnan(v)) return static_cast<double>(0.1f);
  return static_cast<double>(std::max(v, 0.1f));
}

std::optional<double> widened(const std::optional<float>& v) {
  // An unset value stays unset, so the exporter can tell "not given" apart from zero.
  if (!v) return std::nullopt;
  return static_cast<double>(*v);
}

}  // namespace

DocxSettings docx_defaults(std::optional<std::string> title, const std::optional<PageSetup>& setup) {
  DocxSettings s;
  s.font = "Times New Roman";
  s.lang = "en-US";
  s.size_pt = 12.0;
  s.line_spacing = 1.0;
  s.chapter_page_break = true;
  // 12240 by 15840 twips is 8.5 by 11 inches, and 1440 twips is a one-inch margin.
  s.page_width_twips = 12240;
  s.page_height_twips = 15840;
  s.margin_twips = 1440;
  s.title = std::move(title);
  if (setup) {
    s.line_spacing = spacing_of(setup->line_spacing);
    s.first_line_indent_pt = setup->first_line_indent_pt;
    s.space_after_pt = setup->space_after_pt;
    s.indent_after_heading = setup->indent_after_heading;
    s.heading_before_pt = widened(setup->heading_before_pt);
    s.heading_after_pt = widened(setup->heading_after_pt);
  }
  return s;
}

LatexSettings latex_defaults(std::optional<std::string> title, const std::optional<PageSetup>& setup) {
  LatexSettings s;
  s.document_class = "article";
  s.paper = "letterpaper";
  s.scene_break = "\\begin{center}*\\quad*\\quad*\\end{center}";
  s.title = std::move(title);
  s.margin_in = 1.0;
  s.size_pt = 12.0;
  s.line_spacing = 1.0;
  s.first_line_indent_pt = 18.0;
  s.justify = true;
  s.chapter_page_break = true;
  s.dashes = true;
  if (setup) {
    s.line_spacing = spacing_of(setup->line_spacing);
    s.first_line_indent_pt = setup->first_line_indent_pt;
    s.indent_after_heading = setup->indent_after_heading;
  }
  return s;
}

TypstSettings typst_defaults(std::optional<std::string> title, const std::optional<PageSetup>& setup) {
  TypstSettings s;
  s.paper = "us-letter";
  s.fonts = {"New Computer Modern", "Solitreo"};
  s.scene_break = "#v(1em, weak: true)\n#align(center)[\\*#h(0.9em)\\*#h(0.9em)\\*]\n#v(1em, weak: true)";
  s.lang = "en";
  s.title = std::move(title);
  s.page_numbering = "1";
  s.margin_in = 1.0;
  s.size_pt = 12.0;
  s.line_spacing = 1.0;
  s.first_line_indent_pt = 18.0;
  s.justify = true;
  s.dashes = true;
  s.chapter_page_break = true;
  if (setup) {
    // Typst's space after becomes set whenever there is a set-up, even when it is 0.
    s.space_after_pt = static_cast<double>(setup->space_after_pt);
    s.heading_before_pt = widened(setup->heading_before_pt);
    s.heading_after_pt = widened(setup->heading_after_pt);
    s.line_spacing = spacing_of(setup->line_spacing);
    s.first_line_indent_pt = setup->first_line_indent_pt;
    s.indent_after_heading = setup->indent_after_heading;
  }
  return s;
}

const Marker* look_for(const PlacedSheet& sheet, std::uint64_t para, std::uint64_t level) {
  auto look = sheet.looks.find(para);
  // A paragraph's own marker wins over the document's marker for its level.
  if (look != sheet.looks.end() && look->second.marker) return &*look->second.marker;
  auto marker = sheet.markers.find(level);
  return marker == sheet.markers.end() ? nullptr : &marker->second;
}

std::vector<std::pair<std::uint64_t, std::string_view>> face_passages(const PlacedSheet& sheet) {
  std::vector<std::pair<std::uint64_t, std::string_view>> out;
  for (const auto& [para, look] : sheet.looks) {
    if (look.face && !look.face->whole) out.emplace_back(para, look.face->name);
  }
  return out;
}

std::optional<std::string> face_passage_warning(const PlacedSheet& sheet) {
  const auto passages = face_passages(sheet);
  if (passages.empty()) return std::nullopt;
  const std::size_t n = passages.size();
  // Example: one passage gives "1 paragraph carries …", and three give "3 paragraphs carry …".
  // Only the first passage's face is named.
  return std::to_string(n) + " paragraph" + (n == 1 ? "" : "s") + " carr" + (n == 1 ? "ies" : "y") + " a typeface (" +
         std::string(passages.front().second) +
         ") over only part of its text; that is a range and this export sets faces per paragraph, so those passages "
         "are set in the body face";
}

}  // namespace kestle::presentation

namespace kestle::util {

std::optional<std::string_view> is_bullet_format(const presentation::Marker& marker) {
  // A bullet with no text, or with empty text, gives none, like any other format.
  if (marker.format != "bullet" || !marker.text || marker.text->empty()) return std::nullopt;
  return *marker.text;
}

}  // namespace kestle::util
