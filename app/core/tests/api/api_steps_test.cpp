// Steps that many commands share: the latest state, a tab by name, and a new state on top of the latest.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "api/api.hpp"
#include "error_of.hpp"
#include "model/checkpoint.hpp"
#include "temp_folder.hpp"

namespace kestle::testing {
namespace {

namespace fs = std::filesystem;
using checkpoint::TabToSave;

// Calls checkpoint::save and the api helpers directly rather than through requests. The project
// folder sits inside a temporary folder.
class SharedSteps : public ::testing::Test {
 protected:
  std::string save(std::vector<TabToSave> tabs, checkpoint::SaveOptions options = {}) {
    return checkpoint::save(project, tabs, options).id;
  }
  TempFolder temp;
  fs::path project = temp / "book";
};

TEST_F(SharedSteps, TheLatestStateIsTheLastOfTheHistory) {
  // On a folder with no saves latest_state throws, and error_of returns the thrown message.
  EXPECT_EQ(error_of([&] { api::latest_state(project); }), "no checkpoint");
  const std::string a = save({{"One", "text", "a"}});
  checkpoint::SaveOptions onto;
  onto.parent = a;
  // b names a as its parent, so the history is a then b and the latest is b.
  const std::string b = save({{"One", "text", "b"}}, onto);
  EXPECT_EQ(api::latest_state(project).id, b);
}

TEST_F(SharedSteps, TabsAreFoundByTheirExactName) {
  const checkpoint::SavedState state =
      checkpoint::load(project, save({{"Chapter", "text", "a"}, {"Notes", "text", ""}}));
  EXPECT_EQ(api::find_tab(state.manifest, "Notes").name, "Notes");
  // The lookup is exact: a difference in case or a trailing space fails, and the message quotes
  // the name exactly as given.
  EXPECT_EQ(error_of([&] { api::find_tab(state.manifest, "chapter"); }), "no tab named \"chapter\"");
  EXPECT_EQ(error_of([&] { api::find_tab(state.manifest, "Chapter "); }), "no tab named \"Chapter \"");
}

TEST_F(SharedSteps, ANewStateOnTheLatestKeepsItsPageAndMakesItTheParent) {
  checkpoint::SaveOptions first;
  first.manuscripts = std::vector<std::string>{"Draft"};
  first.page = presentation::PageSetup{18, 1.5f, 6, true, std::nullopt, std::nullopt};
  save({{"Draft", "prose", "# One\ntext"}, {"Notes", "notes", "n"}}, first);
  const checkpoint::SavedState latest = api::latest_state(project);

  // state_tabs reads each tab's text back from the store in manifest order, along with its name
  // and kind.
  std::vector<TabToSave> tabs = api::state_tabs(project, latest);
  ASSERT_EQ(tabs.size(), 2u);
  EXPECT_EQ(tabs[0].name, "Draft");
  EXPECT_EQ(tabs[0].kind, "prose");
  EXPECT_EQ(tabs[0].text, "# One\ntext");
  EXPECT_EQ(tabs[1].kind, "notes");

  tabs.pop_back();
  checkpoint::SaveOptions change;
  change.note = "delete \"Notes\"";
  // The options set only a note; the parent, the page and Draft's manuscript role all come from
  // the latest state.
  const nlohmann::json row = api::save_on_latest(project, latest, tabs, change);
  EXPECT_EQ(row["parent"], latest.id);
  EXPECT_EQ(row["note"], "delete \"Notes\"");
  EXPECT_TRUE(row["cut"].is_null());
  EXPECT_TRUE(row.contains("page"));

  const checkpoint::SavedState now = api::latest_state(project);
  EXPECT_EQ(row["id"], now.id);
  EXPECT_EQ(now.manifest.page, latest.manifest.page);
  ASSERT_EQ(now.manifest.tabs.size(), 1u);
  EXPECT_TRUE(now.manifest.tabs[0].is_manuscript());  // the latest's manuscript, kept by its name
  EXPECT_EQ(now.manifest.tabs[0].work, latest.manifest.tabs[0].work);
}

TEST_F(SharedSteps, ATabWhoseTextIsGoneRefusesTheRewrite) {
  save({{"One", "text", "kept"}, {"Two", "text", "lost"}});
  const checkpoint::SavedState latest = api::latest_state(project);
  // Deleting the object behind the second tab's chunk makes state_tabs fail with the not-found
  // message instead of skipping that tab.
  fs::remove(store::object_path(store::Store{project}, latest.manifest.tabs[1].chunk));
  EXPECT_EQ(error_of([&] { api::state_tabs(project, latest); }), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace kestle::testing
