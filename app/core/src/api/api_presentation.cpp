// Paragraph presentation: placing a tab's looks on a text, reading them for the editor, and the
// two setters, each saved as a new state over unchanged texts.
#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "api/api.hpp"
#include "api/api_cases.hpp"
#include "base/error.hpp"
#include "base/util.hpp"
#include "base/util_json.hpp"
#include "model/canonical.hpp"
#include "model/checkpoint.hpp"
#include "model/inline_marks.hpp"
#include "model/presentation.hpp"

namespace kestle::api {

presentation::PlacedSheet resolve_paragraph_presentation(const checkpoint::Manifest& state, std::string_view tab,
                                                         std::string_view text) {
  return presentation::place_tab(state, tab, text);
}

namespace cases {
namespace {

using nlohmann::json;
using Hashes = std::vector<std::optional<std::string>>;

// The looks placed on the saved text, carried to the editor's paragraphs: the k-th paragraph with
// an address goes to the k-th current paragraph with it. Looks with nowhere to go are dropped.
std::map<std::uint64_t, presentation::Look> carry_looks(std::map<std::uint64_t, presentation::Look> looks,
                                                        const std::string& saved_text,
                                                        const std::vector<canonical::ParaInput>& current) {
  const Hashes saved = canonical::paragraph_hashes(saved_text);
  std::multimap<std::string, std::size_t> current_at;  // address -> indices in order
  for (std::size_t i = 0; i < current.size(); ++i) {
    if (auto h = inline_marks::text_hash(current[i].text)) current_at.emplace(std::move(*h), i);
  }
  std::map<std::uint64_t, presentation::Look> out;
  for (auto& [index, look] : looks) {
    if (index >= saved.size() || !saved[index]) continue;
    const auto k = std::count(saved.begin(), saved.begin() + static_cast<std::ptrdiff_t>(index), saved[index]);
    auto [first, last] = current_at.equal_range(*saved[index]);
    if (std::distance(first, last) <= k) continue;
    out[std::next(first, k)->second] = std::move(look);
  }
  return out;
}

json look_value(std::uint64_t para, const presentation::Look& look) {
  json out = json::object();
  out["align"] = look.align ? presentation::alignment_to_value(*look.align) : json(nullptr);
  out["face"] = look.face ? presentation::face_to_value(*look.face) : json(nullptr);
  out["front"] = look.front ? json(*look.front) : json(nullptr);
  out["marker"] = look.marker ? presentation::marker_to_value(*look.marker) : json(nullptr);
  util::json_put_u64(out, "para", para);
  out["space_after"] = look.space_after ? json(static_cast<std::uint64_t>(*look.space_after)) : json(nullptr);
  return out;
}

// The base of a setter: the latest state, its tab and that tab's sheet taken out of the map.
struct SheetEdit {
  store::Store store;
  checkpoint::SavedState base;
  std::vector<checkpoint::TabToSave> tabs;
  presentation::Presentation sheets;
  presentation::Sheet sheet;
  Hashes lines;  // addresses of the tab's saved text

  SheetEdit(std::string_view project, const std::string& tab)
      : store(open_project(project)), base(latest_state(store.root)) {
    const checkpoint::TabRef& ref = find_tab(base.manifest, tab);
    tabs = state_tabs(store.root, base);
    const std::size_t at = static_cast<std::size_t>(&ref - base.manifest.tabs.data());
    lines = canonical::paragraph_hashes(tabs[at].text);
    sheets = base.manifest.presentation.value_or(presentation::Presentation{});
    if (auto node = sheets.extract(tab)) sheet = std::move(node.mapped());
  }

  // The entries that belong to the paragraph: those of its address that land where it does,
  // or all of its address when the paragraph is not in the saved text.
  bool matches(const presentation::Entry& e, const std::string& anchor, std::optional<std::size_t> at) const {
    return e.anchor == anchor && (!at || find_paragraph_by_hash(lines, e.anchor, e.para) == at);
  }

