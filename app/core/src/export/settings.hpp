#pragma once
// The settings record of one export per format, with the starting values of DOCX, LaTeX and Typst
// and the small look helpers every exporter shares.
//
// A record lives for one export: the request builds it from its format's defaults, puts the tab's
// placed looks (and for a selection the running heads, citations and typeset) into it, and the
// exporter only reads it. Units: points (1/72 in), twips (1/1440 in), inches.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "export/running.hpp"
#include "model/presentation.hpp"

namespace kestle::sources {
// The rendered citations of one export and the sources they refer to; built by the sources
// subsystem. Exporters hold it by pointer so they compile without it.
struct CitationState;
}  // namespace kestle::sources

namespace kestle::presentation {

using Citations = std::shared_ptr<const sources::CitationState>;

struct DocxSettings {
  std::string font;  // body face: style defaults, first face embedded, named to the coverage check
  std::string lang;
  double size_pt = 0;
  double line_spacing = 0;  // a multiple of single spacing
  double first_line_indent_pt = 0;
  double space_after_pt = 0;
  bool indent_after_heading = false;  // off: the paragraph after a heading starts flush
  bool chapter_page_break = false;    // level-1 headings start a page
  bool center_chapters = false;
  bool center_scene_marks = false;
  std::optional<double> heading_before_pt;
  std::optional<double> heading_after_pt;
  std::int64_t page_width_twips = 0;  // when `looks` has no page; the text width is taken from it
  std::int64_t page_height_twips = 0;
  std::int64_t margin_twips = 0;  // each of the four margins
  running::Line header;
  running::Line footer;
  bool omit_on_first = false;
  PlacedSheet looks;
  std::optional<std::string> title;
  std::optional<std::string> scene_break;  // written into each blank line of the text
  Citations citations;                     // none: the text's citations are not rendered
};

struct HtmlSettings {
  std::string scene_break;        // the mark shown for a scene break
  std::string font_family;        // a CSS font-family list
  std::string first_line_indent;  // a CSS length
  std::string max_width;          // a CSS length
  PlacedSheet looks;
  double line_height = 0;
  bool indent_after_heading = false;
  bool justify = false;
  bool chapter_page_break = false;
};

struct LatexSettings {
  std::string document_class;  // the record's `class`
  std::string paper;           // class option; geometry's paper when `looks` has no page
  std::string scene_break;     // LaTeX written for a scene break
  PlacedSheet looks;
  std::optional<std::string> title;
  std::optional<std::string> main_font;
  double margin_in = 0;
  double size_pt = 0;  // rounded for the class option
  double line_spacing = 0;
  double first_line_indent_pt = 0;
  bool indent_after_heading = false;
  bool justify = false;  // off sets the document ragged right
  bool chapter_page_break = false;
  bool dashes = false;  // double and triple hyphens become en and em dashes
};

// Vertical metrics of the first face, in em.
struct FaceMetrics {
  double top_edge = 0;
  double bottom_edge = 0;
  double line_gap = 0;

  bool operator==(const FaceMetrics&) const = default;
};

struct TypstSettings {
  std::optional<double> space_after_pt;
  std::optional<double> heading_before_pt;
  std::optional<double> heading_after_pt;
  std::optional<FaceMetrics> metrics;  // filled by the export itself
  std::string paper;                   // Typst paper name when the looks carry no page
  std::vector<std::string> fonts;      // fallback list, first face first
  running::Running running;
  std::string scene_break;  // Typst written for a scene break
  std::string lang;
  PlacedSheet looks;
  std::optional<std::string> title;
  std::optional<std::string> page_numbering;
  Citations citations;  // only the library and the style id are read
  double margin_in = 0;
  double size_pt = 0;
  double line_spacing = 0;
  double first_line_indent_pt = 0;
  bool indent_after_heading = false;
  bool justify = false;
  bool dashes = false;
  bool chapter_page_break = false;
  bool center_chapters = false;
  bool center_scene_marks = false;
};

// ---- Starting values ----
// Each takes the title (the exported tab's name) and the document's own set-up when the saved
// state has one; values taken from it are widened from 32 bits, line spacing first raised to at
// least 0.1 in 32 bits (not a number becomes 0.1). A set-up's indent of 0 is kept.

DocxSettings docx_defaults(std::optional<std::string> title, const std::optional<PageSetup>& setup);
LatexSettings latex_defaults(std::optional<std::string> title, const std::optional<PageSetup>& setup);
TypstSettings typst_defaults(std::optional<std::string> title, const std::optional<PageSetup>& setup);

// ---- Looks ----

// The marker of a list paragraph: its own look's marker, else the document's for the level,
// else none. Points into `sheet`.
const Marker* look_for(const PlacedSheet& sheet, std::uint64_t para, std::uint64_t level);

// The (paragraph index, face name) of every look whose face covers only a passage, in paragraph
// order; the names point into `sheet`.
std::vector<std::pair<std::uint64_t, std::string_view>> face_passages(const PlacedSheet& sheet);

// The warning every export that sets faces per paragraph gives for those passages: "{n} paragraph{s}
// carr{ies|y} a typeface ({the first one's}) over only part of its text; ..."; none without passages.
std::optional<std::string> face_passage_warning(const PlacedSheet& sheet);

}  // namespace kestle::presentation

namespace kestle::util {

// The marker's own glyph when it is a bullet that names one ("bullet" with a non-empty text);
// none for every other marker.
std::optional<std::string_view> is_bullet_format(const presentation::Marker& marker);

}  // namespace kestle::util
