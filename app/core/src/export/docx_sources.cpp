/*
 * Builds Word's bibliography part from the citation library. The library is turned into a tree and
 * then into JSON. library_sources_xml gathers the distinct keys cited in the text in first-cited
 * order and writes one b:Source for each key the library holds; keys it lacks are left out. Each
 * source reads its fields from the entry and falls back to the entry's parent for container data
 * such as title, volume, publisher and serial numbers. When no cited key is found, no part is
 * produced at all.
 */
#include "export/docx_sources.hpp"

#include <algorithm>

#include "export/docx_out.hpp"
#include "model/inline_marks.hpp"
#include "sources/citations.hpp"
#include "sources/source_tree.hpp"

namespace kestle::docx_out {
namespace {

using nlohmann::json;
using sources::tree::Node;

// At most 18 digits is below 10^18 and so within stoull's range, which means the conversion below
// cannot throw. Empty or longer digit runs stay text.
bool all_digits(std::string_view s) {
  if (s.empty() || s.size() > 18) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Only scalars flagged plain and made wholly of digits become numbers. In a mapping, a later
// duplicate key overwrites an earlier one.
json node_value(const Node& n) {
  switch (n.kind) {
    case Node::Kind::null:
      return nullptr;
    case Node::Kind::scalar:
      if (n.plain && all_digits(n.text)) return std::stoull(n.text);
      return n.text;
    case Node::Kind::sequence: {
      json a = json::array();
      for (const Node& item : n.items) a.push_back(node_value(item));
      return a;
    }
    case Node::Kind::mapping: {
      json o = json::object();
      for (const auto& [k, v] : n.members) o[k.text] = node_value(v);
      return o;
    }
  }
  // Reached only for a kind outside the four cases.
  return nullptr;
}

// Returns null for a null or non-object argument, so lookups can chain through an absent parent
// without checks.
const json* member(const json* o, std::string_view name) {
  if (o == nullptr || !o->is_object()) return nullptr;
  auto it = o->find(name);
  return it == o->end() ? nullptr : &*it;
}

// Absent and empty values write nothing, so no empty elements appear.
void push_element(std::string& out, std::string_view name, const std::optional<std::string>& text) {
  if (!text || text->empty()) return;
  out += "<b:" + std::string(name) + ">" + escape_xml(*text) + "</b:" + std::string(name) + ">";
}

// The Last element is always written, even when empty, as it is for ", Jane".
std::string person_xml(std::string_view name) {
  const auto [last, first] = split_names(name);
  std::string out = "<b:Person><b:Last>" + escape_xml(last) + "</b:Last>";
  if (!first.empty()) out += "<b:First>" + escape_xml(first) + "</b:First>";
  return out + "</b:Person>";
}

std::string role_xml(std::string_view role, const std::vector<std::string>& names) {
  if (names.empty()) return {};
  std::string out = "<b:" + std::string(role) + "><b:NameList>";
  for (const std::string& n : names) out += person_xml(n);
  return out + "</b:NameList></b:" + std::string(role) + ">";
}

std::optional<std::string> string_of(const json* v) {
  if (v == nullptr || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

// Source type and the element that names the container, by the entry's kind and its parent's.
std::pair<std::string_view, std::string_view> source_type(const json* e, const json* parent) {
  // An article takes its kind from its parent: a conference paper under "proceedings", a
  // periodical article under "newspaper", otherwise a journal article. An entry without a type
  // counts as "misc".
  const std::string type = string_of(member(e, "type")).value_or("misc");
  if (type == "article") {
    const std::string ptype = string_of(member(parent, "type")).value_or("");
    if (ptype == "proceedings") return {"ConferenceProceedings", "ConferenceName"};
    if (ptype == "newspaper") return {"ArticleInAPeriodical", "PeriodicalTitle"};
    return {"JournalArticle", "JournalName"};
  }
  if (type == "chapter" || type == "anthos") return {"BookSection", "BookTitle"};
  if (type == "book" || type == "anthology") return {"Book", "JournalName"};
  if (type == "web") return {"InternetSite", "JournalName"};
  if (type == "video") return {"Film", "JournalName"};
  if (type == "audio") return {"SoundRecording", "JournalName"};
  if (type == "thesis" || type == "report") return {"Report", "JournalName"};
  if (type == "patent") return {"Patent", "JournalName"};
  if (type == "case") return {"Case", "JournalName"};
  return {"Misc", "JournalName"};
}

// A parent given as an array uses its first element. An empty array or a non-object parent counts
// as no parent.
std::string source_xml(std::string_view key, const json& entry) {
  const json* e = &entry;
  const json* parent = member(e, "parent");
  if (parent != nullptr && parent->is_array()) parent = parent->empty() ? nullptr : &(*parent)[0];
  if (parent != nullptr && !parent->is_object()) parent = nullptr;
  const auto [type, container] = source_type(e, parent);

  std::string out = "<b:Source><b:Tag>" + escape_xml(citation_tag(key)) + "</b:Tag><b:SourceType>" + std::string(type) +
                    "</b:SourceType>";
  const std::string authors = role_xml("Author", json_strings(member(e, "author")));
  const std::string editors = role_xml("Editor", json_strings(member(e, "editor")));
  // Authors and editors share one b:Author wrapper, each inside its own role element.
  if (!authors.empty() || !editors.empty()) out += "<b:Author>" + authors + editors + "</b:Author>";

  push_element(out, "Title", json_text(member(e, "title")));
  // The year is the date's first four bytes: "2019-05-01" gives "2019".
  if (const auto date = json_text(member(e, "date")); date && date->size() >= 4) {
    // Only when the fourth byte ends a character: a fifth byte that continues one would split it.
    if (date->size() == 4 || (static_cast<unsigned char>((*date)[4]) & 0xC0) != 0x80) {
      push_element(out, "Year", date->substr(0, 4));
    }
  }
  // The entry's own publisher wins over the parent's. An object supplies name and city; a string
  // or number supplies the name alone.
  const json* publisher = member(e, "publisher");
  if (publisher == nullptr) publisher = member(parent, "publisher");
  if (publisher != nullptr && publisher->is_object()) {
    push_element(out, "Publisher", json_text(member(publisher, "name")));
    push_element(out, "City", json_text(member(publisher, "location")));
  } else {
    push_element(out, "Publisher", json_text(publisher));
  }
  // The parent's volume is written before the entry's own, so both appear when both are set.
  if (parent != nullptr) {
    push_element(out, container, json_text(member(parent, "title")));
    push_element(out, "Volume", json_text(member(parent, "volume")));
    push_element(out, "Issue", json_text(member(parent, "issue")));
  }
  push_element(out, "Volume", json_text(member(e, "volume")));
  push_element(out, "Pages", json_text(member(e, "page-range")));
  push_element(out, "Edition", json_text(member(e, "edition")));
  push_element(out, "URL", json_text(member(e, "url")));
  // DOI and ISBN come from the entry's serial numbers, or else from the parent's.
  const json* serial = member(e, "serial-number");
  if (serial == nullptr) serial = member(parent, "serial-number");
  if (serial != nullptr && serial->is_object()) {
    push_element(out, "DOI", json_text(member(serial, "doi")));
    push_element(out, "StandardNumber", json_text(member(serial, "isbn")));
  }
  return out + "</b:Source>";
}

}  // namespace

json library_value(const sources::SourceLibrary& library) {
  return node_value(sources::tree::library_to_tree(library));
}

// Numbers print through dump, so 12 gives "12". An object contributes its "value" string; arrays,
// booleans and null give nothing.
std::optional<std::string> json_text(const json* v) {
  if (v == nullptr) return std::nullopt;
  if (v->is_number()) return v->dump();
  if (v->is_string()) return v->get<std::string>();
  if (v->is_object()) return string_of(member(v, "value"));
  return std::nullopt;
}

// A single string becomes a one-item list, and non-string items of an array are skipped.
std::vector<std::string> json_strings(const json* v) {
  std::vector<std::string> out;
  if (v == nullptr) return out;
  if (v->is_string()) {
    out.push_back(v->get<std::string>());
  } else if (v->is_array()) {
    for (const json& item : *v) {
      if (item.is_string()) out.push_back(item.get<std::string>());
    }
  }
  return out;
}

// Splits at the first ", ": "Doe, Jane" gives "Doe" and "Jane". A name without it is all last
// name.
std::pair<std::string, std::string> split_names(std::string_view name) {
  const std::size_t at = name.find(", ");
  if (at == std::string_view::npos) return {std::string(name), {}};
  return {std::string(name.substr(0, at)), std::string(name.substr(at + 2))};
}

// Keys are deduplicated with a linear search, which keeps first-cited order. Nothing is returned
// when the library is not an object or none of the cited keys is in it.
std::optional<std::string> library_sources_xml(std::string_view text, const json& library) {
  if (!library.is_object()) return std::nullopt;
  std::vector<std::string> keys;
  for (const inline_marks::InlineCitation& c : inline_marks::citations_in(text)) {
    if (std::find(keys.begin(), keys.end(), c.key) == keys.end()) keys.push_back(c.key);
  }
  std::string list;
  for (const std::string& key : keys) {
    if (const json* entry = member(&library, key)) list += source_xml(key, *entry);
  }
  if (list.empty()) return std::nullopt;
  // SelectedStyle is left empty, and the bibliography namespace is bound both to the b prefix and
  // as the default.
  return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><b:Sources SelectedStyle=\"\" xmlns:b=\"" +
         std::string(kNsBibliography) + "\" xmlns=\"" + std::string(kNsBibliography) + "\">" + list + "</b:Sources>";
}

// Converts the whole library to JSON on every call.
std::optional<std::string> sources_xml(std::string_view text, const sources::CitationState& state) {
  return library_sources_xml(text, library_value(state.library));
}

}  // namespace kestle::docx_out
