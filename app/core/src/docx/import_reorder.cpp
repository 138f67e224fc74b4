// A new order for imported drafts: states are named by their content, parent included, so the line
// is written anew and the later work rewritten on top of it; the old copies move to "superseded".
#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "base/error.hpp"
#include "base/util.hpp"
#include "docx/import.hpp"

namespace kestle::import {

namespace fs = std::filesystem;
using checkpoint::SavedState;

namespace {

// A state counts only when it has a cut and that cut's `imported` flag is set. A cut without the
// flag is treated as later work.
bool is_imported_draft(const SavedState& s) { return s.manifest.cut && s.manifest.cut->imported; }

// Takes the list by value so the caller's order is untouched. Comparing two sorted lists catches a
// missing, an extra or a repeated id in one test: {A, A} against drafts {A, B} sorts to different
// lists.
std::vector<std::string> sorted_ids(std::vector<std::string> ids) {
  std::stable_sort(ids.begin(), ids.end());
  return ids;
}

// The positions of the later states in the order they will be written: a pass writes every state
// whose parent is written or outside them, in history order, and the others wait for the next pass.
// Worked out from parent links alone, so a cycle is refused before anything is written.
std::vector<std::size_t> writing_order(const std::vector<const SavedState*>& later) {
  // Ids of later states not yet placed. A parent outside this set, such as a draft or a state not
  // in `later`, counts as already written.
  std::set<std::string> waiting;
  for (const SavedState* s : later) waiting.insert(s->id);
  std::vector<std::size_t> pending(later.size());
  for (std::size_t i = 0; i < later.size(); ++i) pending[i] = i;
  std::vector<std::size_t> order;
  while (!pending.empty()) {
    std::vector<std::size_t> next;
    for (const std::size_t i : pending) {
      const auto& parent = later[i]->manifest.parent;
      // A state placed earlier in the same pass has already been erased from `waiting`. Its child
      // later in the pass is therefore placed in that same pass. With later = [B (parent A), A
      // (parent a draft)], the first pass places A, the second places B, and the result is {1, 0}.
      if (parent && waiting.contains(*parent)) {
        next.push_back(i);
        continue;
      }
      waiting.erase(later[i]->id);
      order.push_back(i);
    }
    // A pass that places nothing means every remaining parent waits on another remaining state,
    // for example a state that is its own parent.
    if (next.size() == pending.size()) {
      throw Error(ErrorKind::InvalidInput, "the history has a cycle in it; nothing was changed");
    }
    pending = std::move(next);
  }
  return order;
}

// The draft name the rewritten state takes over: the label, else the cut's own name.
void carry_name(const store::Store& store, const checkpoint::Labels& labels, const SavedState& old,
                const std::string& id) {
  // A label takes precedence over the cut's name. With neither, the rewritten state is left
  // unnamed.
  std::optional<std::string> name;
  if (const auto label = labels.find(old.id); label != labels.end()) {
    name = label->second;
  } else if (old.manifest.cut) {
    name = old.manifest.cut->name;
  }
  if (name) checkpoint::name_draft(store.root, id, *name);
}

}  // namespace

std::vector<std::string> reorder_drafts(const store::Store& store, std::span<const std::string> order) {
  const std::vector<SavedState> history = checkpoint::list(store.root);
  std::vector<const SavedState*> drafts;
  std::vector<const SavedState*> later;
  for (const SavedState& s : history) (is_imported_draft(s) ? drafts : later).push_back(&s);
  if (drafts.empty()) throw Error(ErrorKind::InvalidInput, "no imported drafts to reorder");
  // The drafts must fill exactly the first drafts.size() entries of the history. For history [D1,
  // L1, D2], two drafts are found, the first two entries include L1, and the request is refused.
  if (!std::all_of(history.begin(), history.begin() + static_cast<std::ptrdiff_t>(drafts.size()), is_imported_draft)) {
    throw Error(ErrorKind::InvalidInput,
                "imported drafts are interleaved with later work; reorder is only possible while the imports are "
                "still the start of the history");
  }
  std::vector<std::string> draft_ids;
  for (const SavedState* d : drafts) draft_ids.push_back(d->id);
  if (sorted_ids({order.begin(), order.end()}) != sorted_ids(draft_ids)) {
    throw Error(ErrorKind::InvalidInput, "the new order must list every imported draft exactly once");
  }
  // Both the cycle check and the label read happen before any save, so a refusal here writes
  // nothing. Labels are looked up later by the old ids.
  const std::vector<std::size_t> later_order = writing_order(later);
  const checkpoint::Labels labels = checkpoint::read_labels(store.root);

  std::map<std::string, std::string> renames;
  std::vector<std::string> written;
  // Collects non-manuscript tabs across the drafts in the new order. Each rewritten draft
  // therefore holds the latest text seen so far of every side tab, sorted by name.
  std::map<std::string, std::pair<std::string, std::string>> carried;  // name → (kind, text)
  std::optional<SavedState> previous;
  for (const std::string& id : order) {
    // Every id in `order` matched an imported draft, so each loaded state has a cut.
    const SavedState old = checkpoint::load(store.root, id);
    const checkpoint::Cut& cut = *old.manifest.cut;
    std::vector<checkpoint::TabToSave> texts = checkpoint::tabs_to_save(store.root, old);
    std::vector<checkpoint::TabToSave> tabs;
    for (checkpoint::TabToSave& t : texts) {
      // Comparing with an empty optional never matches, so a draft without a manuscript carries
      // all of its tabs.
      if (t.name == cut.manuscript) {
        tabs.push_back(std::move(t));
      } else {
        carried[t.name] = {std::move(t.kind), std::move(t.text)};
      }
    }
    // Removes a side tab from an earlier draft that has this draft's manuscript name, so the name
    // is not saved twice.
    if (cut.manuscript) carried.erase(*cut.manuscript);
    for (const auto& [name, tab] : carried) tabs.push_back({name, tab.first, tab.second});

    checkpoint::SaveOptions options;
    std::vector<std::string> manuscripts;
    // Manuscript roles build up along the new line: the previous new state's roles, plus this
    // draft's manuscript if it is not already listed.
    if (previous) manuscripts = checkpoint::manuscript_names(previous->manifest.tabs);
    if (cut.manuscript && !util::list_contains(manuscripts, *cut.manuscript)) manuscripts.push_back(*cut.manuscript);
    options.manuscripts = std::move(manuscripts);
    if (previous) {
      options.parent = previous->id;
      options.parent_state = &*previous;
    }
    options.note = old.manifest.note;
    // The cut is rebuilt without its name; `carry_name` restores the name after the save.
    options.cut = checkpoint::Cut{.manuscript = cut.manuscript, .asserted = cut.asserted, .imported = true};
    options.page = old.manifest.page;
    options.presentation = old.manifest.presentation;
    SavedState saved = checkpoint::save_with_works(store, tabs, options, tab_works(old.manifest.tabs));
    carry_name(store, labels, old, saved.id);
    renames[old.id] = saved.id;
    written.push_back(saved.id);
    previous = std::move(saved);
  }
  // What followed the old line's last draft follows the new line's last draft.
  renames[drafts.back()->id] = written.back();
  const std::string line_end = written.back();

  for (const std::size_t i : later_order) {
    const SavedState& old = *later[i];
    checkpoint::SaveOptions options;
    // States with no parent stay without one. `later_order` puts a later parent before its
    // children, so its new id is already in `renames`; any id not found falls back to the new
    // line's end.
    if (const auto& parent = old.manifest.parent) {
      const auto renamed = renames.find(*parent);
      options.parent = renamed != renames.end() ? renamed->second : line_end;
    }
    // Later states keep their own manuscripts, cut, note, page and sheets unchanged.
    options.manuscripts = checkpoint::manuscript_names(old.manifest.tabs);
    options.note = old.manifest.note;
    options.cut = old.manifest.cut;
    options.page = old.manifest.page;
    options.presentation = old.manifest.presentation;
    const SavedState saved = checkpoint::save_with_works(store, checkpoint::tabs_to_save(store.root, old), options,
                                                         tab_works(old.manifest.tabs));
    carry_name(store, labels, old, saved.id);
    renames[old.id] = saved.id;
    written.push_back(saved.id);
  }

  // Runs only after every new state is saved. A failure here leaves the new states in place next
  // to the old copies.
  const fs::path superseded = store.root / "superseded";
  std::error_code ec;
  fs::create_directories(superseded, ec);
  if (ec) throw Error::from(ec);
  for (const SavedState& s : history) {
    const fs::path copy = checkpoint::checkpoint_copy_path(store.root, s.id);
    // States that have no copy on disk are skipped.
    if (!util::path_exists(copy)) continue;
    util::rename_with_retry(copy, superseded / copy.filename());
  }
  // The new draft ids in the new order, then the later states in writing order.
  return written;
}

}  // namespace kestle::import
