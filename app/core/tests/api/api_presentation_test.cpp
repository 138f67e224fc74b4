// Paragraph looks through the request road: reading them for the editor and the two setters.
#include <string>

#include "saved_states_scenario.hpp"

namespace kestle::testing {
namespace {

using nlohmann::json;

class Looks : public SavedStates {
 protected:
  // Four paragraphs, the title alone built with a second argument, so positions 0 to 3 are the
  // indexes the looks refer to.
  json body() { return json::array({para("Title", 1), para("First."), para("Second."), para("Third.")}); }

  // "Draft" saved with the title centred and "Second." marked as front matter.
  json start() {
    return checkpoint(
        json::array({tab("Draft", body()), tab("Notes", {para("idea")})}), std::nullopt, "first",
        json::array(
            {{{"tab", "Draft"},
              {"paragraphs", json::array({{{"para", 0}, {"align", "center"}}, {{"para", 2}, {"front", true}}})}},
             {{"tab", "Notes"}, {"paragraphs", json::array({{{"para", 0}, {"align", "right"}}})}}}));
  }

  // Always reads tab "Draft"; callers may add unsaved paragraphs to have the looks placed on them.
  json looks(json fields = json::object()) {
    fields["tab"] = "Draft";
    return ok(on_project("presentation", std::move(fields)));
  }
  json set(json fields) {
    fields["tab"] = "Draft";
    return ok(on_project("setparagraphpresentation", std::move(fields)));
  }
  // Marks or unmarks every listed paragraph of "Draft" in one request.
  json front(json paragraphs, bool on) {
    return ok(on_project("setfrontmatter", {{"tab", "Draft"}, {"paragraphs", std::move(paragraphs)}, {"front", on}}));
  }
};

// After start, only the two saved looks appear, and nothing is lost or moved.
TEST_F(Looks, TheEditorsParagraphsCarryLooksToWhereTheyAreNow) {
  start();
  const json saved = looks();
  EXPECT_EQ(saved["moved"], 0);
  EXPECT_EQ(saved["lost"], json::array());
  EXPECT_EQ(saved["markers"], json::object());
  EXPECT_TRUE(saved["page"].is_null());
  EXPECT_EQ(saved["warnings"], json::array());
  ASSERT_EQ(saved["paragraphs"].size(), 2u);
  EXPECT_EQ(saved["paragraphs"][1]["para"], 2);

  // A paragraph inserted above and "Second." deleted, unsaved.
  const json now =
      looks({{"paragraphs", json::array({para("New."), para("Title", 1), para("First."), para("Third.")})}});
  // With "New." above it, the title's look follows it from 0 to 1. The front-matter look of the
  // deleted "Second." drops out of the paragraphs but is not reported as lost while the change is
  // unsaved.
  ASSERT_EQ(now["paragraphs"].size(), 1u) << now;
  EXPECT_EQ(now["paragraphs"][0]["para"], 1);
  EXPECT_EQ(now["paragraphs"][0]["align"], "center");
  EXPECT_EQ(now["lost"], json::array()) << "a look whose paragraph went since the save is not lost";
  EXPECT_EQ(now["moved"], 0);

  // Saved, a look whose paragraph went is lost, and the author is told.
  checkpoint(json::array({tab("Draft", {para("Title", 1), para("Third.")})}), "x");
  // Once a checkpoint without "Second." is saved, its look is reported as lost, still showing
  // front true, with one warning.
  const json after = looks();
  ASSERT_EQ(after["lost"].size(), 1u);
  EXPECT_EQ(after["lost"][0]["front"], true);
  EXPECT_EQ(after["warnings"].size(), 1u);
}

TEST_F(Looks, SettingALookKeepsFrontMatterAndDropsTheTypeface) {
  start();
  // Paragraphs are addressed by text plus index; the reply is the new checkpoint row with a note
  // naming the tab.
  const json row = set({{"para_text", "Second."}, {"para", 2}, {"face", "Garamond"}});
  EXPECT_EQ(row["note"], "set how a paragraph of \"Draft\" is laid out");
  // Fields not given come back null, and the face carries whole true.
  EXPECT_EQ(looks()["paragraphs"][1], json({{"align", nullptr},
                                            {"face", {{"name", "Garamond"}, {"whole", true}}},
                                            {"front", true},
                                            {"marker", nullptr},
                                            {"para", 2},
                                            {"space_after", nullptr}}));

  set({{"para_text", "Second."}, {"align", "center"}});
  // The second set gave only an alignment: the face it did not repeat is gone, yet front matter
  // stays.
  const json second = looks()["paragraphs"][1];
  EXPECT_EQ(second["align"], "center");
  EXPECT_EQ(second["front"], true);
  EXPECT_TRUE(second["face"].is_null());

  // The other tab's sheet rides along untouched.
  const json notes = ok(on_project("presentation", {{"tab", "Notes"}}))["paragraphs"];
  EXPECT_EQ(notes[0]["align"], "right");
}

TEST_F(Looks, ClearingTheLastLookRemovesTheTabsSheet) {
  checkpoint(json::array({tab("Draft", body())}), std::nullopt, "first",
             json::array({{{"tab", "Draft"}, {"paragraphs", json::array({{{"para", 0}, {"align", "center"}}})}}}));
  // Clearing the title, the tab's only look, empties its paragraphs.
  const json row = set({{"para_text", "Title"}, {"para", 0}, {"clear", true}});
  EXPECT_EQ(looks()["paragraphs"], json::array());
  // The new checkpoint's manifest then has no presentation key at all, not an empty one.
  EXPECT_FALSE(manifest(row["id"]).contains("presentation"));
}

TEST_F(Looks, FrontMatterMarksAndUnmarks) {
  start();
  // The blank entry is skipped without failing the request, because "First." can be marked.
  const json marked = front(json::array({{{"para_text", "First."}, {"para", 1}}, {{"para_text", "  "}}}), true);
  EXPECT_EQ(marked["note"], "mark front matter in \"Draft\"");
  json all = looks()["paragraphs"];
  // Title, First. and Second. now each have an entry.
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[1]["para"], 1);
  EXPECT_EQ(all[1]["front"], true);

