// The project commands as the page calls them, on a fresh projects folder.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "api_scenario.hpp"

namespace kestle::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using ProjectCommands = Scenario;

TEST_F(ProjectCommands, ANewProjectIsMadeInTheProjectsFolderAndListed) {
  // The name is trimmed to "My Novel" and its folder id becomes "my-novel". The reply has the same
  // keys as a projects-list entry, so the two can be compared whole.
  json made = ok({{"cmd", "newproject"}, {"name", "  My Novel "}});
  const fs::path folder = home() / "my-novel";
  EXPECT_EQ(keys_of(made), "archived author checkpoints created_ms cuts error id name path updated_ms words ");
  EXPECT_EQ(made["id"], "my-novel");
  EXPECT_EQ(made["name"], "My Novel");
  EXPECT_EQ(made["path"], folder.string());
  EXPECT_GT(made["created_ms"].get<std::uint64_t>(), 0u);
  EXPECT_EQ(made["checkpoints"], 0);
  EXPECT_TRUE(made["error"].is_null());
  EXPECT_TRUE(made["author"].is_null());
  EXPECT_EQ(made["archived"], false);
  // A new project gets its metadata file and its objects, split and checkpoints folders at once.
  for (const char* sub : {"project.json", "objects", "split", "checkpoints"})
    EXPECT_TRUE(fs::exists(folder / sub)) << sub;

  // The pause makes the second project's created_ms differ from the first, so the list order is
  // fixed.
  std::this_thread::sleep_for(std::chrono::milliseconds(5));  // the list orders by creation time
  json second = ok({{"cmd", "newproject"}, {"name", "My Novel"}});
  // A taken id gets a numeric suffix, starting at 2.
  EXPECT_EQ(second["id"], "my-novel-2");

  json list = ok({{"cmd", "projects"}});
  ASSERT_TRUE(list.is_array());
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0], second);  // newest first
  EXPECT_EQ(list[1], made);
  // A bare array naming the command gives the same answer as the object form.
  EXPECT_EQ(ok(json::array({"projects"})), list);
}

TEST_F(ProjectCommands, AnEmptyOrMissingProjectsFolderListsNothing) {
  EXPECT_EQ(ok({{"cmd", "projects"}}), json::array());
  // A folder without project.json is not a project and is not listed.
  fs::create_directories(home() / "not-a-project");
  EXPECT_EQ(ok({{"cmd", "projects"}}), json::array());
}

