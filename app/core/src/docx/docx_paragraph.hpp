#pragma once
// Paragraph conversion: one WordprocessingML paragraph element into paragraph records in the inline
// markup (emphasis from the run formatting, escapes, tabs and breaks, figures for embedded pictures,
// citations for Word citation fields) with the properties an import keeps: style, list item and marker,
// alignment, typeface. A page break before the paragraph becomes a record of its own.
//
// On the way it notes, for the reader's comments, which comment marks each record carries and the text
// a comment's range covers when that range lies inside one paragraph. It never fails: malformed XML
// gives whatever the patterns find.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "docx/docx_patterns.hpp"
#include "docx/docx_setup.hpp"
#include "model/canonical.hpp"
#include "model/presentation.hpp"

namespace kestle::docx {

// One paragraph record.
struct DocxParagraph {
  std::string text;                            // the paragraph in the inline markup
  std::optional<std::string> style;            // w:pStyle as written
  std::optional<canonical::Item> item;         // a list item: ordered, depth (w:ilvl)
  std::optional<presentation::Marker> marker;  // the list level's format and text, when defined
  std::optional<std::string> face;             // a typeface of its runs other than the body font
  bool whole = false;                          // every run with text is set in `face`
  std::optional<std::uint8_t> space_after;     // set on headings when the part is finished
  std::optional<bool> front;                   // never set by the reader
  std::optional<presentation::Align> align;

  bool operator==(const DocxParagraph&) const = default;
};

// What every paragraph of one body is converted with; the last two members are filled as it goes.
struct BodyContext {
  const DocxPatterns& patterns;
  const std::map<std::string, std::string, std::less<>>& relationships;  // relationship id to media path
  const std::map<std::string, std::string, std::less<>>& media;          // media path to digest
  const NumberingMap& numbering;
  const std::optional<std::string>& body_font;
  std::map<std::string, std::string, std::less<>>& quotes;  // comment id to the text its range covers
  std::vector<std::vector<std::string>>& references;        // comment ids, one list per record given
};

// The records of one paragraph element: a page-break record ("\f") first when the paragraph asks for a
// page break before it, then the paragraph's own. Appends one list to `references` per record (the
// page-break record's is empty) and enters quotes of comment ranges that start and end inside the
// paragraph; a blank quote leaves an earlier one for that id in place.
std::vector<DocxParagraph> body_to_text(BodyContext& context, std::string_view paragraph);

}  // namespace kestle::docx
