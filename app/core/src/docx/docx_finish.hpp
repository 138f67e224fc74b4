#pragma once
// Finishing the parts of a DOCX body: each part's paragraph records become canonical text, a kind that
// tells prose from outlines and notes, and a presentation sheet carrying the Word file's paragraph looks
// (alignment, list markers, typefaces, space after headings) and page. Two manuscript conventions are
// applied on the way: a scene-break line is centred, and blank paragraphs typed after a heading become
// space after that heading. Nothing here fails.
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "docx/docx_paragraph.hpp"
#include "model/presentation.hpp"

namespace kestle::docx {

enum class PartKind { Prose, Outline, Notes, Unsure, Empty };

// "prose", "outline", "notes", "unsure" or "empty".
std::string_view kind_name(PartKind kind);

// One part of the body as callers get it.
struct DocxPart {
  std::string kind;                 // kind_name of its PartKind
  std::string text;                 // canonical text
  std::optional<std::string> name;  // the title that opened it; none before the first title ("(main)")

  bool operator==(const DocxPart&) const = default;
};

// A part as the reader cuts it: its name, if any, and its records in order.
using RawPart = std::pair<std::optional<std::string>, std::vector<DocxParagraph>>;

// The sheet key of the part without a name.
inline constexpr std::string_view kMainPart = "(main)";

// The parts finished in order. A sheet is entered for a part (under its name or "(main)", a later part
// of the same name replacing) when the document has a page or the part has list markers or looks.
std::vector<DocxPart> finish_parts(std::vector<RawPart> parts, const std::optional<presentation::Page>& page,
                                   std::map<std::string, presentation::Sheet>& sheets);

// Empty when no record has text; else by the shares of list items, headings and opening quotes and the
// words per paragraph, in that order of rules.
PartKind classify_part(const std::vector<DocxParagraph>& records);

// 0 for no heading; "Heading" is 1, "HeadingN" min(N, 6); a rest that does not read as a number is 1.
std::size_t heading_level(const std::optional<std::string>& style);

// The marker counted most at one depth; on equal counts the first in marker order (format, then text
// with none first).
presentation::Marker pick_marker(const std::vector<std::pair<presentation::Marker, std::uint64_t>>& counts);

}  // namespace kestle::docx
