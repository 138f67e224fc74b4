#pragma once
// Bringing DOCX files into a project: a series of drafts of one work as a line of saved states, each
// marked as an imported draft with the date its author claims; chosen parts of one file as new
// material tabs; and a new order for imported drafts while they are still the start of the history.
//
// None of these undoes anything: when a step fails, what earlier steps wrote (states, images,
// comments, sources, moved copies) stays, and the error is the step's own message. What can be
// checked before writing is checked first.
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "model/checkpoint.hpp"
#include "model/store.hpp"

namespace kestle::import {

// One draft as the author lined it up.
struct DraftToImport {
  std::string path;                     // the DOCX file
  std::optional<std::string> tab;       // display name of the part to take as the manuscript
  std::string name;                     // the draft's name
  std::optional<std::string> asserted;  // the date the author claims, free text, kept unchanged
};

struct ImportedDraft {
  std::string name;
  std::string file;
  std::string checkpoint;
  std::string doc_hash;
  std::vector<std::string> carried;  // the state's tabs other than the manuscript, by name
  std::optional<std::string> manuscript;
  std::optional<std::string> asserted;
  std::uint64_t words = 0;  // of the manuscript parts together
  std::uint64_t images = 0;
};

struct ImportReport {
  std::string work;
  std::vector<ImportedDraft> drafts;
  bool asserted_not_witnessed = true;  // the dates are claims; the clock saw only the import
};

// Imports the drafts in order as a line of states continuing `onto` (a state id) when given. Every
// draft's name is checked, and `onto` with every tab text loaded, before anything is written: "a
// draft needs a name", or the store's error for an unreadable tab.
ImportReport import_work(const store::Store& store, const std::string& work, std::span<const DraftToImport> drafts,
                         const std::optional<std::string>& onto);

// Every member written, an absent value as null.
nlohmann::json report_to_json(const ImportReport& report);

// Adds the parts of the file that `tabs` names (by display name or by the tab name each would get;
// every part when empty) as material tabs of a new state on `parent`, renamed "Name (2)", "(3)"… where
// a name is taken. No draft marker; the parent's page set-up. "nothing selected to add" before any save.
// A parent tab whose text cannot be read refuses the whole, so the new state never silently empties it.
checkpoint::SavedState add_tabs(const store::Store& store, const std::string& parent, const std::string& path,
                                std::span<const std::string> tabs);

// Rewrites the imported drafts as a new line in the given order, the later states on top of it, and
// moves the old copies into "superseded". Refuses, before writing anything: "no imported drafts to
// reorder"; "imported drafts are interleaved with later work; reorder is only possible while the
// imports are still the start of the history"; "the new order must list every imported draft exactly
// once"; "the history has a cycle in it; nothing was changed". Gives the new ids: the drafts in the
// new order, then the later states as they were written.
std::vector<std::string> reorder_drafts(const store::Store& store, std::span<const std::string> order);

// Tab name to work identity for every tab that has one, the last of a repeated name winning.
checkpoint::Works tab_works(std::span<const checkpoint::TabRef> tabs);

}  // namespace kestle::import
