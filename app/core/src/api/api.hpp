#pragma once
// Folder api/: the dispatcher and its cases, which translate requests into calls of the
// domain modules; the request road shared by the programs; problem reports.
//
// The dispatcher: runs one decoded request against the project's files and answers with one
// JSON value, or throws kestle::Error whose text is what the author is shown. It keeps nothing
// between calls, so requests may run at once on many threads, also on one project; the files'
// own replace-by-rename protocol is what keeps them consistent.
//
// Adding a command: declare its case as an overload of api::cases::run in api_cases.hpp and
// define it in the api_<group>.cpp of its kind; a command without a case answers
// "{cmd} is not available yet".
#include <filesystem>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/checkpoint.hpp"
#include "model/presentation.hpp"
#include "model/store.hpp"
#include "proofs/parts.hpp"
#include "protocol/request.hpp"

namespace kestle::api {

// Who takes a reply: a caller that looks into it, or a transport that writes it out at once with
// util::json::dump and looks no further. A reply to be sent may carry the parts a command keeps as
// text already as compact nodes (util::json::compact_node).
enum class ReplyUse { inspected, sent };

nlohmann::json dispatch(request::Request&& request, ReplyUse use = ReplyUse::inspected);

// ---- Steps many cases share ----

// Opens the project's store. Creates "objects", "split" and "checkpoints" when missing, so
// every command that opens a project leaves them behind, even one that only reads; a path
// that names no folder yet becomes an empty project.
store::Store open_project(std::string_view project);

// The last state of the history, for the commands that rewrite it: "no checkpoint" when the
// history is empty.
checkpoint::SavedState latest_state(const std::filesystem::path& project);

// The tab of exactly that name (byte for byte) among a state's tabs: "no tab named {:?}".
const checkpoint::TabRef& find_tab(const checkpoint::Manifest& manifest, std::string_view name);

// Every tab of a state as name, kind and text, in the state's order. A text that cannot be read
// refuses the whole, so a rewritten state never silently loses a tab; so does a state of a newer
// format than this build writes.
std::vector<checkpoint::TabToSave> state_tabs(const std::filesystem::path& project,
                                              const checkpoint::SavedState& state);

// Saves the tabs as a new state on top of `latest`: its id as parent, its page set-up, no draft
// marker. `options` carries the manuscript names (none keeps the latest's by name), the note and,
// for a command that makes its own, the presentation (none carries the latest's over). Answers
// the new state's log row, which the page takes as its new head.
nlohmann::json save_on_latest(const std::filesystem::path& project, const checkpoint::SavedState& latest,
                              std::span<const checkpoint::TabToSave> tabs, checkpoint::SaveOptions options);

// The log row of a state, as the state log and every command that makes a state answer it.
nlohmann::json log_row_value(const std::filesystem::path& project, const checkpoint::SavedState& state);

// Ascending byte order, stable.
void sort_strings(std::vector<std::string>& list);

// ---- Paragraph presentation ----

// A tab's presentation in the state placed on that tab's text; empty when the state has none
// for it.
presentation::PlacedSheet resolve_paragraph_presentation(const checkpoint::Manifest& state, std::string_view tab,
                                                         std::string_view text);

// ---- Proofs ----

// The names of the state's manuscript tabs, in the state's order.
std::vector<std::string> manuscript_tab_names(std::span<const checkpoint::TabRef> tabs);

// The "parts" array of the "parts" reply: per part {"first", "label", "leaf", "paragraphs",
// "proof": [{"hash", "side": "left" | "right"}, ...]}, each path among all the leaves.
nlohmann::json parts_reply(std::span<const parts::ManuscriptPart> parts, std::span<const util::Digest> leaves);

}  // namespace kestle::api
