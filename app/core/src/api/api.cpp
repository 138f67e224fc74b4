#include "api/api.hpp"

#include <chrono>
#include <mutex>
#include <set>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "api/api_cases.hpp"
#include "api/api_files.hpp"
#include "base/error.hpp"
#include "base/leftovers.hpp"
#include "base/util.hpp"
#include "base/util_json.hpp"

namespace kestle::api {
namespace {

// A command whose case is not built yet answers "{cmd} is not available yet": having a case
// (an overload of cases::run) is what makes a command available, so no list can drift.
template <class T>
concept HasCase = requires(T&& r) {
  cases::run(std::move(r));
};

// The first time this process opens a project, what killed writers left in it goes; the first
// time it opens any, so do staging folders of dropped files older than a day.
void tidy_once(const std::filesystem::path& folder) {
  static std::mutex guard;
  static std::set<std::string> tidied;
  static bool staged = false;
  {
    std::lock_guard<std::mutex> hold(guard);
    if (!tidied.insert(folder.lexically_normal().native()).second) return;
    if (!std::exchange(staged, true)) {
      std::error_code ec;
      const std::filesystem::path temp = std::filesystem::temp_directory_path(ec);
      if (!ec) util::remove_old_folders(temp, kStagingPrefix, std::chrono::hours(24));
    }
  }
  util::remove_orphaned_temp_files(folder);
}

}  // namespace

nlohmann::json dispatch(request::Request&& request, ReplyUse use) {
  const std::string_view cmd = request::kCommandNames[request.index()];
  return std::visit(
      [cmd, use](auto&& r) -> nlohmann::json {
        using T = std::decay_t<decltype(r)>;
        if constexpr (requires { cases::run(std::move(r), use); }) {
          return cases::run(std::move(r), use);
        } else if constexpr (HasCase<T>) {
          return cases::run(std::move(r));
        } else {
          // Refused like any request this build cannot carry out.
          throw Error(ErrorKind::InvalidInput, std::string(cmd) + " is not available yet");
        }
      },
      std::move(request));
}

store::Store open_project(std::string_view project) {
  const std::filesystem::path folder(project);
  util::check_path_fits(folder);
  store::Store store = store::open(folder);
  tidy_once(folder);
  return store;
}

checkpoint::SavedState latest_state(const std::filesystem::path& project) {
  std::optional<checkpoint::SavedState> latest = checkpoint::latest(project);
  if (!latest) throw Error(ErrorKind::NotFound, "no checkpoint");
  return std::move(*latest);
}

const checkpoint::TabRef& find_tab(const checkpoint::Manifest& manifest, std::string_view name) {
  for (const checkpoint::TabRef& tab : manifest.tabs) {
    if (tab.name == name) return tab;
  }
  throw Error(ErrorKind::NotFound, "no tab named " + util::json::quoted_for_message(name));
}

std::vector<checkpoint::TabToSave> state_tabs(const std::filesystem::path& project,
                                              const checkpoint::SavedState& state) {
  return checkpoint::tabs_to_save(project, state);
}

nlohmann::json save_on_latest(const std::filesystem::path& project, const checkpoint::SavedState& latest,
                              std::span<const checkpoint::TabToSave> tabs, checkpoint::SaveOptions options) {
  options.parent = latest.id;
  options.parent_state = &latest;
  options.cut.reset();
  options.page = latest.manifest.page;
  return log_row_value(project, checkpoint::save(project, tabs, options));
}

nlohmann::json log_row_value(const std::filesystem::path& project, const checkpoint::SavedState& state) {
  return checkpoint::state_to_json(checkpoint::log_row(project, state));
}

}  // namespace kestle::api
