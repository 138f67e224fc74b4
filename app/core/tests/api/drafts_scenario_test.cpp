// Drafts, work chains and the blank start, driven as the page drives them.
#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "api_scenario.hpp"
#include "base/util.hpp"
#include "model/checkpoint.hpp"

namespace kestle::testing {
namespace {

namespace fs = std::filesystem;
using checkpoint::SavedState;
using checkpoint::SaveOptions;
using checkpoint::TabToSave;
using nlohmann::json;
using ::testing::ElementsAre;

class Drafts : public Scenario {
 protected:
  // The project is the directory "novel" under the test's temporary folder.
  std::string project() const { return (temp() / "novel").native(); }

  // A state with a manuscript "Novel" and material "Notes".
  SavedState save(const std::string& novel, const SaveOptions& options) {
    // "Notes" is always saved as material unless the caller names it among the manuscripts.
    const std::vector<TabToSave> tabs{{"Novel", "prose", novel}, {"Notes", "prose", "research"}};
    // The options are copied, so defaulting "manuscripts" to "Novel" leaves the caller's options
    // untouched.
    SaveOptions with = options;
    if (!with.manuscripts) with.manuscripts = std::vector<std::string>{"Novel"};
    return checkpoint::save(project(), tabs, with);
  }

  std::vector<std::string> history_ids() {
    std::vector<std::string> ids;
    for (const SavedState& s : checkpoint::list(project())) ids.push_back(s.id);
    return ids;
  }

