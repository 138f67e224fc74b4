#pragma once
// The CSL processor: the eight built-in styles, embedded unchanged from Debian's CSL packages, render
// citations and bibliographies of the source model.
//
// Locales: en-US, then the style's default locale (en-GB for Harvard and MHRA), then the style's own
// locale blocks; no other is ever requested. The processor is total: no entry of the source model
// makes it throw (no date, thousands of authors, empty names, year 0); what it cannot render is left out.
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "sources/sources.hpp"

namespace kestle::csl {

// ---- Items: the CSL variables of one entry ----

struct Name {
  std::string family, given, non_dropping_particle, suffix, literal;
  bool operator==(const Name&) const = default;
};

struct DateValue {
  int year = 0;
  int month = 0;  // 0: none
  int day = 0;    // 0: none
  bool circa = false;
  bool operator==(const DateValue&) const = default;
};

struct Item {
  std::string id;
  std::string type;                                // CSL type ("book", "article-journal", ...)
  std::map<std::string, std::string> vars;         // text and number variables; formattable texts keep their braces
  std::map<std::string, std::vector<Name>> names;  // author, editor, translator, container-author, ...
  std::map<std::string, DateValue> dates;          // issued, accessed
  bool et_al = false;                              // the author list ended in "and others"
};

// The one mapping of the source model to CSL variables (kinds and parents to types and container
// fields; DOI, ISBN, ISSN); "~" dates are uncertain.
Item item_from_entry(std::string_view key, const sources::SourceEntry& entry);

// The item as CSL-JSON, braced parts as <span class="nocase"> (what another processor reads).
nlohmann::json item_to_json(const Item& item);

// ---- Styles ----

struct Style;

// The built-in ids: "chicago-author-date", "chicago-notes", "apa", "mla", "harvard-cite-them-right",
// "modern-humanities-research-association", "ieee", "vancouver".
const std::vector<std::string_view>& style_ids();

// A built-in style by id, parsed once; none for an unknown id.
const Style* find_style(std::string_view id);
bool is_note_style(const Style& style);

// ---- Rendering ----

// A piece of formatted output; links keep their address.
struct Run {
  std::string text;
  bool italic = false;
  bool bold = false;
  std::string link;
  bool operator==(const Run&) const = default;
};
using Rich = std::vector<Run>;

struct Locator {
  std::string label;  // "page", "chapter", "section", "paragraph", "line", "volume"
  std::string value;
};

// One citation request: one item, an optional locator.
struct Cite {
  const Item* item = nullptr;
  std::optional<Locator> locator;
};

struct Rendered {
  std::vector<Rich> citations;                             // one per request, in order
  std::vector<std::pair<std::string, Rich>> bibliography;  // item id and its entry, in the style's order
  bool has_bibliography = false;
};

// Renders every request together (positions, disambiguation, numbering across the whole list) and the
// bibliography of the cited items.
Rendered render(const Style& style, std::span<const Cite> cites);

// The runs' texts joined.
std::string plain(const Rich& rich);

}  // namespace kestle::csl
