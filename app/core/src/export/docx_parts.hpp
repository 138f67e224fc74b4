#pragma once
// The parts of a DOCX package that carry no body text: the style sheet, the list definitions, the
// notes part and its relationships, the running heads with their page fields, and the warnings
// for looks the package cannot carry. Each builds one part's text in memory and cannot fail.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "export/docx_body.hpp"
#include "export/settings.hpp"

namespace kestle::docx_out {

// Body size and spacing from the settings; headings 1.6 to 1.0 times the body size, the caption
// 0.9, footnote text 0.85 (its two styles only when the document has notes).
std::string styles_xml(const presentation::DocxSettings& s, bool has_footnotes);

// The built-in bullet (abstract 0) and numbered (abstract 1) lists, then one abstract numbering
// per marker of the table (id − 1), nine levels each: a bullet with its own glyph shows it on
// every level; any other marker's pattern (default "%1.") has "%1" made the level's own number.
std::string numbering_xml(const Numbering& numbering);

// The separator notes, then body k as the note with id k.
std::string footnotes_xml(std::span<const std::string> bodies);
// Every image relationship of the document again, so a picture inside a note resolves.
std::string footnote_rels(std::span<const std::pair<std::string, std::string>> rels);

// "word/header1.xml" (tag "hdr") or "word/footer1.xml" ("ftr"): one paragraph with tab stops at
// half the text width (centre) and the text width (right), in the body face and size.
std::string header_footer_xml(std::string_view tag, const running::Line& line, const presentation::DocxSettings& s,
                              std::int32_t text_width);

// The runs of one running-head text: "{page}" and "{pages}" become PAGE and NUMPAGES fields; any
// other brace text, an unclosed "{" included, stays literal.
std::string page_field(std::string_view text);

// The looks' unplaced warnings, then one warning for faces set on passages only.
std::vector<std::string> look_warnings(const presentation::DocxSettings& s);

}  // namespace kestle::docx_out
