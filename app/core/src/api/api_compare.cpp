// Canonical text and comparison: "canonical" and "diff".
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/api.hpp"
#include "api/api_cases.hpp"
#include "base/error.hpp"
#include "base/util.hpp"
#include "base/util_json.hpp"
#include "model/canonical.hpp"
#include "model/checkpoint.hpp"
#include "model/diff.hpp"

namespace kestle::api::cases {
namespace {

using nlohmann::json;

json opt_index(std::optional<std::size_t> v) { return v ? json(static_cast<std::uint64_t>(*v)) : json(nullptr); }

json paragraph_value(const std::optional<canonical::ParaInput>& p) {
  if (!p) return nullptr;
  json out = json::object();
  util::json_put_u64(out, "level", p->level);
  if (p->item) {
    json item = json::object();
    util::json_put_u64(item, "depth", p->item->depth);
    util::json_put_bool(item, "ordered", p->item->ordered);
    out["item"] = std::move(item);
  } else {
    out["item"] = nullptr;
  }
  util::json_put_str(out, "text", p->text);
  return out;
}

json summary_value(const diff::ParagraphDiff& d) {
  json out = json::object();
  util::json_put_bool(out, "identical", d.identical);
  util::json_put_u64(out, "moved_and_edited", d.moved_and_edited);
  util::json_put_u64(out, "paragraphs_added", d.paragraphs_added);
  util::json_put_u64(out, "paragraphs_changed", d.paragraphs_changed);
  util::json_put_u64(out, "paragraphs_moved", d.paragraphs_moved);
  util::json_put_u64(out, "paragraphs_removed", d.paragraphs_removed);
  util::json_put_u64(out, "paragraphs_unchanged", d.paragraphs_unchanged);
  util::json_put_u64(out, "sections_added", d.sections_added);
  util::json_put_u64(out, "sections_changed", d.sections_changed);
  util::json_put_u64(out, "sections_moved", d.sections_moved);
  util::json_put_u64(out, "sections_removed", d.sections_removed);
  util::json_put_u64(out, "sections_renamed", d.sections_renamed);
  util::json_put_u64(out, "words_added", d.words_added);
  util::json_put_u64(out, "words_removed", d.words_removed);
  return out;
}

json section_value(const diff::DiffSection& s, std::size_t index) {
  json out = json::object();
  out["heading_after"] = opt_index(s.heading_after);
  out["heading_before"] = opt_index(s.heading_before);
  util::json_put_u64(out, "index", index);
  util::json_put_u64(out, "level", s.level);
  util::json_put_u64(out, "paragraphs_added", s.paragraphs_added);
  util::json_put_u64(out, "paragraphs_changed", s.paragraphs_changed);
  util::json_put_u64(out, "paragraphs_moved", s.paragraphs_moved);
  util::json_put_u64(out, "paragraphs_removed", s.paragraphs_removed);
  util::json_put_u64(out, "paragraphs_unchanged", s.paragraphs_unchanged);
  util::json_put_str(out, "status", diff::name(s.status));
  util::json_put_str(out, "title", s.title);
  util::json_put_opt_str(out, "title_before", s.title_before);
  util::json_put_u64(out, "words_added", s.words_added);
  util::json_put_u64(out, "words_removed", s.words_removed);
  return out;
}

json change_value(const diff::DiffChange& c) {
  json out = json::object();
  out["after"] = opt_index(c.after);
  out["before"] = opt_index(c.before);
  out["block"] = opt_index(c.block);
  util::json_put_bool(out, "edited", c.edited);
  out["now"] = paragraph_value(c.now);
  util::json_put_str(out, "op", diff::name(c.op));
  json runs = json::array();
  for (const diff::WordRun& run : c.runs) {
    json r = json::object();
    util::json_put_str(r, "op", diff::name(run.op));
    util::json_put_str(r, "text", run.text);
    runs.push_back(std::move(r));
  }
  out["runs"] = std::move(runs);
  util::json_put_bool(out, "same_words", c.same_words);
  util::json_put_u64(out, "section", c.section);
  out["was"] = paragraph_value(c.was);
  util::json_put_u64(out, "words_added", c.words_added);
  util::json_put_u64(out, "words_removed", c.words_removed);
  return out;
}

// The changes the author is shown: everything that is not unchanged, and with one section
// chosen, that section's unchanged paragraphs too, in the differ's order.
json tab_value(const diff::TabDiff& tab, const diff::RunDetail& detail) {
  const diff::ParagraphDiff& d = tab.diff;
  json changes = json::array();
  for (const diff::DiffChange& c : d.changes) {
    const bool shown = c.op != diff::ChangeOp::Unchanged ||
                       (detail.kind == diff::RunDetail::Kind::Section && c.section == detail.section);
    if (shown) changes.push_back(change_value(c));
  }
  json sections = json::array();
  for (std::size_t i = 0; i < d.sections.size(); ++i) sections.push_back(section_value(d.sections[i], i));
  json out = json::object();
  out["changes"] = std::move(changes);
  util::json_put_bool(out, "present_after", tab.present_after);
  util::json_put_bool(out, "present_before", tab.present_before);
  out["sections"] = std::move(sections);
  out["summary"] = summary_value(d);
  util::json_put_str(out, "tab", tab.name);
  return out;
}

// The first tab of that name, or none.
const checkpoint::TabRef* tab_named(const std::vector<checkpoint::TabRef>& tabs, std::string_view name) {
  for (const checkpoint::TabRef& tab : tabs) {
    if (tab.name == name) return &tab;
  }
  return nullptr;
}

// Reads what the comparison of `state` needs, in the order the states list their tabs: the text of each
// tab that is compared, or, for a tab whose digest is the same on both sides and whose unchanged
// paragraphs are not shown, only its outline (through the process's memo). The tabs of `before` and
// `after` become the state's sides, their texts held in `texts`.
void read_sides(const std::filesystem::path& project, diff::TabDiffState& state,
                const std::vector<checkpoint::TabRef>& before, const std::vector<checkpoint::TabRef>& after,
                checkpoint::TextsByDigest& texts) {
  auto compared = [&](const std::string& name) { return !state.keep || *state.keep == name; };
  auto side = [&](const std::vector<checkpoint::TabRef>& tabs, const std::vector<checkpoint::TabRef>& other,
                  std::vector<diff::NamedText>& out) {
    for (const checkpoint::TabRef& tab : tabs) {
      diff::NamedText named{tab.name, {}};
      // Only the first tab of a name takes part; the others are there to be found, as before.
      if (compared(tab.name) && tab_named(tabs, tab.name) == &tab) {
        const checkpoint::TabRef* partner = tab_named(other, tab.name);
        const bool equal = partner != nullptr && partner->chunk == tab.chunk;
        if (!state.list_equal_tabs && equal) {
          if (!state.equal_outlines.contains(tab.name)) {
            state.equal_outlines.emplace(tab.name, checkpoint::outline_memo().outline(project, tab.chunk));
          }
        } else {
          named.text = checkpoint::text_once(project, tab.chunk, texts);
        }
      }
      out.push_back(std::move(named));
    }
  };
  side(before, after, state.old_tabs);
  side(after, before, state.new_tabs);
}

}  // namespace

json run(request::Canonical&& r) {
  std::string text = canonical::render(r.paragraphs);
  json out = json::object();
  util::json_put_str(out, "sha256", util::sha256_hex(text));
  out["text"] = std::move(text);
  return out;
}

json run(request::Diff&& r) {
  const store::Store store = open_project(r.project);
  if (r.working && !r.tab) {
    throw Error(ErrorKind::InvalidInput, "comparing against unsaved text needs the tab it belongs to");
  }
  diff::TabDiffState state;
  state.keep = r.tab;
  if (r.all_words) {
    state.detail = diff::RunDetail::all();
  } else if (r.section) {
    state.detail = diff::RunDetail::only_section(*r.section);
  }
  // Unchanged paragraphs are shown only for a chosen section.
  state.list_equal_tabs = state.detail.kind == diff::RunDetail::Kind::Section;

  // Each text is read once whichever side names it; a tab equal on both sides, or not compared, not at all.
  checkpoint::TextsByDigest texts;
  std::string working_text;
  std::string to_id;
  std::vector<checkpoint::TabRef> before = checkpoint::readable_tabs(checkpoint::load(store.root, r.from));
  if (r.working) {
    // Unsaved text is compared with its tab alone.
    const checkpoint::TabRef* own = tab_named(before, *r.tab);
    before = own ? std::vector<checkpoint::TabRef>{*own} : std::vector<checkpoint::TabRef>{};
    read_sides(store.root, state, before, {}, texts);
    working_text = canonical::render(*r.working);
    state.new_tabs.push_back({*r.tab, working_text});
    to_id = "working";
  } else {
    checkpoint::SavedState to = checkpoint::load_or_latest(store.root, r.to);
    to_id = to.id;
    read_sides(store.root, state, before, checkpoint::readable_tabs(std::move(to)), texts);
  }

  for (const diff::NamedText& tab : state.old_tabs) state.names.push_back(tab.name);
  for (const diff::NamedText& tab : state.new_tabs) {
    bool known = false;
    for (const diff::NamedText& old : state.old_tabs) known = known || old.name == tab.name;
    if (!known) state.names.push_back(tab.name);
  }

  json tabs = json::array();
  while (std::optional<diff::TabDiff> tab = diff::next_tab_diff(state)) {
    tabs.push_back(tab_value(*tab, state.detail));
  }
  json out = json::object();
  util::json_put_str(out, "from", r.from);
  out["tabs"] = std::move(tabs);
  util::json_put_str(out, "to", to_id);
  return out;
}

}  // namespace kestle::api::cases
