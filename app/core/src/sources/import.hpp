#pragma once
// Adding sources from pasted text (BibLaTeX, BibTeX or CSL-JSON) and from a Word bibliography.
//
// A paste either imports what it could read and lists its problems beside it, or, when a BibLaTeX
// text has any error or a CSL-JSON value is refused by the source model, imports nothing: a half
// read bibliography would leave the author guessing which entries came through.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "sources/sources.hpp"

namespace kestle::sources {

struct SourcesImportResult {
  std::vector<std::string> added;    // new keys, in parse order
  std::vector<std::string> updated;  // keys whose entry was replaced (and moved to the end)
  std::vector<std::string> problems;
};

// {"added": [...], "problems": [...], "updated": [...]}.
nlohmann::json import_result_to_json(const SourcesImportResult& result);

// Parsed entries in parse order and what could not be read.
struct ParseResult {
  SourceLibrary entries;
  std::vector<std::string> problems;
};

// The command "importsources": loads the library (its error fails the import before the text is
// looked at), parses the text, inserts every entry (a known key is replaced and moves to the end)
// and saves when anything was added or updated; nothing is written otherwise. Save errors pass through.
SourcesImportResult import_sources(const std::filesystem::path& project, std::string_view text);

// Never fails. One leading byte-order mark is dropped and the text trimmed; text starting with "{"
// or "[" is CSL-JSON, anything else BibLaTeX, whose errors each give "BibTeX: line L: ..." and no
// entries at all.
ParseResult parse_sources(std::string_view text);

// CSL-JSON: an array of items, an object with "items", or one item. Keys from "id", else
// "citation-key"; the later of two items with one key wins; entries come in byte order of keys.
// A value the model refuses empties the batch with "CSL-JSON: {key}: {reason}".
ParseResult parse_csl_json(std::string_view text);

// The person text of one CSL-JSON name: "literal", else "family" with ", given"; none otherwise.
std::optional<std::string> csl_name(const nlohmann::json& name);

// ---- Word bibliographies, read by literal "<b:...>" search ----

// Carries a Word bibliography's sources into the project: only keys the library lacks are
// appended, in byte order of keys. Silent: any failure (a value the model refuses, an unreadable
// or unwritable "sources.yml") carries nothing and tells no one, since it is a convenience of the
// work import, which goes on regardless.
void merge_word_sources(const std::filesystem::path& project, std::string_view bibliography);

// The entity-decoded, trimmed text of the first "<b:{tag}>...</b:{tag}>"; none without both tags.
std::optional<std::string> word_field(std::string_view text, std::string_view tag);

// The person texts of "<b:{role}><b:NameList>" ("Author" or "Editor"), in document order.
std::vector<std::string> word_names(std::string_view source, std::string_view role);

// One "<b:Person>" piece: "Last, First", or "Last" when First is missing or empty; none without Last.
std::optional<std::string> word_person(std::string_view piece);

}  // namespace kestle::sources
