// Canonical text and comparison: "canonical" and "diff".
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "api/api.hpp"
#include "api/api_cases.hpp"
#include "base/bounded_lru.hpp"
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

json count(std::size_t n) { return json(static_cast<std::uint64_t>(n)); }

// Reply objects are built with their members in name order (see util::ObjectBuilder): a comparison of
// many tabs replies with thousands of them.
json paragraph_value(const std::optional<canonical::ParaInput>& p) {
  if (!p) return nullptr;
  util::ObjectBuilder out;
  if (p->item) {
    util::ObjectBuilder item;
    item.put("depth", count(p->item->depth)).put("ordered", p->item->ordered);
    out.put("item", item.take());
  } else {
    out.put("item", nullptr);
  }
  out.put("level", count(p->level)).put("text", p->text);
  return out.take();
}

json summary_value(const diff::ParagraphDiff& d) {
  util::ObjectBuilder out;
  out.put("identical", d.identical).put("moved_and_edited", count(d.moved_and_edited));
  out.put("paragraphs_added", count(d.paragraphs_added)).put("paragraphs_changed", count(d.paragraphs_changed));
  out.put("paragraphs_moved", count(d.paragraphs_moved)).put("paragraphs_removed", count(d.paragraphs_removed));
  out.put("paragraphs_unchanged", count(d.paragraphs_unchanged)).put("sections_added", count(d.sections_added));
  out.put("sections_changed", count(d.sections_changed)).put("sections_moved", count(d.sections_moved));
  out.put("sections_removed", count(d.sections_removed)).put("sections_renamed", count(d.sections_renamed));
  out.put("words_added", count(d.words_added)).put("words_removed", count(d.words_removed));
  return out.take();
}

json section_value(const diff::DiffSection& s, std::size_t index) {
  util::ObjectBuilder out;
  out.put("heading_after", opt_index(s.heading_after)).put("heading_before", opt_index(s.heading_before));
  out.put("index", count(index)).put("level", count(s.level));
  out.put("paragraphs_added", count(s.paragraphs_added)).put("paragraphs_changed", count(s.paragraphs_changed));
  out.put("paragraphs_moved", count(s.paragraphs_moved)).put("paragraphs_removed", count(s.paragraphs_removed));
  out.put("paragraphs_unchanged", count(s.paragraphs_unchanged)).put("status", std::string(diff::name(s.status)));
  out.put("title", s.title).put("title_before", s.title_before ? json(*s.title_before) : json(nullptr));
  out.put("words_added", count(s.words_added)).put("words_removed", count(s.words_removed));
  return out.take();
}

json change_value(const diff::DiffChange& c) {
  json::array_t runs;
  runs.reserve(c.runs.size());
  for (const diff::WordRun& run : c.runs) {
    util::ObjectBuilder r;
    r.put("op", std::string(diff::name(run.op))).put("text", run.text);
    runs.push_back(r.take());
  }
  util::ObjectBuilder out;
  out.put("after", opt_index(c.after)).put("before", opt_index(c.before)).put("block", opt_index(c.block));
  out.put("edited", c.edited).put("now", paragraph_value(c.now)).put("op", std::string(diff::name(c.op)));
  out.put("runs", std::move(runs)).put("same_words", c.same_words).put("section", count(c.section));
  out.put("was", paragraph_value(c.was)).put("words_added", count(c.words_added));
  out.put("words_removed", count(c.words_removed));
  return out.take();
}

json sections_value(const diff::ParagraphDiff& d) {
  json::array_t sections;
  sections.reserve(d.sections.size());
  for (std::size_t i = 0; i < d.sections.size(); ++i) sections.push_back(section_value(d.sections[i], i));
  return sections;
}

// The "sections" and "summary" of the tabs equal on both sides, made once for each outline the outline
// memo keeps and copied into later replies: building them member by member was most of what a
// comparison of many tabs, few of them changed, cost. They depend on the outline alone (a section's
// index is its place in its own tab), so they are keyed by the outline object, which the memo hands out
// again for as long as the text's files stand as they were read; a piece holds its outline, so that
// object cannot become another's meanwhile. An outline read afresh is another object: a new piece.
// Bounded by entries and by an estimate of the bytes held, the least recently used going first. Safe
// from several threads; no lock is held while a piece is made or copied.
class EqualTabPieces {
 public:
  struct Piece {
    std::shared_ptr<const diff::ParagraphDiff> outline;
    json sections;
    json summary;
    // The same as compact nodes for a reply that is sent: copied as two blocks of text.
    json sections_sent;
    json summary_sent;
  };

  EqualTabPieces(std::size_t max_entries, std::size_t max_bytes) : kept_(max_entries, max_bytes) {}

  std::shared_ptr<const Piece> of(const std::shared_ptr<const diff::ParagraphDiff>& outline) {
    const diff::ParagraphDiff* key = outline.get();
    {
      std::lock_guard lock(mutex_);
      if (std::shared_ptr<const Piece> known = kept_.find(key)) return known;
    }
    auto piece = std::make_shared<Piece>();
    piece->outline = outline;
    piece->sections = sections_value(*outline);
    piece->summary = summary_value(*outline);
    piece->sections_sent = util::json::compact_node({util::json::dump(piece->sections)});
    piece->summary_sent = util::json::compact_node({util::json::dump(piece->summary)});
    const std::size_t bytes = size_of(*outline) + util::json::compact_size(piece->sections_sent) +
                              util::json::compact_size(piece->summary_sent);
    std::lock_guard lock(mutex_);
    if (kept_.keeps(bytes)) kept_.put(key, piece, bytes);
    return piece;
  }

