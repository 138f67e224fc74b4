// Comments, tab renaming (which carries a tab's comments and looks), boards and cards.
#include <string>
#include <utility>
#include <vector>

#include "api/api.hpp"
#include "api/api_cases.hpp"
#include "base/error.hpp"
#include "base/util.hpp"
#include "base/util_json.hpp"
#include "model/checkpoint.hpp"
#include "model/inline_marks.hpp"
#include "notes/cards.hpp"
#include "notes/cards_ops.hpp"
#include "notes/comments.hpp"

namespace kestle::api::cases {
namespace {

using nlohmann::json;

json ok_reply() { return json{{"ok", true}}; }

// Marked noreturn so a caller can use it as the whole failure branch of an if.
[[noreturn]] void no_comment(const std::string& id, const std::string& tab) {
  throw Error(ErrorKind::NotFound, "no comment " + id + " on " + util::json::quoted_for_message(tab));
}

// Replies of the form {key: extra, sheet: every board after the change}, so the page gets the new
// item and the full state together.
json sheet_with(std::string_view key, json extra, const cards::BoardsState& state) {
  json out = json::object();
  out[std::string(key)] = std::move(extra);
  out["sheet"] = cards::boards_to_value(state);
  return out;
}

json moved_reply(const cards::Moved& moved) {
  return sheet_with("moved", cards::move_result_to_value(moved.result), moved.state);
}

}  // namespace

json run(request::Comments&& r) {
  const store::Store store = open_project(r.project);
  // Without a tab the reply is every stored comment as stored, not anchored to any text.
  if (!r.tab) return comments::comments_to_value(comments::load(store.root));

  // With a tab, comments are anchored to that tab's text in the latest saved state or the one id
  // names.
  const checkpoint::SavedState state = checkpoint::load_or_latest(store.root, r.id);
  const std::string text = checkpoint::tab_text(store.root, state.manifest.tabs, *r.tab).second;
  const comments::Comments all = comments::load(store.root);
  json out = json::array();
  const auto list = all.find(*r.tab);
  // A tab with no comments gives an empty array.
  if (list == all.end()) return out;
  for (const comments::AnchoredComment& a : comments::anchor_comments(list->second, text))
    out.push_back(comments::anchored_to_value(a));
  return out;
}

json run(request::AddComment&& r) {
  const store::Store store = open_project(r.project);
  comments::Comment c;
  c.author = std::move(r.author);
  c.text = std::move(r.text);
  c.para = r.para;
  // The anchor is a hash of the paragraph's text, kept next to para.
  c.imported_from = comments::kWrittenHere;
  c.anchor = inline_marks::text_hash(r.para_text);
  c.quote = std::move(r.quote);
  return json{{"id", comments::add_comment(store.root, r.tab, c)}};
}

json run(request::ReplyComment&& r) {
  const store::Store store = open_project(r.project);
  // A false return means no such comment on that tab, reported as NotFound.
  if (!comments::reply_comment(store.root, r.tab, r.id, std::move(r.author), std::move(r.text), util::now_ms()))
    no_comment(r.id, r.tab);
  return ok_reply();
}

json run(request::ResolveComment&& r) {
  const store::Store store = open_project(r.project);
  if (!comments::resolve_comment(store.root, r.tab, r.id, r.resolved)) no_comment(r.id, r.tab);
  return ok_reply();
}

json run(request::RenameTab&& r) {
  const store::Store store = open_project(r.project);
  // Renaming always builds on the latest saved state.
  const checkpoint::SavedState base = latest_state(store.root);
  // Its result is unused; the call is there for the lookup of the source tab.
  find_tab(base.manifest, r.from);
  // The check runs over every tab including the source, so renaming a tab to its own name is
  // refused as already existing.
  for (const checkpoint::TabRef& t : base.manifest.tabs) {
    if (t.name == r.to)
      throw Error(ErrorKind::AlreadyExists, "a tab named " + util::json::quoted_for_message(r.to) + " already exists");
  }

  // Texts are taken from the base unchanged; only the entry under the old name is relabelled.
  std::vector<checkpoint::TabToSave> tabs = state_tabs(store.root, base);
  for (checkpoint::TabToSave& t : tabs) {
    if (t.name == r.from) t.name = r.to;
  }
  // Manuscript marks and works are keyed by name, so both are rebuilt with the old name swapped
  // for the new one; without this they would point at a tab that no longer exists.
  auto renamed = [&](const std::string& name) { return name == r.from ? r.to : name; };
  std::vector<std::string> manuscripts;
  checkpoint::Works works;
  for (const checkpoint::TabRef& t : base.manifest.tabs) {
    if (t.is_manuscript()) manuscripts.push_back(renamed(t.name));
    if (t.work) works.emplace(renamed(t.name), *t.work);
  }
  // The texts are unchanged, so the base's looks stand as they are; the tab's sheet goes with it
  // under its new name (a stale sheet left under that name by an earlier tab does not).
  std::optional<presentation::Presentation> sheets = base.manifest.presentation;
  if (sheets) {
    auto sheet = sheets->extract(r.from);
    // The target name is cleared even when the source had no sheet.
    sheets->erase(r.to);
    if (!sheet.empty()) {
      sheet.key() = r.to;
      sheets->insert(std::move(sheet));
    }
  }

  checkpoint::SaveOptions options;
  options.manuscripts = std::move(manuscripts);
  // The new state's parent is the base, and the page setup is carried over as it was.
  options.parent = base.id;
  // Example note: rename "Draft" → "Book", each name quoted for the message.
  options.note = "rename " + util::json::quoted_for_message(r.from) + " \u2192 " + util::json::quoted_for_message(r.to);
  options.page = base.manifest.page;
  options.presentation = std::move(sheets);
  const checkpoint::SavedState saved = checkpoint::save_with_works(store.root, tabs, options, works);
  // The state stands even when the comments cannot follow; the author is told by this error.
  comments::rename_tab(store.root, r.from, r.to);
  // The reply is the log row of the newly saved state.
  return log_row_value(store.root, saved);
}

// ---- Boards and cards: each opens the project, runs one operation and shows the state after it ----

json run(request::Boards&& r) { return cards::boards_to_value(cards::load_boards(open_project(r.project).root)); }

json run(request::NewBoard&& r) {
  const store::Store store = open_project(r.project);
  return cards::boards_to_value(cards::new_board(store.root, r.name).state);
}

json run(request::NewCard&& r) {
  const store::Store store = open_project(r.project);
  // The card is stamped with the current time in milliseconds; the reply gives its id under card,
  // next to the boards.
  const cards::Made<cards::Card> made =
      cards::new_card(store.root, r.board, r.title, std::move(r.blocks), r.width, util::now_ms());
  return sheet_with("card", made.made.id, made.state);
}

json run(request::EditCard&& r) {
  const store::Store store = open_project(r.project);
  return cards::boards_to_value(cards::edit_card(store.root, r.card, r.title, std::move(r.blocks)));
}

json run(request::FitCards&& r) {
  const store::Store store = open_project(r.project);
  std::vector<cards::FitSize> sizes;
  sizes.reserve(r.sizes.size());
  // Each size triple is moved into the card operation's own form before fitting.
  for (request::SizeTriple& t : r.sizes) sizes.push_back({std::move(t.card), t.cols, t.rows});
  return cards::boards_to_value(cards::fit_cards(store.root, r.board, sizes));
}

json run(request::PlaceCard&& r) {
  const store::Store store = open_project(r.project);
  return cards::boards_to_value(cards::place_card(store.root, r.board, r.card, r.width));
}

json run(request::MoveCard&& r) {
  const store::Store store = open_project(r.project);
  // Moves and swaps answer {moved, sheet}: what the move did and the boards after it.
  return moved_reply(cards::move_card(store.root, r.board, r.card, r.col, r.row, r.width, r.dir));
}

json run(request::SwapCards&& r) {
  const store::Store store = open_project(r.project);
  return moved_reply(cards::swap_cards(store.root, r.board, r.a, r.b, r.width));
}

json run(request::RestoreBoard&& r) {
  const store::Store store = open_project(r.project);
  return cards::boards_to_value(cards::restore_board(store.root, r.board, std::move(r.spots)));
}

json run(request::ResizeCard&& r) {
  const store::Store store = open_project(r.project);
  return cards::boards_to_value(cards::resize_card(store.root, r.board, r.card, r.cols, r.rows, r.by_author));
}

json run(request::DeleteCard&& r) {
  const store::Store store = open_project(r.project);
  return cards::boards_to_value(cards::delete_card(store.root, r.card));
}

json run(request::RestoreCard&& r) {
  const store::Store store = open_project(r.project);
  return cards::boards_to_value(cards::restore_card(store.root, r.card, r.width));
}

json run(request::UnplaceCard&& r) {
  const store::Store store = open_project(r.project);
  return cards::boards_to_value(cards::unplace_card(store.root, r.board, r.card));
}

}  // namespace kestle::api::cases
