/*
 * Exercises the management of project folders. Slugs are made from names, and create() makes a
 * folder with its project.json record and store subfolders. read_meta() parses the record, and
 * list() and sort_by_recent() order projects. summary() counts saved states and words. rename(),
 * set_archived() and set_author() rewrite the record, delete_project() is confined to the projects
 * folder, check() explains a path, and root() resolves the projects folder from the environment.
 * The fixture points KESTLE_HOME at a folder that does not exist yet, and save_state() writes
 * saved states the way a save leaves them.
 */
#include "model/projects.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/error.hpp"
#include "base/util.hpp"
#include "error_of.hpp"
#include "model/checkpoint.hpp"
#include "model/store.hpp"
#include "scoped_env.hpp"
#include "temp_folder.hpp"

namespace kestle::projects {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

using kestle::testing::error_of;

// A projects folder of its own: KESTLE_HOME points at a folder that does not exist yet.
class Projects : public ::testing::Test {
 protected:
  // The members are built before this body runs, so env has already recorded the original values
  // that it restores afterwards.
  Projects() { kestle::testing::ScopedEnv::set("KESTLE_HOME", home().string()); }

  fs::path home() const { return tmp / "home"; }

  // A folder with the given "project.json" text, created directly.
  fs::path folder_with_meta(const fs::path& folder, const std::string& text) {
    fs::create_directories(folder);
    util::write_file(folder / "project.json", text);
    return folder;
  }

  // Each variable named here is put back when the fixture is destroyed, so root() lookups in one
  // test cannot leak into another.
  kestle::testing::ScopedEnv env{"KESTLE_HOME", "APPDATA", "XDG_DATA_HOME", "HOME"};
  kestle::testing::TempFolder tmp;
};

// Names are lower-cased with full Unicode mapping, and each run of other characters becomes one
// dash, with dashes trimmed at both ends. An empty result, or a whole slug equal to "nul" or
// "com1", becomes "untitled". The cut to 48 characters comes after trimming, so 47 a's plus " b"
// keeps its dash.
TEST(Slug, FromNames) {
  const std::string sixty(60, 'A');
  const std::pair<std::string, std::string> cases[] = {
      {"My Book!", "my-book"},
      {"\u00dcber Caf\u00e9 \u2014 Draft 2", "\u00fcber-caf\u00e9-draft-2"},
      {"***", "untitled"},
      {"", "untitled"},
      {"NUL", "untitled"},
      {"Com1", "untitled"},
      {"com2", "com2"},
      {"nul-x", "nul-x"},
      {"--a  b--", "a-b"},
      {sixty, std::string(48, 'a')},
      {std::string(47, 'a') + " b", std::string(47, 'a') + "-"},  // the cut may end on a dash
      {"\u0130stanbul", "i\u0307stanbul"},                        // full lower-case mapping
      {"\u03a3\u0391\u03a3", "\u03c3\u03b1\u03c3"},               // no final-sigma context
      {"Part \u216b \u00bd", "part-\u217b-\u00bd"},               // letter and other numbers
      {"a\xff"
       "b",
       "a-b"},  // an ill-formed byte is neither letter nor digit
  };
  for (const auto& [name, want] : cases) EXPECT_EQ(slug(name), want) << name;
}

// list() on a missing folder returns nothing rather than throwing. create() trims the name and
// makes the projects folder on demand. The record is written with two-space indentation, with
// archived false and no author key.
TEST_F(Projects, CreateUsesTheTrimmedNameAndMakesTheProjectsFolder) {
  EXPECT_THAT(list(), IsEmpty());  // nothing there yet is not an error
  ASSERT_FALSE(fs::exists(home()));

  const ProjectSummary made = create("  My Book!  ");
  EXPECT_EQ(made.id, "my-book");
  EXPECT_EQ(made.name, "My Book!");
  EXPECT_EQ(made.path, (home() / "my-book").string());
  EXPECT_EQ(made.checkpoints, 0u);
  EXPECT_EQ(made.words, 0u);
  EXPECT_EQ(made.error, std::nullopt);
  for (const char* sub : {"objects", "split", "checkpoints"}) EXPECT_TRUE(fs::is_directory(home() / "my-book" / sub));

  const auto meta = read_meta(home() / "my-book");
  ASSERT_TRUE(meta);
  EXPECT_EQ(meta->name, "My Book!");
  EXPECT_GT(meta->created_ms, 0u);
  EXPECT_EQ(util::read_file(home() / "my-book" / "project.json"),
            "{\n  \"name\": \"My Book!\",\n  \"created_ms\": " + std::to_string(meta->created_ms) +
                ",\n  \"archived\": false\n}");
}

// A taken slug gets a suffix counting up from 2. Any existing entry takes the name, even a plain
// file or a symlink whose target is gone.
TEST_F(Projects, TakenFolderNamesGetTheNextNumber) {
  EXPECT_EQ(create("My Book").id, "my-book");
  EXPECT_EQ(create("my book").id, "my-book-2");
  EXPECT_EQ(create("MY BOOK").id, "my-book-3");

  util::write_file(home() / "notes", "a file takes the name too");
  EXPECT_EQ(create("Notes").id, "notes-2");
  fs::create_symlink(tmp / "gone", home() / "dangling");
  EXPECT_EQ(create("Dangling").id, "dangling-2");
}

// Eight creations of the same name run at once, and the test requires eight distinct ids.
TEST_F(Projects, RacingCreationsNeverShareAFolder) {
  constexpr int kThreads = 8;
  std::vector<std::string> ids(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) threads.emplace_back([&ids, i] { ids[i] = create("Race").id; });
  for (auto& t : threads) t.join();
  EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), static_cast<std::size_t>(kThreads));
}

