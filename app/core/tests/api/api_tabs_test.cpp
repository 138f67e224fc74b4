// Tab commands: each change is one new saved state on top of the latest, with its own note.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "model/checkpoint.hpp"
#include "model/presentation.hpp"
#include "saved_states_scenario.hpp"

namespace kestle::testing {
namespace {

using nlohmann::json;

// Tab-command tests built on the saved-states fixture; start() gives each test the same two-tab
// history.
class Tabs : public SavedStates {
 protected:
  // Two tabs saved once: "Draft" (prose) and "Notes" (notes).
  json start() {
    return checkpoint(json::array({tab("Draft", {para("Once upon a time.")}), tab("Notes", {para("idea")}, "notes")}));
  }
};

TEST_F(Tabs, EachChangeIsOneNewStateWithItsNote) {
  json head = start();
  struct Step {
    json req;
    std::string note;
  } steps[] = {
      {{{"cmd", "settabrole"}, {"tab", "Draft"}, {"role", "manuscript"}}, "\"Draft\" is now manuscript"},
      {{{"cmd", "settabrole"}, {"tab", "Draft"}, {"role", "manuscript"}}, "\"Draft\" is now manuscript"},
      {{{"cmd", "newtab"}, {"name", "  Cast  "}, {"kind", "outline"}, {"role", "material"}}, "new material \"Cast\""},
      {{{"cmd", "newtab"}, {"name", "draft"}, {"kind", "prose"}, {"role", "manuscript"}}, "new manuscript \"draft\""},
      {{{"cmd", "reclassifytab"}, {"tab", "Notes"}, {"kind", "notes"}}, "reclassify \"Notes\" \u2192 notes"},
      {{{"cmd", "reclassifytab"}, {"tab", "Notes"}, {"kind", "unsure"}}, "reclassify \"Notes\" \u2192 unsure"},
      {{{"cmd", "deletetab"}, {"tab", "Cast"}}, "remove \"Cast\""},
  };
  // Counts log entries: one after start(), then one per step. Even the repeated settabrole, which
  // changes nothing, still writes a state.
  std::size_t states = 1;
  for (Step& s : steps) {
    SCOPED_TRACE(s.note);
    // The table entries leave out the project, so each request gets the path added here.
    s.req["project"] = project();
    const json row = ok(s.req);
    EXPECT_EQ(row["note"], s.note);
    // Each new state's parent is the row returned by the previous step, so the steps form one
    // unbroken chain.
    EXPECT_EQ(row["parent"], head["id"]);
    EXPECT_EQ(log().size(), ++states);
    head = row;
  }

  const json& tabs = head["tabs"];
  // Cast was added, trimmed from "  Cast  ", and then removed. "draft" sits beside "Draft" because
  // names differ by case.
  ASSERT_EQ(tabs.size(), 3u);
  EXPECT_EQ(tabs[0]["name"], "Draft");
  EXPECT_EQ(tabs[0]["role"], "manuscript");
  // Becoming a manuscript gives Draft a work identity 24 characters long.
  EXPECT_EQ(tabs[0]["work"].get<std::string>().size(), 24u);
  EXPECT_EQ(tabs[1]["name"], "Notes");
  EXPECT_EQ(tabs[1]["kind"], "unsure");
  EXPECT_EQ(tabs[1]["role"], "material");
  EXPECT_EQ(tabs[2]["name"], "draft");
  EXPECT_EQ(tabs[2]["role"], "manuscript");

  const json texts = ok(on_project("restore", {{"id", head["id"]}}));
  // The tab made by newtab restores with empty text.
  EXPECT_EQ(texts, json::array({{{"name", "Draft"}, {"text", "Once upon a time."}},
                                {{"name", "Notes"}, {"text", "idea"}},
                                {{"name", "draft"}, {"text", ""}}}));

  // Back to material: the work identity goes, and the tab may then be removed.
  const json material = ok(on_project("settabrole", {{"tab", "Draft"}, {"role", "material"}}));
  EXPECT_EQ(material["tabs"][0]["role"], "material");
  EXPECT_FALSE(material["tabs"][0].contains("work"));
  EXPECT_EQ(ok(on_project("deletetab", {{"tab", "Draft"}}))["tabs"].size(), 2u);
}

TEST_F(Tabs, RefusalsSaveNothing) {
  // Checked before the project is looked at: nothing is created for a folder that is not there.
  expect_refusals({
      {on_project("settabrole", {{"tab", "Draft"}, {"role", "Manuscript"}}), "role must be manuscript or material"},
      {on_project("newtab", {{"name", " \t "}, {"kind", "prose"}, {"role", "material"}}), "a tab needs a name"},
      {on_project("newtab", {{"name", "Cast"}, {"kind", "prose"}, {"role", "notes"}}),
       "role must be manuscript or material"},
      {on_project("reclassifytab", {{"tab", "Draft"}, {"kind", "Prose"}}),
       "kind must be one of [\"prose\", \"notes\", \"outline\", \"unsure\", \"empty\"]"},
  });
  // The project folder was never created by those refusals.
  EXPECT_FALSE(std::filesystem::exists(project()));

  // Well-formed requests on a project with no saves fail with "no checkpoint" before any tab is
  // looked up.
  expect_refusals({
      {on_project("settabrole", {{"tab", "Draft"}, {"role", "material"}}), "no checkpoint"},
      {on_project("newtab", {{"name", "Cast"}, {"kind", "prose"}, {"role", "material"}}), "no checkpoint"},
      {on_project("deletetab", {{"tab", "Draft"}}), "no checkpoint"},
      {on_project("reclassifytab", {{"tab", "Draft"}, {"kind", "prose"}}), "no checkpoint"},
  });

  start();
  // Makes Draft a manuscript so that deleting it below meets the manuscript refusal.
  ok(on_project("settabrole", {{"tab", "Draft"}, {"role", "manuscript"}}));
  expect_refusals({
      {on_project("settabrole", {{"tab", "draft"}, {"role", "material"}}), "no tab named \"draft\""},
      {on_project("deletetab", {{"tab", "Nope"}}), "no tab named \"Nope\""},
      {on_project("reclassifytab", {{"tab", "Nope\n"}, {"kind", "prose"}}), "no tab named \"Nope\\n\""},
      {on_project("newtab", {{"name", " Notes"}, {"kind", "prose"}, {"role", "material"}}),
       "this project already has a tab called \"Notes\""},
      {on_project("deletetab", {{"tab", "Draft"}}),
       "\"Draft\" is a manuscript and drafts may claim it \u2014 treat it as material first if you mean to "
       "stop carrying it"},
  });
  // The two states are start() and the settabrole above; none of the refusals added one.
  EXPECT_EQ(log().size(), 2u);
}

TEST_F(Tabs, TheLastTabStays) {
  checkpoint(json::array({tab("Only", {para("text")})}));
  EXPECT_EQ(fails(on_project("deletetab", {{"tab", "Only"}})), "a project needs at least one tab");
}

TEST_F(Tabs, LooksAndPageSetUpFollowTheTabsIntoTheNewState) {
  const json first =
      checkpoint(json::array({tab("Draft", {para("Title", 1), para("Body")})}), std::nullopt, "first",
                 json::array({{{"tab", "Draft"}, {"paragraphs", json::array({{{"para", 0}, {"space_after", 1}}})}}}));
  // newtab copies the parent's presentation into the new manifest unchanged, and the restore still
  // shows the heading's single blank line.
  const json row = ok(on_project("newtab", {{"name", "Cast"}, {"kind", "outline"}, {"role", "material"}}));
  EXPECT_EQ(manifest(row["id"])["presentation"], manifest(first["id"])["presentation"]);
  EXPECT_EQ(ok(on_project("restore", {{"id", row["id"]}}))[0]["text"], "# Title\n\nBody");

  // Only an import gives a state its page set-up; one made here stands in for it.
  checkpoint::SaveOptions options;
  options.parent = row["id"];
  // Of these fields, 1.5 and the final 12.0 are the ones checked below as line_spacing and
  // heading_after_pt.
  options.page = presentation::PageSetup{18.0f, 1.5f, 0.0f, false, std::nullopt, 12.0f};
  const std::vector<checkpoint::TabToSave> tabs = {{"Draft", "prose", "# Title\nBody"}};
  // This state names the newtab state as its parent and becomes the latest, so reclassifytab
  // builds on it and its page.
  checkpoint::save(project(), tabs, options);
  const json reclassified = ok(on_project("reclassifytab", {{"tab", "Draft"}, {"kind", "notes"}}));
  EXPECT_EQ(reclassified["page"]["line_spacing"], 1.5);
  EXPECT_EQ(reclassified["page"]["heading_after_pt"], 12.0);
}

}  // namespace
}  // namespace kestle::testing