  // Unmarking a paragraph whose only look was front matter takes its entry away; the title keeps
  // its alignment.
  const json unmarked = front(json::array({{{"para_text", "First."}}, {{"para_text", "Second."}}}), false);
  // Only the title's entry remains, and the manifest stores just that one for "Draft".
  EXPECT_EQ(unmarked["note"], "unmark front matter in \"Draft\"");
  all = looks()["paragraphs"];
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0]["align"], "center");
  EXPECT_EQ(manifest(unmarked["id"])["presentation"]["Draft"]["entries"].size(), 1u);
}

TEST_F(Looks, RefusalsSaveNothing) {
  const json blank = {{"tab", "Draft"}, {"para_text", " "}};
  const json none = {{"tab", "Draft"}, {"paragraphs", json::array({{{"para_text", ""}}})}, {"front", true}};
  // Before any checkpoint, both setters refuse with "no checkpoint" and reading refuses with "no
  // saved state yet".
  EXPECT_EQ(fails(on_project("setparagraphpresentation", blank)), "no checkpoint");
  EXPECT_EQ(fails(on_project("setfrontmatter", none)), "no checkpoint");
  EXPECT_EQ(fails(on_project("presentation", {{"tab", "Draft"}})), "no saved state yet");

  start();
  const std::string nothing = "nothing to mark: only paragraphs with words can be front matter";
  // Tab names match case exactly, so "draft" is refused, and reading lists the tabs that exist. An
  // empty paragraphs array is refused like all-blank ones.
  expect_refusals({
      {on_project("setparagraphpresentation", blank),
       "a blank paragraph cannot be addressed: every blank hashes alike"},
      {on_project("setfrontmatter", none), nothing},
      {on_project("setfrontmatter", {{"tab", "Draft"}, {"paragraphs", json::array()}, {"front", false}}), nothing},
      {on_project("setparagraphpresentation", {{"tab", "draft"}, {"para_text", "x"}}), "no tab named \"draft\""},
      {on_project("presentation", {{"tab", "draft"}}), "no tab named \"draft\". This project has: Draft, Notes"},
  });
  // Only the checkpoint from start is in the log, so none of the refused requests saved anything.
  EXPECT_EQ(log().size(), 1u);
}

}  // namespace
}  // namespace kestle::testing
