/*
 * Runs one decoded request by visiting its variant alternative. Commands on the NotYet list are
 * refused with an error, and every other command goes to its overload of cases::run. The helpers
 * below are shared by the cases. latest_state picks the newest checkpoint, and state_tabs turns it
 * back into tabs that can be saved. save_on_latest then writes a new state on top of it and
 * answers with that state's log row.
 */
#include "api.hpp"

#include <type_traits>
#include <utility>
#include <variant>

#include "api_cases.hpp"
#include "error.hpp"
#include "util_json.hpp"

namespace kestle::api {
namespace {

// has<U> is a fold over the pack: it is true when U is the same type as any listed T.
template <class... T>
struct Commands {
  template <class U>
  static constexpr bool has = (std::is_same_v<U, T> || ...);
};

// Commands whose case is not built yet: each answers "{cmd} is not available yet". A command
// leaves this list when its case is written.
using NotYet = Commands<
    request::Verify, request::Survey, request::ImportWork, request::AddTabs, request::ReorderDrafts,
    request::PagesCut, request::Darlings, request::Typesets, request::SaveTypeset, request::DeleteTypeset,
    request::ExportSelection, request::Comments, request::Fixture, request::Spelling, request::Suggestions,
    request::LearnWord, request::ForgetWord, request::WordProgress, request::SetGoal, request::BugReport,
    request::Sources, request::ImportSources, request::RemoveSource, request::CitationStyles, request::Habits,
    request::SetHabit, request::KeepHabitWord, request::SetHabitLists, request::Fonts, request::ExportTypst,
    request::ExportLatex, request::ExportDocx, request::ExportHtml, request::ExportEpub, request::RenameTab,
    request::AddComment, request::ReplyComment, request::ResolveComment, request::Index, request::Search,
    request::Certificate, request::Anchor, request::Upgrade, request::Parts, request::VerifyCertificate,
    request::Boards, request::NewBoard, request::NewCard, request::EditCard, request::FitCards,
    request::PlaceCard, request::MoveCard, request::SwapCards, request::RestoreBoard, request::ResizeCard,
    request::DeleteCard, request::RestoreCard, request::UnplaceCard>;

// True when some overload of cases::run accepts T as an rvalue, so having a case is detected from
// the overload set itself.
template <class T>
concept HasCase = requires(T&& r) {
  cases::run(std::move(r));
};

}  // namespace

nlohmann::json dispatch(request::Request request) {
  // The name is looked up by the variant's index, so kCommandNames must list the names in the same
  // order as request::Request's alternatives.
  const std::string_view cmd = request::kCommandNames[request.index()];
  return std::visit(
      [cmd](auto&& r) -> nlohmann::json {
        using T = std::decay_t<decltype(r)>;
        if constexpr (NotYet::has<T>) {
          // A command that is on NotYet and also has a case stops the build here, so the list
          // cannot keep a command that already works.
          static_assert(!HasCase<T>, "a command with a case must leave the not-yet list");
          throw Error(ErrorKind::Other, std::string(cmd) + " is not available yet");
        } else {
          return cases::run(std::move(r));
        }
      },
      std::move(request));
}

store::Store open_project(std::string_view project) {
  return store::open(std::filesystem::path(project));
}

checkpoint::SavedState latest_state(const std::filesystem::path& project) {
  // The last entry of the list is taken as the latest state. An empty history throws NotFound
  // rather than returning a default state.
  std::vector<checkpoint::SavedState> history = checkpoint::list(project);
  if (history.empty()) throw Error(ErrorKind::NotFound, "no checkpoint");
  return std::move(history.back());
}

const checkpoint::TabRef& find_tab(const checkpoint::Manifest& manifest, std::string_view name) {
  for (const checkpoint::TabRef& tab : manifest.tabs) {
    // Returns the first tab with that exact name, so with duplicate names the earlier one wins.
    // The reference points into manifest, which must outlive it.
    if (tab.name == name) return tab;
  }
  throw Error(ErrorKind::NotFound, "no tab named " + util::json::quoted_for_message(name));
}

std::vector<checkpoint::TabToSave> state_tabs(const std::filesystem::path& project,
                                              const checkpoint::SavedState& state) {
  std::vector<checkpoint::TabText> texts = checkpoint::tab_texts(project, state.id);
  const std::vector<checkpoint::TabRef>& refs = state.manifest.tabs;
  // The texts come from the same content-addressed state, so they pair with its tabs by position.
  if (texts.size() != refs.size()) throw Error(ErrorKind::Internal, "a saved state read twice differs");
  std::vector<checkpoint::TabToSave> out;
  out.reserve(texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) {
    // The name and text are moved out of texts, while the kind is taken from the manifest's ref at
    // the same position.
    out.push_back({std::move(texts[i].name), refs[i].kind, std::move(texts[i].text)});
  }
  return out;
}

nlohmann::json save_on_latest(const std::filesystem::path& project, const checkpoint::SavedState& latest,
                              std::span<const checkpoint::TabToSave> tabs, checkpoint::SaveOptions options) {
  // These three fields are overwritten whatever the caller set: the parent becomes the latest
  // state, any cut is dropped, and the page is carried over from the latest manifest.
  options.parent = latest.id;
  options.cut.reset();
  options.page = latest.manifest.page;
  return log_row_value(project, checkpoint::save(project, tabs, options));
}

nlohmann::json log_row_value(const std::filesystem::path& project, const checkpoint::SavedState& state) {
  return checkpoint::state_to_json(checkpoint::log_row(project, state));
}

}  // namespace kestle::api