  // Request builders for the three draft commands; the tests edit the returned JSON to add or
  // change fields.
  json cut(const std::string& id, const std::string& name, const std::string& manuscript = "Novel") {
    return {{"cmd", "cutdraft"}, {"project", project()}, {"id", id}, {"name", name}, {"manuscript", manuscript}};
  }
  json chain_add(bool as_cut = false) {
    return {{"cmd", "checkpointwork"}, {"project", project()}, {"manuscript", "Novel"}, {"cut", as_cut}};
  }
  json chain_of(const std::string& manuscript = "Novel") {
    return {{"cmd", "workchain"}, {"project", project()}, {"manuscript", manuscript}};
  }
};

TEST_F(Drafts, CutOfAnOlderStateBranchesFromItCarryingTextsPageAndName) {
  const presentation::PageSetup page{.first_line_indent_pt = 18, .line_spacing = 1.5};
  const SavedState first = save("It began.", {.note = "first", .page = page});
  const SavedState second = save("It began again.", {.parent = first.id, .note = "second"});

  // The name has leading and trailing spaces: the note keeps them, and the draft's name is
  // trimmed.
  const json row = ok(cut(first.id, "  Spring draft "));
  EXPECT_EQ(row["parent"], first.id);
  EXPECT_EQ(row["note"], "cut:   Spring draft ");
  EXPECT_EQ(row["cut"]["name"], "Spring draft");
  EXPECT_EQ(row["cut"]["manuscript"], "Novel");
  EXPECT_EQ(row["cut"]["imported"], false);
  // The draft copies the page setup of the state it was cut from, not that of the newer second
  // state.
  EXPECT_EQ(row["page"], checkpoint::state_to_json(checkpoint::log_row(project(), first))["page"]);

  const SavedState draft = checkpoint::load(project(), row["id"].get<std::string>());
  EXPECT_EQ(draft.manifest.tabs.size(), 2u);
  // The draft shares the first state's stored text and work identity, so it branches from the
  // older state rather than copying the head.
  EXPECT_EQ(draft.manifest.tabs[0].chunk, first.manifest.tabs[0].chunk);
  EXPECT_EQ(draft.manifest.tabs[0].work, first.manifest.tabs[0].work);
  EXPECT_EQ(draft.manifest.tabs[1].role, "material");
  EXPECT_EQ(checkpoint::read_labels(project()).at(draft.id), "Spring draft");
  // The draft appears after the second state in the history, even though its parent is the first.
  EXPECT_THAT(history_ids(), ElementsAre(first.id, second.id, draft.id));
}

TEST_F(Drafts, CutRefusalsLeaveNoStateBehind) {
  const SavedState first = save("It began.", {});
  struct Case {
    json req;
    std::string error;
  } cases[] = {
      {cut(first.id, " \t "), "a draft needs a name"},
      {cut(first.id, ""), "a draft needs a name"},
      {cut(first.id, "Spring", "Notes"), "\"Notes\" is not a manuscript in this project"},
      {cut(first.id, "Spring", "novel"), "\"novel\" is not a manuscript in this project"},
      {cut(std::string(64, 'a'), "Spring"), "No such file or directory (os error 2)"},
  };
  // Each refusal is checked on its own; the checks after the loop then show that none of them left
  // a state or a labels file behind.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.req.dump());
    EXPECT_EQ(fails(c.req), c.error);
  }
  EXPECT_THAT(history_ids(), ElementsAre(first.id));
  EXPECT_FALSE(fs::exists(fs::path(project()) / "labels.json"));
}

TEST_F(Drafts, RenameCutChangesOnlyTheDraftsName) {
  const SavedState first = save("It began.", {});
  const json row = ok(cut(first.id, "Spring"));
  const std::string id = row["id"];

  // The new name is trimmed, and the comparison with the edited copy of the cut's row shows that
  // nothing but the name changes.
  const json renamed = ok({{"cmd", "renamecut"}, {"project", project()}, {"id", id}, {"name", " Summer "}});
  EXPECT_EQ(renamed["cut"]["name"], "Summer");
  json unchanged = row;
  unchanged["cut"]["name"] = "Summer";
  EXPECT_EQ(renamed, unchanged);

  // A state that is not a cut is refused, even in a project that has drafts.
  EXPECT_EQ(fails({{"cmd", "renamecut"}, {"project", project()}, {"id", first.id}, {"name", "Summer"}}),
            "that checkpoint is not a cut draft");
  EXPECT_EQ(fails({{"cmd", "renamecut"}, {"project", project()}, {"id", id}, {"name", " "}}), "a draft needs a name");
  // The labels file holds exactly the one draft under its latest name.
  EXPECT_EQ(checkpoint::read_labels(project()), (checkpoint::Labels{{id, "Summer"}}));
}

TEST_F(Drafts, ChainEntriesFollowTheManuscriptAndRefuseAnUnchangedText) {
  const SavedState first = save("It began.", {});
  // The work identity comes from the manuscript tab of the first save; every chain entry below
  // belongs to it.
  const std::string work = *first.manifest.tabs[0].work;

  const json one = ok(chain_add());
  EXPECT_EQ(one["work"], work);
  EXPECT_EQ(one["parent"], nullptr);
  EXPECT_EQ(one["text_hash"], first.manifest.tabs[0].chunk);
  EXPECT_EQ(one["cut"], false);
  EXPECT_EQ(one["position"], 1);
  // Each chain entry is stored as a file named by its id under works/<work>/.
  EXPECT_TRUE(fs::exists(fs::path(project()) / "works" / work / (one["id"].get<std::string>() + ".json")));

  // The manuscript's text has not changed since the first entry, so a second plain entry is
  // refused.
  EXPECT_EQ(fails(chain_add()), "this text is already the latest entry in the chain");
  // The same unchanged text is accepted when added as a cut, with a name that is trimmed before it
  // goes into the labels.
  json named = chain_add(true);
  named["name"] = " Final ";
  const json two = ok(named);
  EXPECT_EQ(two["parent"], one["id"]);
  EXPECT_EQ(two["cut"], true);
  EXPECT_EQ(two["position"], 2);
  EXPECT_EQ(checkpoint::read_labels(project()).at(two["id"]), "Final");

  // Only a save that changes the manuscript's text makes room for the next entry, at position 3.
  save("It began, and went on.", {.parent = first.id});
  EXPECT_EQ(ok(chain_add())["position"], 3);
}

TEST_F(Drafts, ChainRefusals) {
  // Before any save there is nothing to chain.
  EXPECT_EQ(fails(chain_add()), "no saved state yet");

  const std::vector<TabToSave> unowned{{"Novel", "prose", "x"}};
  // This state lists no manuscripts, so "Novel" is material, and the refusal message names it that
  // way.
  const SavedState material = checkpoint::save(project(), unowned, {});  // no manuscripts: all material
  EXPECT_EQ(fails(chain_add()),
            "\"Novel\" is material. A chain records a work; notes and research are carried alongside one, not "
            "versioned as one.");

  save("It began.", {.parent = material.id});
  json blank_name = chain_add();
  blank_name["name"] = "  ";
  struct Case {
    json req;
    std::string error;
  } cases[] = {
      {blank_name, "a draft needs a name"},
      {{{"cmd", "checkpointwork"}, {"project", project()}, {"manuscript", "novel"}}, "no tab named \"novel\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.req.dump());
    EXPECT_EQ(fails(c.req), c.error);
  }
  // No refused request creates the works directory.
  EXPECT_FALSE(fs::exists(fs::path(project()) / "works"));
}

TEST_F(Drafts, WorkChainListsImportedDraftsOldestFirstThenTheChain) {
  using checkpoint::Cut;
  // Two imported drafts: "a" has a name and an asserted date, while "b" has neither until the
  // rename below gives it "Second".
  const SavedState a =
      save("Draft one.", {.cut = Cut{.manuscript = "Novel", .asserted = "2019", .imported = true, .name = "First"}});
  const SavedState b = save("Draft two.", {.parent = a.id, .cut = Cut{.manuscript = "Novel", .imported = true}});
  const SavedState c = save("Draft two, revised.", {.parent = b.id, .note = "edit"});
  ok({{"cmd", "renamecut"}, {"project", project()}, {"id", b.id}, {"name", "Second"}});
  // The chain entry records c's text, so it comes after the two imported drafts. c is a plain save
  // and is not listed itself.
  const json entry = ok(chain_add());

  const json items = ok(chain_of());
  ASSERT_EQ(items.size(), 3u);
  // An imported draft carries an "imported" key, which the chain entry in items[2] does not have
  // at all.
  EXPECT_EQ(items[0], (json{{"id", a.id},
                            {"parent", nullptr},
                            {"text_hash", a.manifest.tabs[0].chunk},
                            {"local_time_ms", a.manifest.local_time_ms},
                            {"cut", true},
                            {"asserted", "2019"},
                            {"name", "First"},
                            {"imported", true}}));
  EXPECT_EQ(items[1]["id"], b.id);
  EXPECT_EQ(items[1]["name"], "Second");
  EXPECT_EQ(items[1]["asserted"], nullptr);
  // The entry's parent is null: as in the earlier chain test, a first chain entry has no parent
  // even when imported drafts come before it.
  EXPECT_EQ(items[2], (json{{"id", entry["id"]},
                            {"parent", nullptr},
                            {"text_hash", c.manifest.tabs[0].chunk},
                            {"local_time_ms", entry["local_time_ms"]},
                            {"cut", false},
                            {"asserted", nullptr},
                            {"name", nullptr}}));

  // A material tab and an unknown tab both give an empty chain rather than an error.
  EXPECT_EQ(ok(chain_of("Notes")), json::array());
  EXPECT_EQ(ok(chain_of("Missing")), json::array());
}

TEST_F(Drafts, WorkChainFollowsARenamedManuscriptByItsWork) {
  using checkpoint::Cut;
  const SavedState a = save("Draft one.", {.cut = Cut{.manuscript = "Novel", .imported = true}});
  const std::vector<TabToSave> renamed{{"Book", "prose", "Draft one."}};
  // The renamed tab is given a's work identity, so the chain is found through the work and not
  // through the name "Novel".
  checkpoint::save_with_works(project(), renamed, {.manuscripts = std::vector<std::string>{"Book"}, .parent = a.id},
                              {{"Book", *a.manifest.tabs[0].work}});
  const json items = ok(chain_of("Book"));
  ASSERT_EQ(items.size(), 1u);  // the cut names "Novel", the tab followed up the history
  EXPECT_EQ(items[0]["id"], a.id);
}

TEST_F(Drafts, EmptyHistoryHasAnEmptyChain) {
  EXPECT_EQ(ok(chain_of()), json::array());
  // Asking for the chain of a project with no history leaves an empty "checkpoints" directory
  // behind.
  EXPECT_TRUE(fs::is_directory(fs::path(project()) / "checkpoints"));
}

TEST_F(Drafts, StartBlankGivesAnEmptyProjectItsFirstManuscriptOnce) {
  // A name of only whitespace is refused before any state is written.
  EXPECT_EQ(fails({{"cmd", "startblank"}, {"project", project()}, {"name", " \n "}}), "a manuscript needs a name");
  EXPECT_TRUE(history_ids().empty());

  const json row = ok({{"cmd", "startblank"}, {"project", project()}, {"name", "  Novel "}});
  EXPECT_EQ(row["parent"], nullptr);
  EXPECT_EQ(row["note"], "started");
  EXPECT_EQ(row["cut"], nullptr);
  ASSERT_EQ(row["tabs"].size(), 1u);
  EXPECT_EQ(row["tabs"][0]["name"], "Novel");
  EXPECT_EQ(row["tabs"][0]["kind"], "prose");
  EXPECT_EQ(row["tabs"][0]["role"], "manuscript");
  // The blank start stores an empty text, so its chunk is the SHA-256 of the empty string.
  EXPECT_EQ(row["tabs"][0]["chunk"], util::sha256_hex(""));
  EXPECT_TRUE(row["tabs"][0]["work"].is_string());

  // A second start is refused once the project has a state, and the history still holds only the
  // first one.
  EXPECT_EQ(fails({{"cmd", "startblank"}, {"project", project()}, {"name", "Other"}}),
            "this project has already been started");
  EXPECT_EQ(history_ids().size(), 1u);
}

}  // namespace
}  // namespace kestle::testing
