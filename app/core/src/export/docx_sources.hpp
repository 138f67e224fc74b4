#pragma once
// The cited sources of a DOCX export in the form Word keeps its own bibliography: a custom XML item
// holding a b:Sources list, whose tags match the citation fields of the body, so the word
// processor's source manager knows every cited work. Building it cannot fail.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestle::sources {
struct CitationState;
class SourceLibrary;
}  // namespace kestle::sources

namespace kestle::docx_out {

// The library as the sources file writes it: an object of keys to entries, digits alone as numbers.
nlohmann::json library_value(const sources::SourceLibrary& library);

// The text of "customXml/item1.xml": one source per cited key that the library holds, in order of
// first citation; none when no cited key has an entry.
std::optional<std::string> sources_xml(std::string_view text, const sources::CitationState& state);
// The same over a library already in its serialised form; none unless it is an object.
std::optional<std::string> library_sources_xml(std::string_view text, const nlohmann::json& library);

// A member's text: a number as it reads, a string, or an object's string "value"; else none.
std::optional<std::string> json_text(const nlohmann::json* value);
// A name list: one string, or the string elements of an array.
std::vector<std::string> json_strings(const nlohmann::json* value);
// "Last, First" split at the first ", "; a name without one is all last name.
std::pair<std::string, std::string> split_names(std::string_view name);

}  // namespace kestle::docx_out
