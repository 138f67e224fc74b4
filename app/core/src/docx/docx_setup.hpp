#pragma once
// The formatting a DOCX reader takes from a document rather than its words: list numbering definitions,
// the typeface the text is mostly set in, the page size, and the paragraph set-up the document's own
// paragraphs use most (first-line indent, line spacing, space after, spacing around headings).
//
// Every step works on the XML text with the reader's patterns and never fails: what cannot be read is
// left out. Lengths arrive in twips; points are twips / 20, a line factor is the line value / 240.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "docx/docx_patterns.hpp"
#include "model/presentation.hpp"

namespace kestle::docx {

// One level of a list definition.
struct NumberingLevel {
  std::uint64_t level = 0;            // the level's w:ilvl; 0 when it does not read
  std::string format = "bullet";      // w:numFmt, "bullet" when the level names none
  std::optional<std::string> marker;  // w:lvlText decoded; none when absent or empty

  bool operator==(const NumberingLevel&) const = default;
};

// Numbering id, compared as text ("01" is not "1"), to its levels in file order.
using NumberingMap = std::map<std::string, std::vector<NumberingLevel>, std::less<>>;

// The numbering instances of "word/numbering.xml" with the levels of the abstract definitions they name;
// an instance naming no known definition is left out, level overrides are not read.
NumberingMap read_numbering(std::string_view numbering, const DocxPatterns& patterns);

// The ASCII font of the style sheet's document defaults.
std::optional<std::string> default_font(std::string_view styles, const DocxPatterns& patterns);

// The font most runs with text are set in (a run without its own font counts for the default font); a
// tie goes to the name first in byte order. None when no run counts.
std::optional<std::string> body_font(std::string_view document, const DocxPatterns& patterns,
                                     const std::optional<std::string>& default_font);

// The page of the first section that gives a page size; `varies` when any later size tag differs from
// it as text. None without a size tag or when its width or height does not read.
std::optional<presentation::Page> page_setup(const DocxPatterns& patterns, std::string_view document);

// The attribute w:{letter}="..." of a tag read as a 32-bit number of twips, in points. None when it is
// missing, does not read, or is not finite ("1e40", "inf"): a page of infinite size could not be stored.
std::optional<float> size_attribute(std::string_view tag, char letter);

// The set-up the document's paragraphs use most: each value is the mode of what the body paragraphs
// with text use (their own value, else the document default), a tie going to the greater value; spacing
// around headings from the headings with text. Whether the text is indented after a heading is decided
// by the first body paragraph with text that follows one. None when no body paragraph has text.
std::optional<presentation::PageSetup> paragraph_setup(const DocxPatterns& patterns, std::string_view document,
                                                       std::string_view styles);

// Group 1 of the pattern's first match as a signed 64-bit integer: an optional "+" or "-", then ASCII
// digits, within range. None otherwise.
std::optional<std::int64_t> capture_integer(std::string_view text, const regex::Pattern& pattern);

// A signed 64-bit decimal with an optional sign; none for anything else (other digits, out of range).
std::optional<std::int64_t> read_i64(std::string_view text);
// An unsigned 64-bit decimal with an optional "+"; none for anything else.
std::optional<std::uint64_t> read_u64(std::string_view text);

}  // namespace kestle::docx