// The ideographic space U+3000 counts as blank too. A refused rename leaves the stored name as it
// was.
TEST_F(Projects, BlankNamesAreRefused) {
  EXPECT_EQ(error_of([] { create(" \t\u3000"); }), "a project needs a name");
  const fs::path folder = fs::path(create("Kept").path);
  EXPECT_EQ(error_of([&] { projects::rename(folder, "   "); }), "a project needs a name");
  EXPECT_EQ(read_meta(folder)->name, "Kept");
}

// name and created_ms are required, archived defaults to false, and author may be null or absent,
// while extra keys are ignored. The array form needs at least two items. A negative or fractional
// time, a duplicate key, a null archived, trailing text, an empty file or a missing folder all
// give no record. Trailing whitespace is accepted. Every case rewrites the same folder.
TEST_F(Projects, ReadingTheRecord) {
  const std::optional<ProjectMeta> none;
  const std::pair<std::string, std::optional<ProjectMeta>> cases[] = {
      {R"({"name":"A","created_ms":5})", ProjectMeta{"A", 5, false, std::nullopt}},
      {R"({"created_ms":5,"author":"Ann","archived":true,"name":"A","extra":[1]})", ProjectMeta{"A", 5, true, "Ann"}},
      {R"({"name":"A","created_ms":5,"author":null} )", ProjectMeta{"A", 5, false, std::nullopt}},
      {R"(["A",5])", ProjectMeta{"A", 5, false, std::nullopt}},
      {R"(["A",5,true,"Ann"])", ProjectMeta{"A", 5, true, "Ann"}},
      {R"({"name":"A"})", none},
      {R"({"name":"A","created_ms":-1})", none},
      {R"({"name":"A","created_ms":1.5})", none},
      {R"({"name":"A","name":"B","created_ms":5})", none},
      {R"({"name":"A","created_ms":5,"archived":null})", none},
      {R"({"name":"A","created_ms":5} x)", none},
      {R"(["A"])", none},
      {"", none},
  };
  for (const auto& [text, want] : cases) {
    EXPECT_EQ(read_meta(folder_with_meta(tmp / "p", text)), want) << text;
  }
  EXPECT_EQ(read_meta(tmp / "nowhere"), none);
}

// The name is the last path component, with a trailing slash ignored. A path with no usable
// component gives "untitled", and the creation time is 0.
TEST_F(Projects, DefaultMetaIsNamedAfterTheFolder) {
  const std::pair<fs::path, std::string> cases[] = {
      {tmp / "Some Folder", "Some Folder"},
      {tmp / "Some Folder/", "Some Folder"},
      {"/", "untitled"},
      {".", "untitled"},
  };
  for (const auto& [folder, name] : cases)
    EXPECT_EQ(meta_or_default(folder), (ProjectMeta{name, 0, false, std::nullopt}));
}