  json save(const std::string& tab, std::string note) {
    if (!sheet.empty()) sheets.emplace(tab, std::move(sheet));
    return save_on_latest(store.root, base, tabs, {.note = std::move(note), .presentation = std::move(sheets)});
  }
};

}  // namespace

json run(request::Presentation&& r) {
  const store::Store store = open_project(r.project);
  const checkpoint::SavedState state = checkpoint::load_or_latest(store.root, r.id);
  const auto [ref, text] = checkpoint::tab_text(store.root, state.manifest.tabs, r.tab);
  presentation::PlacedSheet placed = resolve_paragraph_presentation(state.manifest, r.tab, text);
  if (r.paragraphs) placed.looks = carry_looks(std::move(placed.looks), text, *r.paragraphs);

  json paragraphs = json::array();
  for (const auto& [para, look] : placed.looks) paragraphs.push_back(look_value(para, look));
  json out = json::object();
  out["lost"] = presentation::looks_to_value(placed.unplaced);
  out["markers"] = presentation::markers_to_value(placed.markers);
  util::json_put_u64(out, "moved", placed.moved);
  out["page"] = placed.page ? presentation::page_to_value(*placed.page) : json(nullptr);
  out["paragraphs"] = std::move(paragraphs);
  json warnings = json::array();
  for (const std::string& w : presentation::unplaced_warnings(placed)) util::json_array_push_string(warnings, w);
  out["warnings"] = std::move(warnings);
  return out;
}

json run(request::SetParagraphPresentation&& r) {
  SheetEdit edit(r.project, r.tab);
  const std::optional<std::string> anchor = inline_marks::text_hash(r.para_text);
  if (!anchor) {
    throw Error(ErrorKind::InvalidInput, "a blank paragraph cannot be addressed: every blank hashes alike");
  }
  const std::optional<std::size_t> at = find_paragraph_by_hash(edit.lines, anchor, r.para);

  // Front matter, a list marker and blank lines after are set elsewhere; they stay as they were.
  auto& entries = edit.sheet.entries;
  presentation::Look kept;
  auto first =
      std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return edit.matches(e, *anchor, at); });
  if (first != entries.end()) {
    kept.front = first->look.front;
    kept.marker = first->look.marker;
    kept.space_after = first->look.space_after;
  }
  std::erase_if(entries, [&](const presentation::Entry& e) { return edit.matches(e, *anchor, at); });

  presentation::Entry entry{*anchor, at ? at : r.para, kept};
  if (r.clear) {
    entry.look.marker.reset();
  } else {
    entry.look.align = r.align;
    if (r.face) entry.look.face = presentation::Face{std::move(*r.face), true};
  }
  if (!entry.look.empty()) entries.push_back(std::move(entry));
  return edit.save(r.tab, "set how a paragraph of " + util::json::quoted_for_message(r.tab) + " is laid out");
}

json run(request::SetFrontMatter&& r) {
  SheetEdit edit(r.project, r.tab);
  auto& entries = edit.sheet.entries;
  bool any = false;
  for (const request::ParaRef& p : r.paragraphs) {
    const std::optional<std::string> anchor = inline_marks::text_hash(p.para_text);
    if (!anchor) continue;
    any = true;
    const std::optional<std::size_t> at = find_paragraph_by_hash(edit.lines, anchor, p.para);
    auto first =
        std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return edit.matches(e, *anchor, at); });
    if (first != entries.end()) {
      first->look.front = r.front ? std::optional<bool>(true) : std::nullopt;
    } else if (r.front) {
      presentation::Entry entry{*anchor, at ? at : p.para, {}};
      entry.look.front = true;
      entries.push_back(std::move(entry));
    }
  }
  std::erase_if(entries, [](const presentation::Entry& e) { return e.look.empty(); });
  if (!any) throw Error(ErrorKind::InvalidInput, "nothing to mark: only paragraphs with words can be front matter");
  return edit.save(
      r.tab, std::string(r.front ? "mark" : "unmark") + " front matter in " + util::json::quoted_for_message(r.tab));
}

}  // namespace cases
}  // namespace kestle::api
