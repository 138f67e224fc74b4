// Saving the page's tabs, the state log and restoring a state, through the request road.
#include <filesystem>
#include <string>

#include "base/util.hpp"
#include "model/checkpoint.hpp"
#include "model/store.hpp"
#include "saved_states_scenario.hpp"

namespace kestle::testing {
namespace {

using States = SavedStates;
using nlohmann::json;

json draft_paragraphs() {
  return json::array({para("Chapter One", 1), para("It was a dark night."), para("She waited.")});
}

// Saves the draft with stated looks, then checks that restore and presentation both give them
// back: blank lines in the restored text for the heading's space_after, and the stored look
// entries for each styled paragraph.
TEST_F(States, CheckpointLogAndRestoreRoundTripTextAndLooks) {
  // Paragraph 0 is the level-1 heading and gets two blank lines after it; paragraph 1 is centred
  // with one. In the restored text the heading is followed by three newlines, which is two blank
  // lines.
  const json stated = json::array(
      {{{"tab", "Draft"},
        {"paragraphs",
         json::array({{{"para", 0}, {"space_after", 2}}, {{"para", 1}, {"align", "center"}, {"space_after", 1}}})}}});
  const json first =
      checkpoint(json::array({tab("Draft", draft_paragraphs()), tab("Notes", {para("a note")}, "notes")}), std::nullopt,
                 "first", stated);
  // With no parent id the save starts a root, so parent and cut come back null and the note is
  // echoed.
  EXPECT_TRUE(first["parent"].is_null());
  EXPECT_EQ(first["note"], "first");
  EXPECT_TRUE(first["cut"].is_null());
  ASSERT_EQ(first["tabs"].size(), 2u);
  // The Draft tab comes back as material.
  EXPECT_EQ(first["tabs"][0]["role"], "material");  // no parent to take roles from
  EXPECT_EQ(first["tabs"][1]["kind"], "notes");
  // The log holds rows exactly as the checkpoint command returned them.
  EXPECT_EQ(log(), json::array({first}));

  // Blank lines return after the heading only; the body paragraph's look adds none.
  const json texts = json::array({{{"name", "Draft"}, {"text", "# Chapter One\n\n\nIt was a dark night.\nShe waited."}},
                                  {{"name", "Notes"}, {"text", "a note"}}});
  EXPECT_EQ(ok(on_project("restore", {{"id", first["id"]}})), texts);

  // Only paragraphs with a stated look are listed, and any field left unstated is present as null
  // rather than missing.
  const json looks = ok(on_project("presentation", {{"tab", "Draft"}}))["paragraphs"];
  ASSERT_EQ(looks.size(), 2u);
  EXPECT_EQ(looks[0], json({{"align", nullptr},
                            {"face", nullptr},
                            {"front", nullptr},
                            {"marker", nullptr},
                            {"para", 0},
                            {"space_after", 2}}));
  EXPECT_EQ(looks[1]["align"], "center");

  // A later save without stated looks carries them over its edits.
  json edited = draft_paragraphs();
  // Putting a plain paragraph in front shifts every index by one. The restore below still puts the
  // two blank lines after the heading, so the carried look follows the heading and not its old
  // index 0.
  edited.insert(edited.begin(), para("Epigraph"));
  const json second = checkpoint(json::array({tab("Draft", edited), tab("Notes", {para("a note")}, "notes")}),
                                 first["id"].get<std::string>());
  EXPECT_EQ(second["parent"], first["id"]);
  EXPECT_EQ(ok(on_project("restore", {{"id", second["id"]}}))[0]["text"],
            "Epigraph\n# Chapter One\n\n\nIt was a dark night.\nShe waited.");
  EXPECT_EQ(log(), json::array({first, second}));
}

// Pins down how the parent of a new state is chosen.
TEST_F(States, TheParentIsTheLatestStateWhenAnyIsNamedAndNoneStartsANewRoot) {
  const json tabs = json::array({tab("Draft", {para("one")})});
  // On an empty history the named id is kept, though it names nothing.
  const std::string ghost(64, 'a');
  const json a = checkpoint(tabs, ghost);
  EXPECT_EQ(a["parent"], ghost);

  const json b = checkpoint(json::array({tab("Draft", {para("two")})}), a["id"].get<std::string>());
  // Both b and c name a as their parent, but once b is saved a is no longer the latest.
  const json c = checkpoint(json::array({tab("Draft", {para("three")})}), a["id"].get<std::string>());
  EXPECT_EQ(b["parent"], a["id"]);
  EXPECT_EQ(c["parent"], b["id"]) << "an older parent named in the request gives way to the newest state";

  // With no parent named, the new state is a root even though three states exist. It is still
  // logged, which makes four.
  const json root = checkpoint(json::array({tab("Draft", {para("four")})}));
  EXPECT_TRUE(root["parent"].is_null());
  EXPECT_EQ(log().size(), 4u);
}

TEST_F(States, StatedLooksReplaceAlignmentFrontAndSpaceButKeepTypefaces) {
  // Rendering drops the leading blank and one of the doubled ones: indices shift between the
  // paragraphs sent and the lines saved.
  const json tabs = json::array(
      {tab("Draft", {para(""), para("Same words."), para(""), para(""), para("Middle."), para("Same words.")})});
  checkpoint(tabs, std::nullopt, "first",
             json::array({{{"tab", "Draft"}, {"paragraphs", json::array({{{"para", 4}, {"align", "right"}}})}}}));
  EXPECT_EQ(ok(on_project("presentation", {{"tab", "Draft"}}))["paragraphs"][0]["para"], 2);
  ok(on_project("setparagraphpresentation",
                {{"tab", "Draft"}, {"para_text", "Middle."}, {"para", 2}, {"align", "right"}, {"face", "Garamond"}}));

  const json stated =
      json::array({{{"tab", "Draft"},
                    {"paragraphs", json::array({{{"para", 4}, {"front", false}, {"space_after", 0}},  // states nothing
                                                {{"para", 5}, {"front", true}},    // the second of two equal lines
                                                {{"para", 0}, {"align", "left"}},  // blank: cannot be addressed
                                                {{"para", 9}, {"align", "left"}}})}},
                   {{"tab", "Elsewhere"}, {"paragraphs", json::array({{{"para", 0}, {"align", "left"}}})}}});
  // "any" names no state, so the latest state becomes the parent and its line-2 typeface is there
  // to carry.
  const json row = checkpoint(tabs, "any", "second", stated);

  const json looks = ok(on_project("presentation", {{"tab", "Draft"}}))["paragraphs"];
  ASSERT_EQ(looks.size(), 2u) << looks;
  EXPECT_EQ(looks[0]["para"], 2);
  EXPECT_TRUE(looks[0]["align"].is_null()) << "unstated alignment is gone";
  // The typeface set through setparagraphpresentation survives, recorded as a whole-paragraph
  // face, while the alignment is replaced.
  EXPECT_EQ(looks[0]["face"], json({{"name", "Garamond"}, {"whole", true}}));
  EXPECT_EQ(looks[1]["para"], 3);
  EXPECT_EQ(looks[1]["front"], true);
  // Presentation is keyed by tab name, and a stated entry for a tab outside the save leaves no
  // key.
  EXPECT_FALSE(manifest(row["id"])["presentation"].contains("Elsewhere"));
}

TEST_F(States, ASheetWhoseLastLookGoesLeavesThePresentation) {
  const json tabs = json::array({tab("Draft", {para("Title")})});
  const json first =
      checkpoint(tabs, std::nullopt, "first",
                 json::array({{{"tab", "Draft"}, {"paragraphs", json::array({{{"para", 0}, {"align", "center"}}})}}}));
  EXPECT_TRUE(manifest(first["id"]).contains("presentation"));

  // An empty paragraph list for the only styled tab empties its sheet. With no sheet left, the
  // manifest drops the presentation key entirely.
  const json second = checkpoint(tabs, "x", "second", json::array({{{"tab", "Draft"}, {"paragraphs", json::array()}}}));
  EXPECT_FALSE(manifest(second["id"]).contains("presentation"));
}

TEST_F(States, LogOfANewFolderIsEmptyAndLeavesTheStoreFolders) {
  EXPECT_EQ(log(), json::array());
  // Reading the log of a project with no saves still leaves these three store folders on disk.
  for (const char* sub : {"objects", "split", "checkpoints"}) {
    EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::path(project()) / sub)) << sub;
  }
}

TEST_F(States, RestoreRefusesWhatItCannotRead) {
  // An id with no manifest file fails with the operating system's not-found message as the error
  // text.
  EXPECT_EQ(fails(on_project("restore", {{"id", std::string(64, 'b')}})), "No such file or directory (os error 2)");

  // A state written by a newer build keeps its texts to itself.
  const store::Store store = store::open(project());
  checkpoint::Manifest newer;
  newer.format = 14;
  // The tab text is put in the store first so its chunk exists, which leaves the format check as
  // the only thing to refuse.
  newer.tabs.push_back({"Draft", "prose", store::put(store, "text"), "material", std::nullopt});
  const std::string bytes = checkpoint::manifest_json(newer);
  const std::string id = store::put(store, bytes);
  util::write_durably(std::filesystem::path(project()) / "checkpoints" / (id + ".json"), bytes);
  // rfind at position 0 checks only that the message starts with the format complaint; whatever
  // follows it is not pinned.
  EXPECT_EQ(fails(on_project("restore", {{"id", id}})).rfind("checkpoint format v14 is newer than this build", 0), 0u);
}

}  // namespace
}  // namespace kestle::testing