// Only folders whose record reads are listed. "broken" lacks created_ms, "plain" has no record,
// and file.json is a file. The rest are ordered by creation time, newest first, archived or not.
TEST_F(Projects, ListSkipsWhatIsNoProjectAndPutsNewestFirst) {
  fs::create_directories(home());
  folder_with_meta(home() / "old", R"({"name":"Old","created_ms":100})");
  folder_with_meta(home() / "new", R"({"name":"New","created_ms":300,"archived":true})");
  folder_with_meta(home() / "mid", R"({"name":"Mid","created_ms":200})");
  folder_with_meta(home() / "broken", R"({"name":"Broken"})");
  fs::create_directories(home() / "plain");
  util::write_file(home() / "file.json", R"({"name":"F","created_ms":1})");

  std::vector<std::string> names;
  for (const ProjectSummary& p : list()) names.push_back(p.name);
  EXPECT_THAT(names, ElementsAre("New", "Mid", "Old"));  // archived projects are listed too
  EXPECT_EQ(list().front().path, (home() / "new").string());
}

// Each row ranks by the later of created_ms and updated_ms: a 10, b 50, c 30, d 50, e 10. The ties
// b/d and a/e keep their input order, so the sort is stable.
TEST(SortByRecent, LaterOfSaveAndCreationWinsAndTiesKeepTheirOrder) {
  const auto row = [](std::string id, std::uint64_t created, std::uint64_t updated) {
    ProjectSummary p;
    p.id = std::move(id);
    p.created_ms = created;
    p.updated_ms = updated;
    return p;
  };
  std::vector<ProjectSummary> rows{row("a", 10, 0), row("b", 5, 50), row("c", 30, 0), row("d", 50, 20),
                                   row("e", 10, 10)};
  sort_by_recent(rows);
  std::vector<std::string> ids;
  for (const auto& p : rows) ids.push_back(p.id);
  EXPECT_THAT(ids, ElementsAre("b", "d", "c", "a", "e"));
}

// Stores a saved state whose tabs hold the given chunks, as a save leaves it in the project.
std::string save_state(const fs::path& project, std::vector<std::string> chunks, std::uint64_t time_ms,
                       std::optional<std::string> parent, bool cut) {
  // The manifest is stored as an object, and a copy is named by its id under checkpoints. The
  // returned id can then serve as a later state's parent.
  const store::Store store = store::open(project);
  checkpoint::Manifest m;
  m.parent = std::move(parent);
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    m.tabs.push_back(checkpoint::TabRef{"Tab " + std::to_string(i), "text", chunks[i], "manuscript", std::nullopt});
  }
  m.doc_hash = util::sha256_hex("doc");
  m.local_time_ms = time_ms;
  if (cut) m.cut = checkpoint::Cut{};
  const std::string text = checkpoint::manifest_json(m);
  const std::string id = store::put(store, text);
  util::write_file(project / "checkpoints" / (id + ".json"), text);
  return id;
}

// Only the last state's tabs are counted. "# Title\nSome words here." gives 5, and the list text
// gives 7, because no-break and ideographic spaces separate words while the form-feed line adds
// none. The tab whose text is absent from the store adds 0. checkpoints counts both states, cuts
// counts the one with a Cut, and updated_ms comes from the latest local time.
TEST_F(Projects, SummaryCountsTheSavedStatesAndTheWordsOfTheLast) {
  const fs::path book = fs::path(create("Book").path);
  const store::Store store = store::open(book);
  const std::string first =
      save_state(book, {store::put(store, "one two three four five six")}, 1000, std::nullopt, true);
  const std::string heading = store::put(store, "# Title\nSome words here.");
  const std::string list_and_break = store::put(store, "- item\n\f\n1. next\u00a0one\u3000\n\\# plain");
  const std::string never_stored = util::sha256_hex("a text that was never stored");
  save_state(book, {heading, list_and_break, never_stored}, 2000, first, false);

  const ProjectSummary s = summary(book);
  EXPECT_EQ(s.checkpoints, 2u);
  EXPECT_EQ(s.cuts, 1u);
  EXPECT_EQ(s.updated_ms, 2000u);
  EXPECT_EQ(s.words, 5u + 7u + 0u);  // markup counts, a page break does not, a lost text counts nothing
  EXPECT_EQ(s.error, std::nullopt);
}

// With "objects" a file, the store cannot open. The summary still carries the record's name and
// time, with zero states and an error text holding the OS error.
TEST_F(Projects, SummaryReportsAStoreThatCannotBeOpened) {
  const fs::path folder = folder_with_meta(tmp / "odd", R"({"name":"Odd","created_ms":7})");
  util::write_file(folder / "objects", "a file where the store's folder belongs");
  const ProjectSummary s = summary(folder);
  EXPECT_EQ(s.name, "Odd");
  EXPECT_EQ(s.created_ms, 7u);
  EXPECT_EQ(s.checkpoints, 0u);
  EXPECT_THAT(s.error, ::testing::Optional(HasSubstr("(os error ")));
}

