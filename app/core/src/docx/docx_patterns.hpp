#pragma once
// The fixed set of regular expressions with which the DOCX reader takes WordprocessingML apart. The reader
// uses no XML parser: what these patterns find is what it reads, so their texts are part of the format's
// reading and must not be "improved" one by one.
//
// A set is compiled afresh for every read and handed by reference to each step of it; reads of
// different files share nothing.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/regex.hpp"

namespace kestle::docx {

struct DocxPatterns {
  DocxPatterns();

  regex::Pattern drawing;      // a whole w:drawing element
  regex::Pattern embed;        // 1: relationship id of an embedded picture
  regex::Pattern alt_text;     // 1: a picture's description
  regex::Pattern media_rel;    // 1: relationship id, 2: media path under "media/"
  regex::Pattern run;          // a whole simple field or run
  regex::Pattern field_instr;  // 1: a simple field's instruction
  regex::Pattern citation;     // 1: the source tag of a CITATION instruction
  regex::Pattern page_switch;  // 1: quoted page, 2: bare page
  regex::Pattern italic;
  regex::Pattern bold;
  regex::Pattern strike;
  regex::Pattern underline;  // an underline element, whatever its value
  regex::Pattern val;        // 1: a w:val value
  regex::Pattern paragraph;  // a whole paragraph, or an empty one written as one tag
  regex::Pattern style;      // 1: paragraph style id
  regex::Pattern props;      // a paragraph's property block
  regex::Pattern page_break_before;
  regex::Pattern space_before;  // 1: twips
  regex::Pattern first_line;    // 1: twips, may be negative
  regex::Pattern line;          // 1: line value (240 is single spacing)
  regex::Pattern space_after;   // 1: twips
  regex::Pattern text;          // 1: the content of a text element
  regex::Pattern has_numbering;
  regex::Pattern inline_items;     // text elements (1: content), tabs and breaks, in order
  regex::Pattern numbering_props;  // a paragraph's numbering block
  regex::Pattern level_ref;        // 1: list level of a paragraph
  regex::Pattern num_ref;          // 1: numbering id of a paragraph
  regex::Pattern abstract_num;     // 1: abstract id, 2: body
  regex::Pattern level;            // 1: level, 2: body
  regex::Pattern num_format;       // 1: numbering format
  regex::Pattern num;              // 1: numbering id, 2: body
  regex::Pattern abstract_ref;     // 1: abstract id a numbering instance uses
  regex::Pattern comment;          // a whole w:comment element
  regex::Pattern comment_id;       // 1: a comment's id
  regex::Pattern comment_ref;      // 1: id of a comment reference mark
  regex::Pattern range_start;      // 1: comment id
  regex::Pattern range_end;        // 1: comment id
  regex::Pattern author;           // 1: a comment's author, undecoded
  regex::Pattern justification;    // 1: alignment value
  regex::Pattern level_text;       // 1: a list level's marker text
  regex::Pattern ascii_font;       // 1: font name
  regex::Pattern section;          // a whole section properties element
  regex::Pattern page_size;        // a page size start tag
  regex::Pattern doc_defaults;     // the style sheet's document defaults
};

// Helpers over matches that several steps share.

// Group 1 of the pattern's first match; none when there is no match or group 1 took no part.
std::optional<std::string_view> first_group(const regex::Pattern& pattern, std::string_view text);

// Group 1 of every match, concatenated without separators.
std::string join_text_groups(const regex::Pattern& pattern, std::string_view text);

// The text of a run up to its first text element ("<w:t", which also begins "<w:tab"), where the run's
// formatting stands; the whole run when it has none.
std::string_view run_head(std::string_view run);

}  // namespace kestle::docx

namespace kestle::import {

// Group 1 of every match in order, the empty text when group 1 took no part.
std::vector<std::string_view> capture_text(const regex::Pattern& pattern, std::string_view text);

}  // namespace kestle::import