 private:
  // Roughly what a piece and the outline it holds take: a reply member costs a tree node and often a
  // name of its own; enough to keep the bound honest, not an exact count.
  static std::size_t size_of(const diff::ParagraphDiff& outline) {
    constexpr std::size_t kMember = 128;
    std::size_t n = sizeof(Piece) + 16 * kMember;  // the summary
    for (const diff::DiffSection& s : outline.sections) {
      n += sizeof(s) + 14 * kMember + 2 * (s.title.size() + (s.title_before ? s.title_before->size() : 0));
    }
    return n;
  }

  std::mutex mutex_;
  util::BoundedLru<const diff::ParagraphDiff*, const Piece> kept_;
};

EqualTabPieces& equal_tab_pieces() {
  // As many as the outline memo keeps outlines, a little more in bytes: a member weighs more than a title.
  static EqualTabPieces pieces(4096, 16u << 20);
  return pieces;
}

// The changes the author is shown: everything that is not unchanged, and with one section
// chosen, that section's unchanged paragraphs too, in the differ's order.
json tab_value(const diff::TabDiff& tab, const diff::RunDetail& detail, ReplyUse use) {
  const diff::ParagraphDiff& d = tab.result();
  json::array_t changes;
  for (const diff::DiffChange& c : d.changes) {
    const bool shown = c.op != diff::ChangeOp::Unchanged ||
                       (detail.kind == diff::RunDetail::Kind::Section && c.section == detail.section);
    if (shown) changes.push_back(change_value(c));
  }
  json sections;
  json summary;
  if (tab.known_outline) {
    const std::shared_ptr<const EqualTabPieces::Piece> piece = equal_tab_pieces().of(tab.known_outline);
    const bool sent = use == ReplyUse::sent;
    sections = sent ? piece->sections_sent : piece->sections;
    summary = sent ? piece->summary_sent : piece->summary;
  } else {
    sections = sections_value(d);
    summary = summary_value(d);
  }
  util::ObjectBuilder out;
  out.put("changes", std::move(changes)).put("present_after", tab.present_after);
  out.put("present_before", tab.present_before).put("sections", std::move(sections));
  out.put("summary", std::move(summary)).put("tab", tab.name);
  return out.take();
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
  // The first tab of each name, found without a search through a long state's tabs for every tab.
  auto first_of = [](const std::vector<checkpoint::TabRef>& tabs) {
    std::unordered_map<std::string_view, const checkpoint::TabRef*> first;
    first.reserve(tabs.size());
    for (const checkpoint::TabRef& tab : tabs) first.emplace(tab.name, &tab);
    return first;
  };
  const auto first_before = first_of(before);
  const auto first_after = first_of(after);
  auto side = [&](const std::vector<checkpoint::TabRef>& tabs, const auto& first, const auto& other_first,
                  std::vector<diff::NamedText>& out) {
    for (const checkpoint::TabRef& tab : tabs) {
      diff::NamedText named{tab.name, {}};
      // Only the first tab of a name takes part; the others are there to be found, as before.
      if (compared(tab.name) && first.at(tab.name) == &tab) {
        const auto found = other_first.find(tab.name);
        const checkpoint::TabRef* partner = found == other_first.end() ? nullptr : found->second;
        const bool equal = partner != nullptr && partner->chunk == tab.chunk;
        if (!state.list_equal_tabs && equal) {
          if (!state.equal_outlines.contains(tab.name)) {
            state.equal_outlines.emplace(tab.name, checkpoint::outline_memo().shared(project, tab.chunk));
          }
        } else {
          named.text = checkpoint::text_once(project, tab.chunk, texts);
        }
      }
      out.push_back(std::move(named));
    }
  };
  side(before, first_before, first_after, state.old_tabs);
  side(after, first_after, first_before, state.new_tabs);
}

}  // namespace

json run(request::Canonical&& r) {
  std::string text = canonical::render(r.paragraphs);
  json out = json::object();
  util::json_put_str(out, "sha256", util::sha256_hex(text));
  out["text"] = std::move(text);
  return out;
}

json run(request::Diff&& r, ReplyUse use) {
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

  std::unordered_set<std::string_view> old_names;
  old_names.reserve(state.old_tabs.size());
  for (const diff::NamedText& tab : state.old_tabs) {
    state.names.push_back(tab.name);
    old_names.insert(tab.name);
  }
  for (const diff::NamedText& tab : state.new_tabs) {
    if (!old_names.contains(tab.name)) state.names.push_back(tab.name);
  }

  json tabs = json::array();
  while (std::optional<diff::TabDiff> tab = diff::next_tab_diff(state)) {
    tabs.push_back(tab_value(*tab, state.detail, use));
  }
  json out = json::object();
  util::json_put_str(out, "from", r.from);
  out["tabs"] = std::move(tabs);
  util::json_put_str(out, "to", to_id);
  return out;
}

}  // namespace kestle::api::cases
