// Tab commands: a tab's role, a new tab, removing one and its kind, each saved as a new state.
#include <algorithm>
#include <array>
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

namespace kestle::api::cases {
namespace {

using nlohmann::json;

// The kinds ReclassifyTab accepts, in the order its refusal lists them; any other kind is refused
// before the project is opened.
constexpr std::array<std::string_view, 5> kTabKinds = {"prose", "notes", "outline", "unsure", "empty"};

// Accepts exactly the two role names from checkpoint; any other text, including empty text, is
// InvalidInput.
void check_role(std::string_view role) {
  if (role != checkpoint::kManuscript && role != checkpoint::kMaterial) {
    throw Error(ErrorKind::InvalidInput, "role must be manuscript or material");
  }
}

}  // namespace

json run(request::SetTabRole&& r) {
  check_role(r.role);
  const store::Store store = open_project(r.project);
  const checkpoint::SavedState base = latest_state(store.root);
  // The lookup's result is not used here; the call matters only for what find_tab does with a name
  // the latest state lacks.
  find_tab(base.manifest, r.tab);

  std::vector<std::string> manuscripts = checkpoint::manuscript_names(base.manifest.tabs);
  // Erasing first and then appending keeps the tab in the list at most once: making a manuscript a
  // manuscript again moves it to the end, and making it material just drops it.
  std::erase(manuscripts, r.tab);
  if (r.role == checkpoint::kManuscript) manuscripts.push_back(r.tab);
  const std::string note = util::json::quoted_for_message(r.tab) + " is now " + r.role;
  return save_on_latest(store.root, base, state_tabs(store.root, base),
                        {.manuscripts = std::move(manuscripts), .note = note});
}

json run(request::NewTab&& r) {
  // The name is trimmed before every check, so a name of only white space counts as empty, and a
  // padded name is compared, saved and reported without its padding.
  const std::string name(canonical::detail::trim_white(r.name));
  if (name.empty()) throw Error(ErrorKind::InvalidInput, "a tab needs a name");
  check_role(r.role);
  const store::Store store = open_project(r.project);
  const checkpoint::SavedState base = latest_state(store.root);
  const auto& tabs = base.manifest.tabs;
  // The duplicate check is an exact comparison of the trimmed name against the latest state's
  // tabs.
  if (std::any_of(tabs.begin(), tabs.end(), [&](const checkpoint::TabRef& t) { return t.name == name; })) {
    throw Error(ErrorKind::InvalidInput,
                "this project already has a tab called " + util::json::quoted_for_message(name));
  }

  std::vector<checkpoint::TabToSave> next = state_tabs(store.root, base);
  // The new tab joins after every existing tab, with an empty third member.
  next.push_back({name, std::move(r.kind), ""});
  std::vector<std::string> manuscripts = checkpoint::manuscript_names(base.manifest.tabs);
  if (r.role == checkpoint::kManuscript) manuscripts.push_back(name);
  const std::string note = "new " + r.role + " " + util::json::quoted_for_message(name);
  return save_on_latest(store.root, base, next, {.manuscripts = std::move(manuscripts), .note = note});
}

json run(request::DeleteTab&& r) {
  const store::Store store = open_project(r.project);
  const checkpoint::SavedState base = latest_state(store.root);
  // A manuscript is refused before the count is checked, so a project whose only tab is a
  // manuscript gets the manuscript message.
  if (find_tab(base.manifest, r.tab).is_manuscript()) {
    throw Error(ErrorKind::InvalidInput,
                util::json::quoted_for_message(r.tab) +
                    " is a manuscript and drafts may claim it \u2014 treat it as material first if you mean to stop "
                    "carrying it");
  }
  if (base.manifest.tabs.size() == 1) throw Error(ErrorKind::InvalidInput, "a project needs at least one tab");

  std::vector<checkpoint::TabToSave> next = state_tabs(store.root, base);
  // Removes every entry carrying the name; no manuscript list is passed here, unlike the role and
  // new-tab commands.
  std::erase_if(next, [&](const checkpoint::TabToSave& t) { return t.name == r.tab; });
  return save_on_latest(store.root, base, next, {.note = "remove " + util::json::quoted_for_message(r.tab)});
}

json run(request::ReclassifyTab&& r) {
  if (std::find(kTabKinds.begin(), kTabKinds.end(), r.kind) == kTabKinds.end()) {
    std::string kinds;
    for (std::string_view k : kTabKinds) kinds += (kinds.empty() ? "" : ", ") + util::json::quoted_for_message(k);
    throw Error(ErrorKind::InvalidInput, "kind must be one of [" + kinds + "]");
  }
  const store::Store store = open_project(r.project);
  const checkpoint::SavedState base = latest_state(store.root);
  find_tab(base.manifest, r.tab);

  std::vector<checkpoint::TabToSave> next = state_tabs(store.root, base);
  // Every entry with that name gets the new kind; other tabs carry over as state_tabs gave them.
  for (checkpoint::TabToSave& t : next) {
    if (t.name == r.tab) t.kind = r.kind;
  }
  const std::string note = "reclassify " + util::json::quoted_for_message(r.tab) + " \u2192 " + r.kind;
  return save_on_latest(store.root, base, next, {.note = note});
}

}  // namespace kestle::api::cases
