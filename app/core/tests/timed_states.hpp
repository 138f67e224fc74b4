#pragma once
// Saved states made with a chosen time, for tests that hinge on when states were saved: each
// tab's text goes into the store, then the manifest and its copy in the history folder.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/util.hpp"
#include "model/checkpoint.hpp"
#include "model/store.hpp"

namespace kestle::testing {

struct TimedTab {
  std::string name;
  std::string text;
};

inline checkpoint::SavedState save_at(const std::filesystem::path& project, const std::vector<TimedTab>& tabs,
                                      std::uint64_t ms, std::optional<std::string> parent = std::nullopt) {
  const store::Store store = store::open(project);
  checkpoint::Manifest m;
  m.parent = std::move(parent);
  m.local_time_ms = ms;
  m.note = "save";
  for (const TimedTab& t : tabs)
    m.tabs.push_back({.name = t.name, .kind = "prose", .chunk = store::put(store, t.text)});
  const std::string bytes = checkpoint::manifest_json(m);
  const std::string id = store::put(store, bytes);
  util::write_file(checkpoint::checkpoint_copy_path(project, id), bytes);
  return {id, std::move(m)};
}

}  // namespace kestle::testing
