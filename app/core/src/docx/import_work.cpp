// Importing a series of DOCX drafts of one work as a line of saved states.
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "base/util.hpp"
#include "base/util_json.hpp"
#include "docx/docx.hpp"
#include "docx/import.hpp"
#include "docx/survey.hpp"
#include "model/canonical.hpp"
#include "notes/comments.hpp"
#include "sources/import.hpp"

namespace kestle::import {

namespace {

using nlohmann::json;

// Tab name to (kind, text), in byte order of the names; a later tab of a name replaces the earlier.
using CarriedTabs = std::map<std::string, std::pair<std::string, std::string>>;

struct Part {
  std::string name;  // display name, the untitled body renamed after the work where it is the manuscript
  std::string kind;
  std::string text;
};

// The part the author picked when it exists, else the longest prose part (the later on equal counts).
std::optional<std::string> choose_manuscript(const std::vector<Part>& parts, const std::optional<std::string>& tab) {
  if (tab && std::any_of(parts.begin(), parts.end(), [&](const Part& p) { return p.name == *tab; })) return *tab;
  const Part* candidate = nullptr;
  std::uint64_t candidate_words = 0;
  for (const Part& p : parts) {
    if (p.kind != docx::kind_name(docx::PartKind::Prose)) continue;
    const std::uint64_t words = survey::count_words(p.text);
    if (candidate == nullptr || words >= candidate_words) {
      candidate = &p;
      candidate_words = words;
    }
  }
  if (candidate == nullptr) return std::nullopt;
  return candidate->name;
}

// A paragraph marked as front matter in the tab's previous sheet stays marked in the new one: on the
// entry of the same paragraph, or on an entry of its own that carries nothing else.
void carry_front_marks(const presentation::Sheet& held, presentation::Sheet& sheet) {
  for (const presentation::Entry& e : held.entries) {
    if (e.look.front != true) continue;
    auto same = std::find_if(sheet.entries.begin(), sheet.entries.end(),
                             [&](const presentation::Entry& n) { return n.anchor == e.anchor; });
    if (same != sheet.entries.end()) {
      same->look.front = true;
    } else {
      // A new entry copies the anchor and the paragraph and starts with an empty look, so it
      // carries only the mark.
      presentation::Entry mark{e.anchor, e.para, {}};
      mark.look.front = true;
      sheet.entries.push_back(std::move(mark));
    }
  }
}

// What one import carries from draft to draft.
struct ImportState {
  // The last saved state, which is the parent of the next draft.
  std::optional<checkpoint::SavedState> parent;
  CarriedTabs carried;
  // Sheets by tab name, kept across drafts so front marks survive from one draft to the next.
  presentation::Presentation sheets;
};

ImportedDraft import_draft(const store::Store& store, const std::string& work, const DraftToImport& draft,
                           ImportState& state) {
  // Images are committed before any other step, so they stay even if a later step throws.
  const docx::DocxDocument document = docx::read(draft.path);
  store::Batch images(store);
  for (const docx::DocxImage& image : document.images) images.put(image.bytes);
  images.commit();
  const std::string file = survey::file_name(draft.path);

  std::vector<Part> parts;
  for (const docx::DocxPart& p : document.parts) parts.push_back({survey::display_name(p), p.kind, p.text});
  std::optional<std::string> manuscript = choose_manuscript(parts, draft.tab);

  // An untitled body that is the manuscript takes the work's name, for the tab, its comments and sheet.
  const std::string main_part(docx::kMainPart);
  const std::string trimmed_work(canonical::detail::trim_white(work));
  // Applies only when the manuscript is the untitled body and the work's name is not blank. A work
  // named " Tides " makes that body the tab "Tides".
  const bool named_after_work = manuscript == main_part && !trimmed_work.empty();
  const auto tab_for = [&](const std::string& name) {
    return named_after_work && name == main_part ? trimmed_work : name;
  };
  if (named_after_work) {
    for (Part& p : parts) p.name = tab_for(p.name);
    manuscript = trimmed_work;
  }

  std::map<std::string, std::vector<comments::Comment>> by_tab;
  for (const docx::WordComment& c : document.comments) {
    comments::Comment comment;
    comment.author = c.author;
    comment.text = c.text;
    comment.para = c.para;
    comment.imported_from = file;
    comment.anchor = c.anchor;
    comment.quote = c.quote;
    // A comment with no part belongs to the untitled body, and it is renamed along with the body.
    by_tab[tab_for(c.part.value_or(main_part))].push_back(std::move(comment));
  }
  // Sources and comments are merged before the state is saved, so they remain if the save fails.
  if (document.bibliography) sources::merge_word_sources(store.root, *document.bibliography);
  for (const auto& [tab, list] : by_tab) comments::merge_comments(store.root, tab, list);

  for (const auto& [key, sheet] : document.sheets) {
    const std::string tab = tab_for(key);
    presentation::Sheet next = sheet;
    if (const auto held = state.sheets.find(tab); held != state.sheets.end()) carry_front_marks(held->second, next);
    // The new draft's sheet replaces the held one; only the front marks come across from it.
    state.sheets[tab] = std::move(next);
  }

  for (const Part& p : parts) {
    // A side part replaces any carried tab of the same name.
    if (p.name != manuscript) state.carried[p.name] = {p.kind, p.text};
  }
  // Removes a carried tab that now shares the manuscript's name, so the name is saved only once.
  if (manuscript) state.carried.erase(*manuscript);

  std::vector<checkpoint::TabToSave> tabs;
  std::uint64_t words = 0;
  // Every part with the manuscript's name is saved and counted. If two parts share the name, their
  // words add together.
  for (const Part& p : parts) {
    if (p.name != manuscript) continue;
    tabs.push_back({p.name, p.kind, p.text});
    words += survey::count_words(p.text);
  }
  std::vector<std::string> carried_names;
  for (const auto& [name, tab] : state.carried) {
    tabs.push_back({name, tab.first, tab.second});
    carried_names.push_back(name);
  }

  checkpoint::SaveOptions options;
  std::vector<std::string> manuscripts;
  // Manuscript roles build up along the line: the parent's roles, plus this draft's manuscript if
  // it is not already listed.
  if (state.parent) manuscripts = checkpoint::manuscript_names(state.parent->manifest.tabs);
  if (manuscript && !util::list_contains(manuscripts, *manuscript)) manuscripts.push_back(*manuscript);
  options.manuscripts = std::move(manuscripts);
  if (state.parent) {
    options.parent = state.parent->id;
    options.parent_state = &*state.parent;
  }
  options.note = "import " + file;
  options.cut = checkpoint::Cut{.manuscript = manuscript, .asserted = draft.asserted, .imported = true};
  options.page = document.setup;
  presentation::Presentation sheets;
  // Only tabs being saved get a sheet. Held sheets for other tabs stay in `state` for later
  // drafts.
  for (const checkpoint::TabToSave& t : tabs) {
    if (const auto sheet = state.sheets.find(t.name); sheet != state.sheets.end()) sheets[t.name] = sheet->second;
  }
  options.presentation = std::move(sheets);
  checkpoint::SavedState saved = checkpoint::save_with_works(store, tabs, options, {});
  // Names were checked as non-blank in `import_work` before anything was written.
  checkpoint::name_draft(store.root, saved.id, draft.name);

  ImportedDraft entry{draft.name, file,           saved.id, saved.manifest.doc_hash, std::move(carried_names),
                      manuscript, draft.asserted, words,    document.images.size()};
  // The next draft chains onto this state.
  state.parent = std::move(saved);
  return entry;
}

}  // namespace

ImportReport import_work(const store::Store& store, const std::string& work, std::span<const DraftToImport> drafts,
                         const std::optional<std::string>& onto) {
  // A refused name would otherwise surface only after its state was saved, unnamed.
  for (const DraftToImport& d : drafts) {
    // A name of only whitespace is refused here, before any draft is read or saved.
    if (canonical::detail::trim_white(d.name).empty()) throw Error(ErrorKind::InvalidInput, "a draft needs a name");
  }
  ImportState state;
  if (onto) {
    // Continuing a state seeds the carried tabs with all of its tabs, manuscripts included, and
    // its sheets. If any tab text cannot be read, the import stops before the first draft.
    state.parent = checkpoint::load(store.root, *onto);
    for (checkpoint::TabToSave& t : checkpoint::tabs_to_save(store.root, *state.parent)) {
      state.carried[t.name] = {std::move(t.kind), std::move(t.text)};
    }
    state.sheets = state.parent->manifest.presentation.value_or(presentation::Presentation{});
  }
  // The flag is always set: the dates come from the author, not from the import.
  ImportReport report{work, {}, true};
  for (const DraftToImport& d : drafts) report.drafts.push_back(import_draft(store, work, d, state));
  return report;
}

json report_to_json(const ImportReport& report) {
  // Keys are written in alphabetical order, nested keys included.
  json out = json::object();
  util::json_put_bool(out, "asserted_not_witnessed", report.asserted_not_witnessed);
  json drafts = json::array();
  for (const ImportedDraft& d : report.drafts) {
    json draft = json::object();
    util::json_put_opt_str(draft, "asserted", d.asserted);
    util::json_put_str_list(draft, "carried", d.carried);
    util::json_put_str(draft, "checkpoint", d.checkpoint);
    util::json_put_str(draft, "doc_hash", d.doc_hash);
    util::json_put_str(draft, "file", d.file);
    util::json_put_u64(draft, "images", d.images);
    util::json_put_opt_str(draft, "manuscript", d.manuscript);
    util::json_put_str(draft, "name", d.name);
    util::json_put_u64(draft, "words", d.words);
    drafts.push_back(std::move(draft));
  }
  out["drafts"] = std::move(drafts);
  util::json_put_str(out, "work", report.work);
  return out;
}

checkpoint::Works tab_works(std::span<const checkpoint::TabRef> tabs) {
  checkpoint::Works out;
  for (const checkpoint::TabRef& t : tabs) {
    // Tabs without a work identity are left out, and a repeated name keeps the last value.
    if (t.work) out[t.name] = *t.work;
  }
  return out;
}

}  // namespace kestle::import