TEST_F(ProjectCommands, ChangesAnswerTheProjectAsItIsAfterThem) {
  const std::string project = ok({{"cmd", "newproject"}, {"name", "Draft"}})["path"];

  // Renaming changes only the display name; the id stays the folder's name.
  json renamed = ok({{"cmd", "renameproject"}, {"project", project}, {"name", " Final "}});
  EXPECT_EQ(renamed["name"], "Final");
  EXPECT_EQ(renamed["id"], "draft");  // the folder keeps its name

  EXPECT_EQ(ok({{"cmd", "setprojectarchived"}, {"project", project}, {"archived", true}})["archived"], true);

  // Each change replies with the whole project, so earlier changes such as archived still show.
  json authored = ok({{"cmd", "setprojectauthor"}, {"project", project}, {"author", " Ann Lee "}});
  EXPECT_EQ(authored["author"], "Ann Lee");
  EXPECT_EQ(authored["archived"], true);
  EXPECT_EQ(authored["name"], "Final");

  // An empty author clears it: the reply holds null and project.json loses the "author" key.
  json cleared = ok({{"cmd", "setprojectauthor"}, {"project", project}, {"author", ""}});
  EXPECT_TRUE(cleared["author"].is_null());
  std::ifstream meta(fs::path(project) / "project.json");
  const std::string text((std::istreambuf_iterator<char>(meta)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text.find("author"), std::string::npos) << text;

  EXPECT_EQ(ok({{"cmd", "projects"}})[0], cleared);
}

TEST_F(ProjectCommands, RefusalsComeBackAsTheirMessages) {
  const std::string project = ok({{"cmd", "newproject"}, {"name", "Kept"}})["path"];
  const fs::path bare = temp() / "bare";
  fs::create_directories(bare);
  // Blank names are refused after trimming, a folder without project.json is not a project, and
  // decoding errors come back in the decoder's words.
  expect_refusals({
      {{{"cmd", "newproject"}, {"name", " \t "}}, "a project needs a name"},
      {{{"cmd", "renameproject"}, {"project", project}, {"name", ""}}, "a project needs a name"},
      {{{"cmd", "setprojectarchived"}, {"project", bare.string()}, {"archived", true}},
       bare.string() + " is not a Kestle project"},
      {{{"cmd", "setprojectauthor"}, {"project", bare.string()}, {"author", "Ann"}},
       bare.string() + " is not a Kestle project"},
      {{{"cmd", "newproject"}}, "missing field `name`"},
      {{{"cmd", "setprojectarchived"}, {"project", project}, {"archived", "yes"}},
       "invalid type: string \"yes\", expected a boolean"},
  });
  // The refused requests wrote nothing into bare and made no project.
  EXPECT_TRUE(fs::is_empty(bare));
  EXPECT_EQ(ok({{"cmd", "projects"}}).size(), 1u);
}

TEST_F(ProjectCommands, DeletingTakesOnlyProjectsOfTheProjectsFolder) {
  const std::string project = ok({{"cmd", "newproject"}, {"name", "Gone"}})["path"];
  // A deleted project's reply names its path, its folder goes, and the list is empty again.
  EXPECT_EQ(ok({{"cmd", "deleteproject"}, {"project", project}}), (json{{"deleted", project}}));
  EXPECT_FALSE(fs::exists(project));
  EXPECT_EQ(ok({{"cmd", "projects"}}), json::array());

  const fs::path elsewhere = temp() / "elsewhere";
  fs::create_directories(elsewhere);
  std::ofstream(elsewhere / "project.json") << R"({"name": "Elsewhere", "created_ms": 1})";
  // A project outside home() is refused, with the projects folder named in the message, and its
  // file stays.
  EXPECT_EQ(fails({{"cmd", "deleteproject"}, {"project", elsewhere.string()}}),
            "Kestle will only delete projects kept in its own projects folder (" + home().string() + "). " +
                elsewhere.string() + " is somewhere else, so it has to be removed with the file manager.");
  EXPECT_TRUE(fs::exists(elsewhere / "project.json"));

  std::ofstream(home() / "note.txt") << "x";
  // A file in the projects folder is refused as not a directory and is kept.
  EXPECT_EQ(fails({{"cmd", "deleteproject"}, {"project", (home() / "note.txt").string()}}),
            (home() / "note.txt").string() + " is not a directory");
  EXPECT_TRUE(fs::exists(home() / "note.txt"));
}

TEST_F(ProjectCommands, CheckingAPathSaysWhatItHolds) {
  json made = ok({{"cmd", "newproject"}, {"name", "Checked"}});
  const std::string project = made["path"];
  // checkproject replies with six keys, and info equals newproject's reply for a managed project.
  json check = ok({{"cmd", "checkproject"}, {"path", project}});
  EXPECT_EQ(keys_of(check), "exists info is_project managed path why ");
  EXPECT_EQ(check, (json{{"path", project},
                         {"exists", true},
                         {"is_project", true},
                         {"managed", true},
                         {"info", made},
                         {"why", nullptr}}));

  const fs::path folder = temp() / "plain folder";
  fs::create_directories(folder);
  const fs::path file = temp() / "notes.txt";
  std::ofstream(file) << "x";
  // Deleting first makes the project path the missing case below.
  ok({{"cmd", "deleteproject"}, {"project", project}});
  struct Case {
    std::string path;
    bool exists;
    std::string why;
  } cases[] = {
      {project, false, "There is nothing at " + project + " any more."},
      {file.string(), true, file.string() + " is a file. A project is a folder."},
      {folder.string(), true,
       folder.string() + " is not a Kestle project \u2014 it has no project.json. Nothing has been written to it."},
  };
  // Every non-project case answers false for is_project and managed, a null info and a reason
  // saying what is there.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    json got = ok({{"cmd", "checkproject"}, {"path", c.path}});
    EXPECT_EQ(got["exists"], c.exists);
    EXPECT_EQ(got["is_project"], false);
    EXPECT_EQ(got["managed"], false);
    EXPECT_TRUE(got["info"].is_null());
    EXPECT_EQ(got["why"], c.why);
  }
  EXPECT_TRUE(fs::is_empty(folder));  // looking writes nothing
}

}  // namespace
}  // namespace kestle::testing
