#pragma once
// What a Word file holds beside its body: the comments of "word/comments.xml", each placed on the
// paragraph that carries its reference mark so that an import can anchor it, and the Word bibliography
// (the custom XML item where Word keeps the document's sources), handed on as text.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/zip_reader.hpp"
#include "docx/docx_patterns.hpp"

namespace kestle::docx {

struct WordComment {
  std::string id;                     // digits as written; empty when the element has none
  std::string author;                 // as written, references not decoded; empty when absent
  std::string text;                   // text runs joined by single spaces, decoded, trimmed
  std::optional<std::string> part;    // the part current at its mark; none for the unnamed part or no mark
  std::optional<std::uint64_t> para;  // records that part held at its mark (the paragraph's index)
  std::optional<std::string> anchor;  // the address of the marked paragraph; none when blank or no mark
  std::optional<std::string> quote;   // the text its range covers inside that paragraph

  bool operator==(const WordComment&) const = default;
};

// Where a comment's reference mark was met while the body was cut into parts.
struct CommentAnchor {
  std::optional<std::string> part;  // none: the unnamed part
  std::uint64_t count = 0;          // records the part held before the marked record
  std::string text;                 // the marked record's text
};

using AnchorMap = std::map<std::string, CommentAnchor, std::less<>>;
using QuoteMap = std::map<std::string, std::string, std::less<>>;

// The comments of a comments part in file order, unplaced; equal ids are all kept.
std::vector<WordComment> read_comments(std::string_view comments, const DocxPatterns& patterns);

// Places each comment whose id has an anchor; the others keep all four place fields empty.
void place_comments(std::vector<WordComment>& comments, const AnchorMap& anchors, const QuoteMap& quotes);

// The position after `from` of the next entry that is a custom XML item ("customXml/item…xml", at least
// 14 bytes, no "Props" anywhere), in directory order; none when there is no more.
std::optional<std::size_t> next_custom_xml_item(const std::vector<zip::Entry>& entries, std::size_t from);

// The first custom XML item, in directory order, that reads as UTF-8 text and holds "2006/bibliography"
// and "Source>"; items that cannot be read are passed over. The text is returned unchanged.
std::optional<std::string> find_bibliography(const zip::Reader& archive, const std::vector<zip::Entry>& entries);

}  // namespace kestle::docx
