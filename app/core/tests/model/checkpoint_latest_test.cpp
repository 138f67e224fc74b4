#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <thread>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "base/util.hpp"
#include "model/checkpoint.hpp"
#include "model/store.hpp"
#include "temp_folder.hpp"

namespace kestle::checkpoint {
namespace {

namespace fs = std::filesystem;

struct Project {
  std::string put_state(std::string note, std::uint64_t time, const std::optional<std::string>& parent) {
    Manifest m;
    m.parent = parent;
    m.tabs = {TabRef{"Draft", "doc", store::put(objects, "draft " + note), "material", std::nullopt}};
    m.doc_hash = util::sha256_hex(note);
    m.local_time_ms = time;
    m.note = std::move(note);
    const std::string bytes = manifest_json(m);
    const std::string id = store::put(objects, bytes);
    util::write_durably(checkpoint_copy_path(path(), id), bytes);
    return id;
  }
  std::string latest_note() {
    const std::optional<SavedState> s = latest(path());
    return s ? s->manifest.note : "(none)";
  }
  const fs::path& path() const { return dir.path(); }

  testing::TempFolder dir;
  store::Store objects = store::open(dir.path());
};

// The newest state is read from what is new since the last look, and still agrees with the
// whole history's order as states are added, branch off and lose their parents.
TEST(Latest, FollowsTheHistoryAsStatesAreAdded) {
  Project p;
  EXPECT_EQ(p.latest_note(), "(none)");
  const std::string a = p.put_state("A", 1, std::nullopt);
  EXPECT_EQ(p.latest_note(), "A");
  const std::string b = p.put_state("B", 2, a);
  EXPECT_EQ(p.latest_note(), "B");
  p.put_state("C", 3, a);  // a branch from A: B's line ends the history order
  EXPECT_EQ(p.latest_note(), "C");
  p.put_state("D", 4, b);
  EXPECT_EQ(p.latest_note(), "C");
  p.put_state("O", 5, std::string(64, 'e'));  // its parent is not stored
  EXPECT_EQ(p.latest_note(), "O");
  EXPECT_EQ(p.latest_note(), list(p.path()).back().manifest.note);
}

TEST(Latest, AStateWhoseManifestWentFromTheStoreIsPassedOver) {
  Project p;
  const std::string a = p.put_state("A", 1, std::nullopt);
  const std::string b = p.put_state("B", 2, a);
  EXPECT_EQ(p.latest_note(), "B");
  fs::remove(store::object_path(p.objects, b));
  EXPECT_EQ(p.latest_note(), "A");
}

// Random histories of roots, branches, equal times and states whose parent is not stored: the
// newest state is always the last of the whole history's order.
TEST(Latest, IsTheLastOfTheHistoryOrderInRandomHistories) {
  std::mt19937 random(20261214);
  for (int history = 0; history < 30; ++history) {
    SCOPED_TRACE(history);
    Project p;
    std::vector<std::string> ids;
    for (int n = 0; n < 10; ++n) {
      const unsigned draw = random() % 6;
      std::optional<std::string> parent;
      if (draw == 1) parent = std::string(64, 'f');  // not stored
      if (draw >= 2 && !ids.empty()) parent = ids[random() % ids.size()];
      const std::uint64_t time = random() % 4;
      ids.push_back(p.put_state("S" + std::to_string(n), time, parent));
      ASSERT_EQ(latest(p.path())->id, list(p.path()).back().id) << "after state " << n;
    }
  }
}

// The newest state is kept between requests; a kept one whose object was removed or rewritten
// since is read afresh and passed over like any damaged state.
TEST(Latest, AKeptNewestStateIsNotTrustedOnceItsObjectChanged) {
  const std::vector<std::pair<const char*, void (*)(const fs::path&)>> changes = {
      {"removed", [](const fs::path& object) { fs::remove(object); }},
      {"rewritten", [](const fs::path& object) { util::write_durably(object, "{}"); }},
  };
  for (const auto& [what, change] : changes) {
    SCOPED_TRACE(what);
    Project p;
    const std::string a = p.put_state("A", 1, std::nullopt);
    const std::string b = p.put_state("B", 2, a);
    // Past the file clock's tick, so that the object read is kept.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    for (int look = 0; look < 3; ++look) EXPECT_EQ(p.latest_note(), "B");
    change(store::object_path(p.objects, b));
    EXPECT_EQ(p.latest_note(), "A");
  }
}

// A manifest that cannot be read for a reason other than damage (here a folder where the object
// file should be) is no damaged entry to leave out: the history fails rather than come back short.
TEST(Latest, AnUnreadableManifestFailsTheHistoryInsteadOfShorteningIt) {
  Project p;
  const std::string a = p.put_state("A", 1, std::nullopt);
  const std::string b = p.put_state("B", 2, a);
  const fs::path object = store::object_path(p.objects, b);
  fs::remove(object);
  fs::create_directories(object);
  for (auto read : {+[](const fs::path& dir) { list(dir); }, +[](const fs::path& dir) { latest(dir); }}) {
    try {
      read(p.path());
      ADD_FAILURE() << "the history was read without the unreadable state";
    } catch (const Error& e) {
      EXPECT_EQ(e.kind(), ErrorKind::Os) << e.text();
    }
  }
}

}  // namespace
}  // namespace kestle::checkpoint
