#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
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

// Between two looks another program changes the history folder: every change leaves the newest
// state the last of the whole history's order, whether the look follows the change or reads the
// folder afresh.
TEST(Latest, FollowsChangesMadeToTheHistoryFolderBetweenLooks) {
  struct Case {
    const char* what;
    std::function<void(Project&, const std::vector<std::string>&)> change;
    const char* newest;
  };
  const auto copy_of = [](Project& p, const std::string& id) { return checkpoint_copy_path(p.path(), id); };
  const std::vector<Case> cases = {
      {"a child of the newest", [](Project& p, const auto& ids) { p.put_state("D", 40, ids[2]); }, "D"},
      {"two states in a line", [](Project& p, const auto& ids) { p.put_state("E", 50, p.put_state("D", 40, ids[2])); },
       "E"},
      {"a branch from an earlier state", [](Project& p, const auto& ids) { p.put_state("D", 15, ids[0]); }, "C"},
      {"a later branch from an earlier state", [](Project& p, const auto& ids) { p.put_state("D", 40, ids[0]); }, "D"},
      {"a new root", [](Project& p, const auto&) { p.put_state("D", 40, std::nullopt); }, "C"},
      {"the newest's entry removed", [&](Project& p, const auto& ids) { fs::remove(copy_of(p, ids[2])); }, "B"},
      {"the newest's entry moved away",
       [&](Project& p, const auto& ids) { fs::rename(copy_of(p, ids[2]), p.path() / "aside.json"); }, "B"},
      {"a child whose manifest comes after its entry",
       [&](Project& p, const auto& ids) {
         Project other;
         const std::string d = other.put_state("D", 40, ids[2]);
         fs::copy_file(copy_of(other, d), copy_of(p, d));
         EXPECT_EQ(p.latest_note(), "C");  // not readable yet
         fs::copy(other.path() / "objects", p.path() / "objects",
                  fs::copy_options::recursive | fs::copy_options::skip_existing);
       },
       "D"},
      {"the folder replaced by an older copy",
       [](Project& p, const auto& ids) {
         const fs::path folder = p.path() / "checkpoints";
         fs::copy(folder, p.path() / "copy");
         fs::remove(p.path() / "copy" / (ids[2] + ".json"));
         fs::rename(folder, p.path() / "old");
         fs::rename(p.path() / "copy", folder);
       },
       "B"},
      {"the project replaced by an older copy",
       [](Project& p, const auto& ids) {
         const fs::path project = p.path();
         fs::copy(project, project.parent_path() / (project.filename().string() + "-copy"),
                  fs::copy_options::recursive);
         fs::rename(project, project.parent_path() / (project.filename().string() + "-old"));
         fs::rename(project.parent_path() / (project.filename().string() + "-copy"), project);
         fs::remove(project / "checkpoints" / (ids[2] + ".json"));
         fs::remove_all(project.parent_path() / (project.filename().string() + "-old"));
       },
       "B"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Project p;
    const std::string a = p.put_state("A", 10, std::nullopt);
    const std::string b = p.put_state("B", 20, a);
    const std::string cc = p.put_state("C", 30, b);
    EXPECT_EQ(p.latest_note(), "C");
    c.change(p, {a, b, cc});
    EXPECT_EQ(p.latest_note(), c.newest);
    EXPECT_EQ(p.latest_note(), list(p.path()).back().manifest.note);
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

// A state loaded by its id is kept for the next load only while its object stands as it was read.
TEST(Load, AKeptStateIsNotTrustedOnceItsObjectChanged) {
  const std::vector<std::pair<const char*, void (*)(const fs::path&)>> changes = {
      {"removed", [](const fs::path& object) { fs::remove(object); }},
      {"rewritten", [](const fs::path& object) { util::write_durably(object, "{}"); }},
      {"made a link",
       [](const fs::path& object) {
         const fs::path elsewhere = object.string() + ".elsewhere";
         fs::rename(object, elsewhere);
         fs::create_symlink(elsewhere, object);
       }},
  };
  for (const auto& [what, change] : changes) {
    SCOPED_TRACE(what);
    Project p;
    const std::string a = p.put_state("A", 1, std::nullopt);
    // Past the file clock's tick, so that the object read is kept.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    for (int look = 0; look < 3; ++look) EXPECT_EQ(load(p.path(), a).manifest.note, "A");
    change(store::object_path(p.objects, a));
    try {
      load(p.path(), a);
      ADD_FAILURE() << "a changed object was loaded";
    } catch (const Error& e) {
      EXPECT_TRUE(is_damaged_or_missing(e)) << e.text();
    }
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
