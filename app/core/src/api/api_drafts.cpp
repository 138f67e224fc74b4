// Drafts cut from saved states, each work's dated chain, and the first state of a blank project.
#include <algorithm>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "api/api.hpp"
#include "api/api_cases.hpp"
#include "base/error.hpp"
#include "base/util.hpp"
#include "base/util_json.hpp"
#include "model/canonical.hpp"
#include "model/checkpoint.hpp"
#include "model/store.hpp"

namespace kestle::api::cases {

namespace fs = std::filesystem;
using checkpoint::SavedState;
using checkpoint::TabRef;

namespace {

// The first tab the predicate accepts, in the list's order, or null. The pointer points into
// `tabs`, so it is good only while that vector stands.
const TabRef* find_tab(const std::vector<TabRef>& tabs, auto&& matches) {
  const auto it = std::find_if(tabs.begin(), tabs.end(), matches);
  return it == tabs.end() ? nullptr : &*it;
}

// Byte-for-byte name match; with duplicate names only the earliest is ever found.
const TabRef* tab_named(const std::vector<TabRef>& tabs, std::string_view name) {
  return find_tab(tabs, [&](const TabRef& t) { return t.name == name; });
}

// Checked before anything is written, so a refused name leaves nothing behind unlabelled.
void require_draft_name(std::string_view name) {
  // Only the check trims: "  " is refused, but " Act one " passes and is stored and noted as
  // given.
  if (canonical::detail::trim_white(name).empty()) {
    throw Error(ErrorKind::InvalidInput, "a draft needs a name");
  }
}

nlohmann::json opt_string(const std::optional<std::string>& text) {
  return text ? nlohmann::json(*text) : nlohmann::json(nullptr);
}

// The tab of `parent` that carries on `followed`: same work, else same name where a work
// identity cannot tell them apart, else a manuscript with the very same text.
const TabRef* carried_tab(const std::vector<TabRef>& parent, const TabRef& followed) {
  // Preference order: same work identity, then same name, then identical manuscript text.
  if (followed.work) {
    if (const TabRef* t = find_tab(parent, [&](const TabRef& p) { return p.work == followed.work; })) {
      return t;
    }
  }
  // A name match counts only if one side has no work. For example, followed has work W and the
  // parent's tab of that name has work V: it is skipped, so two works sharing a name are not run
  // together.
  if (const TabRef* t = tab_named(parent, followed.name); t && (!followed.work || !t->work)) return t;
  // Null when nothing carries the tab on, which ends the walk in imported_drafts.
  return find_tab(parent, [&](const TabRef& p) { return p.is_manuscript() && p.chunk == followed.chunk; });
}

// Imported drafts of the manuscript, oldest first, found by walking up from the latest state.
nlohmann::json imported_drafts(const std::vector<SavedState>& states, std::string_view manuscript,
                               const checkpoint::Labels& labels) {
  if (states.empty()) return nlohmann::json::array();
  std::vector<nlohmann::json> items;
  std::map<std::string_view, const SavedState*> by_id;
  // With a repeated id, emplace keeps the first state listed under it.
  for (const SavedState& s : states) by_id.emplace(s.id, &s);

  const SavedState* state = &states.back();
  const TabRef* followed = tab_named(state->manifest.tabs, manuscript);
  std::set<std::string_view> seen;
  // `seen` stops the walk the second time a state is reached, so each state adds at most one item.
  while (followed && seen.insert(state->id).second) {  // parents may loop in damaged histories
    const auto& cut = state->manifest.cut;
    // The cut's manuscript is compared with the followed tab's name in that state, which may
    // differ from `manuscript` after a rename carried by carried_tab.
    if (cut && cut->imported && cut->manuscript == followed->name) {
      const auto label = labels.find(state->id);
      // A saved label outranks the name the cut recorded; the text hash falls back to the tab's
      // chunk digest when the cut recorded none.
      items.push_back({{"id", state->id},
                       {"parent", nullptr},
                       {"text_hash", cut->manuscript_hash.value_or(followed->chunk)},
                       {"local_time_ms", state->manifest.local_time_ms},
                       {"cut", true},
                       {"asserted", opt_string(cut->asserted)},
                       {"name", label != labels.end() ? nlohmann::json(label->second) : opt_string(cut->name)},
                       {"imported", true}});
    }
    // The walk also ends at a root, or at a parent id absent from `states`.
    if (!state->manifest.parent) break;
    const auto parent = by_id.find(*state->manifest.parent);
    if (parent == by_id.end()) break;
    state = parent->second;
    followed = carried_tab(state->manifest.tabs, *followed);
  }
  // Collected newest first while walking up; reversed to answer oldest first.
  std::reverse(items.begin(), items.end());
  return items;
}

}  // namespace

nlohmann::json run(request::RenameCut&& r) {
  open_project(r.project);
  const SavedState state = checkpoint::load(r.project, r.id);
  // Only a state carrying a cut record may be renamed; the row is built from a fresh load after
  // the name is written.
  if (!state.manifest.cut) throw Error(ErrorKind::InvalidInput, "that checkpoint is not a cut draft");
  checkpoint::name_draft(r.project, state.id, r.name);
  return log_row_value(r.project, checkpoint::load(r.project, r.id));
}

nlohmann::json run(request::CutDraft&& r) {
  const store::Store st = open_project(r.project);
  // Checked before the state is loaded or anything saved.
  require_draft_name(r.name);
  const SavedState state = checkpoint::load(r.project, r.id);

  std::vector<std::string> manuscripts;
  for (const TabRef& t : state.manifest.tabs) {
    if (t.is_manuscript()) manuscripts.push_back(t.name);
  }
  if (!util::list_contains(manuscripts, r.manuscript)) {
    throw Error(ErrorKind::NotFound,
                util::json::quoted_for_message(r.manuscript) + " is not a manuscript in this project");
  }

  // A tab whose text cannot be read would be saved wrong: refuse with the store's error.
  std::vector<checkpoint::TabToSave> tabs;
  // Every tab is copied, not just the chosen manuscript. A chunk the store cannot give throws
  // here, before any state is written.
  for (const TabRef& t : state.manifest.tabs)
    tabs.push_back({t.name, t.kind, util::lossy_utf8(store::get(st, t.chunk))});

  checkpoint::SaveOptions options;
  options.manuscripts = std::move(manuscripts);
  // The draft's parent is the cut state, not the latest, and it takes that state's page set-up.
  options.parent = state.id;
  options.note = "cut: " + r.name;
  options.cut = checkpoint::Cut{.manuscript = std::move(r.manuscript)};
  options.page = state.manifest.page;
  const SavedState draft = checkpoint::save(r.project, tabs, options);
  // Named after saving, since the id exists only once the state is written.
  checkpoint::name_draft(r.project, draft.id, r.name);
  return log_row_value(r.project, draft);
}

nlohmann::json run(request::CheckpointWork&& r) {
  open_project(r.project);
  if (r.name) require_draft_name(*r.name);
  const std::vector<SavedState> states = checkpoint::list(r.project);
  if (states.empty()) throw Error(ErrorKind::NotFound, "no saved state yet");
  // Looks only at the last listed state; api::find_tab throws for a name that state lacks.
  const TabRef* tab = &api::find_tab(states.back().manifest, r.manuscript);
  if (!tab->is_manuscript()) {
    throw Error(ErrorKind::InvalidInput,
                util::json::quoted_for_message(r.manuscript) +
                    " is material. A chain records a work; notes and research are carried alongside one, not "
                    "versioned as one.");
  }
  if (!tab->work) {
    throw Error(ErrorKind::InvalidData, "this manuscript has no work identity — save once and try again");
  }

  const checkpoint::Entry entry = checkpoint::append_to_chain(r.project, *tab->work, tab->chunk, r.cut, std::nullopt);
  std::string id = checkpoint::chain_entry_id(entry);
  if (r.name) checkpoint::name_draft(r.project, id, *r.name);
  // Chain length read after the append, so it counts the new entry if load_chain returns it.
  const std::size_t position = checkpoint::load_chain(r.project, entry.work).size();
  return {{"id", std::move(id)},
          {"work", entry.work},
          {"parent", opt_string(entry.parent)},
          {"text_hash", entry.text_hash},
          {"local_time_ms", entry.local_time_ms},
          {"cut", entry.cut},
          {"position", position}};
}

nlohmann::json run(request::WorkChain&& r) {
  open_project(r.project);
  const std::vector<SavedState> states = checkpoint::list(r.project);
  const checkpoint::Labels labels = checkpoint::read_labels(r.project);

  // Imported drafts come first, oldest first, then the work's chain entries in load_chain's order.
  // Chain entries carry no "imported" member. A tab without a work identity yields only imported
  // drafts.
  nlohmann::json items = imported_drafts(states, r.manuscript, labels);
  const TabRef* tab = states.empty() ? nullptr : tab_named(states.back().manifest.tabs, r.manuscript);
  if (tab && tab->work) {
    for (const checkpoint::Entry& entry : checkpoint::load_chain(r.project, *tab->work)) {
      std::string id = checkpoint::chain_entry_id(entry);
      const auto label = labels.find(id);
      items.push_back({{"id", std::move(id)},
                       {"parent", opt_string(entry.parent)},
                       {"text_hash", entry.text_hash},
                       {"local_time_ms", entry.local_time_ms},
                       {"cut", entry.cut},
                       {"asserted", opt_string(entry.asserted)},
                       {"name", label != labels.end() ? nlohmann::json(label->second) : nlohmann::json(nullptr)}});
    }
  }
  return items;
}

nlohmann::json run(request::StartBlank&& r) {
  open_project(r.project);
  const std::string trimmed(canonical::detail::trim_white(r.name));
  if (trimmed.empty()) throw Error(ErrorKind::InvalidInput, "a manuscript needs a name");
  // Only a project with no saved state at all may be started, so a second call always refuses.
  if (checkpoint::latest(r.project)) {
    throw Error(ErrorKind::InvalidInput, "this project has already been started");
  }

  // One prose tab with empty text, named by the trimmed name; the state is saved with no parent.
  const checkpoint::TabToSave tab{trimmed, "prose", ""};
  checkpoint::SaveOptions options;
  options.manuscripts = std::vector<std::string>{trimmed};
  options.note = "started";
  return log_row_value(r.project, checkpoint::save(r.project, std::span(&tab, 1), options));
}

}  // namespace kestle::api::cases
