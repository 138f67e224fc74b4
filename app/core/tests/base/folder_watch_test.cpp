/*
 * Checks that a FolderWatch started on a folder reports the names added to and removed from it in
 * the order the events happen, reports each event only once, goes silent for good once the folder
 * at that path is removed, moved or replaced, and cannot be started on a missing path or on a
 * file. Each test gets its watch through watch_on and skips rather than fails when the watch is
 * missing on a file system it does not vouch for. A call to changes() gives a value that tests
 * false once the watch is lost.
 */
#include "base/folder_watch.hpp"

#include <gtest/gtest.h>
#include <linux/magic.h>
#include <sys/statfs.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "temp_folder.hpp"

namespace kestle::util {
namespace {

namespace fs = std::filesystem;

void touch(const fs::path& file) { std::ofstream(file) << "x"; }

// A watch where the temporary folder lies on a file system every change of which this kernel sees.
std::unique_ptr<FolderWatch> watch_on(const fs::path& folder) {
  // A null watch is let through only when statfs succeeds and reports neither ext4 nor tmpfs. On
  // those two, or when statfs itself fails, the EXPECT below turns a missing watch into a failure.
  std::unique_ptr<FolderWatch> watch = FolderWatch::start(folder);
  struct statfs st {};
  if (!watch && ::statfs(folder.c_str(), &st) == 0 && st.f_type != EXT4_SUPER_MAGIC && st.f_type != TMPFS_MAGIC) {
    return nullptr;
  }
  EXPECT_NE(watch, nullptr) << "no watch on a local folder";
  return watch;
}

TEST(FolderWatch, TellsNamesAddedAndRemovedInTheirOrder) {
  testing::TempFolder dir;
  const fs::path folder = dir / "watched";
  fs::create_directories(folder);
  auto watch = watch_on(folder);
  if (!watch) GTEST_SKIP() << "the temporary folder is not on a local file system";

  // The first call, made before anything happens, must give empty lists, so the next call sees
  // only the events below.
  ASSERT_TRUE(watch->changes());
  EXPECT_TRUE(watch->changes()->added.empty());
  touch(folder / "a.json");
  // b.tmp is written outside the folder, so only its rename into the folder shows, as an added
  // b.json.
  touch(dir / "b.tmp");
  fs::rename(dir / "b.tmp", folder / "b.json");
  touch(folder / "c.json");
  // c.json is created and then deleted, so it appears in both lists. Moving a.json out of the
  // folder counts as a removal that comes after it.
  fs::remove(folder / "c.json");
  fs::rename(folder / "a.json", dir / "a.json");
  fs::create_directories(dir / "elsewhere");
  touch(dir / "elsewhere" / "unseen.json");  // not in the folder

  const auto changes = watch->changes();
  ASSERT_TRUE(changes);
  EXPECT_EQ(changes->added, (std::vector<std::string>{"a.json", "b.json", "c.json"}));
  EXPECT_EQ(changes->removed, (std::vector<std::string>{"c.json", "a.json"}));
  // Each change is told once.
  const auto again = watch->changes();
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->added.empty() && again->removed.empty());
}

// Once the folder at the path is not the one watched, the watch tells nothing more, ever.
TEST(FolderWatch, IsLostWhenTheFolderGoesOrIsReplaced) {
  const std::vector<std::pair<const char*, std::function<void(const fs::path&)>>> cases = {
      {"removed", [](const fs::path& f) { fs::remove_all(f); }},
      {"moved away", [](const fs::path& f) { fs::rename(f, f.parent_path() / "moved"); }},
      {"replaced by a copy",
       [](const fs::path& f) {
         // The copy ends up at the same path but is a different folder, so the watch must still
         // count as lost.
         fs::copy(f, f.parent_path() / "copy", fs::copy_options::recursive);
         fs::rename(f, f.parent_path() / "old");
         fs::rename(f.parent_path() / "copy", f);
       }},
      {"its parent replaced",
       [](const fs::path& f) {
         // Renaming the parent moves the watched folder along with it. A new folder made at the
         // old path must not bring the watch back.
         const fs::path project = f.parent_path();
         fs::rename(project, project.parent_path() / "old-project");
         fs::create_directories(f);
       }},
  };
  for (const auto& [what, change] : cases) {
    SCOPED_TRACE(what);
    testing::TempFolder dir;
    const fs::path folder = dir / "project" / "watched";
    fs::create_directories(folder);
    touch(folder / "a.json");
    auto watch = watch_on(folder);
    if (!watch) GTEST_SKIP() << "the temporary folder is not on a local file system";
    change(folder);
    EXPECT_FALSE(watch->changes());
    // A file added to whatever folder now sits at the path must still not be reported.
    if (fs::exists(folder)) touch(folder / "b.json");
    EXPECT_FALSE(watch->changes());
  }
}

TEST(FolderWatch, NoneForAFolderThatIsNotThere) {
  testing::TempFolder dir;
  // A missing path and a path to a regular file both give no watch.
  EXPECT_EQ(FolderWatch::start(dir / "missing"), nullptr);
  touch(dir / "file");
  EXPECT_EQ(FolderWatch::start(dir / "file"), nullptr);
}

}  // namespace
}  // namespace kestle::util