// The save time lies a minute ahead, so Early's updated_ms outranks Late's creation.
TEST_F(Projects, ListPutsARecentlySavedProjectFirst) {
  const fs::path early = fs::path(create("Early").path);
  create("Late");
  save_state(early, {store::put(store::open(early), "x")}, util::now_ms() + 60000, std::nullopt, false);
  std::vector<std::string> ids;
  for (const ProjectSummary& p : list()) ids.push_back(p.id);
  EXPECT_THAT(ids, ElementsAre("early", "late"));
}

// The record lacks created_ms, so check() does not take the folder for a project. rename() still
// writes a full record with time 0, keeps the folder name as id, and throws on a missing folder.
TEST_F(Projects, RenameWritesARecordEvenWhereNoneReads) {
  const fs::path folder = folder_with_meta(tmp / "loose", R"({"name":"Loose"})");
  EXPECT_EQ(
      check(folder.string()).why,
      folder.string() + " is not a Kestle project \u2014 it has no project.json. Nothing has been written to it.");

  const ProjectSummary renamed = projects::rename(folder, " New name ");
  EXPECT_EQ(renamed.name, "New name");
  EXPECT_EQ(renamed.id, "loose");
  EXPECT_EQ(read_meta(folder), (ProjectMeta{"New name", 0, false, std::nullopt}));
  EXPECT_THROW(projects::rename(tmp / "missing", "Name"), Error);
}

// A folder with no record is refused, and nothing is written into it.
TEST_F(Projects, ArchiveNeedsAProject) {
  const fs::path folder = fs::path(create("Book").path);
  EXPECT_TRUE(set_archived(folder, true).archived);
  EXPECT_TRUE(read_meta(folder)->archived);
  EXPECT_FALSE(set_archived(folder, false).archived);

  const fs::path plain = tmp / "plain";
  fs::create_directories(plain);
  EXPECT_EQ(error_of([&] { set_archived(plain, true); }), plain.string() + " is not a Kestle project");
  EXPECT_FALSE(fs::exists(plain / "project.json"));
}

// The author is trimmed, and a blank author removes the key entirely. A folder holding a
// checkpoints subfolder but no record is accepted and gains a record named after the folder, while
// a plain folder is refused.
TEST_F(Projects, AuthorIsTrimmedAndRemovedWhenBlank) {
  const fs::path folder = fs::path(create("Book").path);
  EXPECT_EQ(set_author(folder, "  Ann Lee ").author, "Ann Lee");
  EXPECT_THAT(util::read_file(folder / "project.json"), HasSubstr(",\n  \"author\": \"Ann Lee\"\n}"));
  EXPECT_EQ(set_author(folder, "").author, std::nullopt);
  EXPECT_THAT(util::read_file(folder / "project.json"), ::testing::Not(HasSubstr("author")));

  // Saved states without a record: the folder gains one named after it.
  const fs::path states = tmp / "Saved States";
  fs::create_directories(states / "checkpoints");
  EXPECT_EQ(set_author(states, "Bo").name, "Saved States");
  EXPECT_EQ(read_meta(states), (ProjectMeta{"Saved States", 0, false, "Bo"}));

  const fs::path plain = tmp / "plain";
  fs::create_directories(plain);
  EXPECT_EQ(error_of([&] { set_author(plain, "Bo"); }), plain.string() + " is not a Kestle project");
}

// Only real folders directly inside home() can be removed. A path outside it, home() itself, or a
// missing path all get the same refusal. A symlink inside that points inside is "not a directory",
// and one that points outside is treated as elsewhere. None of the refusals removes anything.
TEST_F(Projects, DeleteOnlyRemovesRealFoldersOfTheProjectsFolder) {
  const fs::path book = fs::path(create("Book").path);
  const fs::path other = fs::path(create("Other").path);
  const fs::path outside = folder_with_meta(tmp / "outside", R"({"name":"Out","created_ms":1})");
  const auto elsewhere = [&](const fs::path& p) {
    return "Kestle will only delete projects kept in its own projects folder (" + home().string() + "). " + p.string() +
           " is somewhere else, so it has to be removed with the file manager.";
  };

  EXPECT_EQ(error_of([&] { delete_project(outside); }), elsewhere(outside));
  EXPECT_EQ(error_of([&] { delete_project(home()); }), elsewhere(home()));
  EXPECT_EQ(error_of([&] { delete_project(tmp / "missing"); }), elsewhere(tmp / "missing"));

  fs::create_directory_symlink(other, home() / "link-in");
  EXPECT_EQ(error_of([&] { delete_project(home() / "link-in"); }),
            (home() / "link-in").string() + " is not a directory");
  fs::create_directory_symlink(outside, home() / "link-out");
  EXPECT_EQ(error_of([&] { delete_project(home() / "link-out"); }), elsewhere(home() / "link-out"));
  util::write_file(home() / "file", "x");
  EXPECT_EQ(error_of([&] { delete_project(home() / "file"); }), (home() / "file").string() + " is not a directory");
  EXPECT_TRUE(fs::exists(other / "project.json"));
  EXPECT_TRUE(fs::exists(outside / "project.json"));
  EXPECT_TRUE(fs::is_symlink(home() / "link-in"));

  delete_project(book);
  EXPECT_FALSE(fs::exists(book));
}

// managed is true only for a project inside the projects folder. why is set exactly when the path
// is not a project, and info is present exactly when it is.
TEST_F(Projects, CheckTellsWhatIsAtThePath) {
  const fs::path book = fs::path(create("Book").path);
  const fs::path outside = folder_with_meta(tmp / "outside", R"({"name":"Out","created_ms":1})");
  const fs::path plain = tmp / "plain";
  fs::create_directories(plain);
  util::write_file(tmp / "file.txt", "x");

  struct Case {
    fs::path path;
    bool exists, is_project, managed;
    std::optional<std::string> why;
  };
  const std::string missing = (tmp / "missing").string();
  const Case cases[] = {
      {tmp / "missing", false, false, false, "There is nothing at " + missing + " any more."},
      {plain, true, false, false,
       plain.string() + " is not a Kestle project \u2014 it has no project.json. Nothing has been written to it."},
      {tmp / "file.txt", true, false, false, (tmp / "file.txt").string() + " is a file. A project is a folder."},
      {book, true, true, true, std::nullopt},
      {outside, true, true, false, std::nullopt},
  };
  for (const Case& c : cases) {
    const ProjectCheck got = check(c.path.string());
    EXPECT_EQ(got.path, c.path.string());
    EXPECT_EQ(got.exists, c.exists) << c.path;
    EXPECT_EQ(got.is_project, c.is_project) << c.path;
    EXPECT_EQ(got.managed, c.managed) << c.path;
    EXPECT_EQ(got.why, c.why) << c.path;
    EXPECT_EQ(got.info.has_value(), c.is_project) << c.path;
  }
  EXPECT_EQ(check(book.string()).info->name, "Book");
}

// KESTLE_HOME comes first, unless it is not valid UTF-8. Next is APPDATA, which prefers the app's
// own projects folder but falls back to the older folder name only when that alone exists. Then
// comes XDG_DATA_HOME when it is an absolute path, and finally HOME/.local/share.
TEST_F(Projects, ProjectsFolderFromTheEnvironment) {
  using kestle::testing::ScopedEnv;
  EXPECT_EQ(root(), home());

  ScopedEnv::set("KESTLE_HOME", std::nullopt);
  ScopedEnv::set("APPDATA", std::nullopt);
  ScopedEnv::set("XDG_DATA_HOME", std::nullopt);
  ScopedEnv::set("HOME", (tmp / "user").string());
  EXPECT_EQ(root(), tmp / "user/.local/share/Kestle/projects");
  ScopedEnv::set("XDG_DATA_HOME", "relative/data");  // not a usable data folder
  EXPECT_EQ(root(), tmp / "user/.local/share/Kestle/projects");
  ScopedEnv::set("XDG_DATA_HOME", (tmp / "data").string());
  EXPECT_EQ(root(), tmp / "data/Kestle/projects");

  const fs::path base = tmp / "appdata";
  ScopedEnv::set("APPDATA", base.string());
  EXPECT_EQ(root(), base / "Kestle/projects");
  fs::create_directories(base / "Dovrin/projects");
  EXPECT_EQ(root(), base / "Dovrin/projects");  // only the older folder is there
  fs::create_directories(base / "Kestle/projects");
  EXPECT_EQ(root(), base / "Kestle/projects");

  ScopedEnv::set("KESTLE_HOME", "caf\xff");  // not valid text: passed over
  EXPECT_EQ(root(), base / "Kestle/projects");
}

}  // namespace
}  // namespace kestle::projects
