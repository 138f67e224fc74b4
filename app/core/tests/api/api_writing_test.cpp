// Word goals and darlings through the request road.
#include <filesystem>
#include <string>

#include "base/util.hpp"
#include "saved_states_scenario.hpp"

namespace kestle::testing {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

class Writing : public SavedStates {};

TEST_F(Writing, GoalSetReportedAndRemoved) {
  checkpoint(json::array({tab("Draft", {para("Chapter", 1), para("one two three")})}));
  // The goal runs from time 0 to 36 hours from now.
  const json goal = {{"tab", "Draft"}, {"target", 1000}, {"from_ms", 0}, {"to_ms", util::now_ms() + 36 * 3'600'000}};
  EXPECT_EQ(ok(on_project("setgoal", {{"goal", goal}})), (json{{"goal", goal}}));

  // The saved Draft holds four words and the page holds five ("Chapter" plus four), so today is 1.
  // The 36 hours count as 2 days, and 1000 over 2 is 500 per day. The "\f" line adds no words.
  const json p = ok(
      on_project("wordprogress",
                 {{"tab", "Draft"}, {"paragraphs", {"# Chapter", "one two three four", "\f"}}, {"today_start_ms", 0}}));
  EXPECT_EQ(keys_of(p), "days_left goal per_day today toward words ");
  EXPECT_EQ(p["words"], 5);
  EXPECT_EQ(p["today"], 1);
  EXPECT_EQ(p["toward"], 1);
  EXPECT_EQ(p["days_left"], 2);
  EXPECT_EQ(p["per_day"], 500);
  EXPECT_EQ(p["goal"], goal);

  // Notes has no saved text to compare against, so both page words count as today's. The goal
  // belongs to Draft, so the goal fields are null here.
  const json other = ok(on_project("wordprogress", {{"tab", "Notes"}, {"paragraphs", {"a b"}}, {"today_start_ms", 0}}));
  EXPECT_EQ(other, (json{{"words", 2},
                         {"today", 2},
                         {"goal", nullptr},
                         {"toward", nullptr},
                         {"days_left", nullptr},
                         {"per_day", nullptr}}));

  // Setting the goal to null deletes goals.json, and a setgoal with no goal field answers null
  // too.
  EXPECT_EQ(ok(on_project("setgoal", {{"goal", nullptr}})), (json{{"goal", nullptr}}));
  EXPECT_FALSE(fs::exists(fs::path(project()) / "goals.json"));
  EXPECT_EQ(ok(on_project("setgoal")), (json{{"goal", nullptr}}));
}

TEST_F(Writing, DarlingsOnlyForAProjectWithAHistory) {
  const fs::path stray = temp() / "stray";
  fs::create_directories(stray);
  // darlings refuses a folder that is not a project and writes nothing into it.
  EXPECT_EQ(fails({{"cmd", "darlings"}, {"project", stray.string()}, {"tab", "Draft"}}),
            stray.string() + " is not a project");
  EXPECT_TRUE(fs::is_empty(stray));

  // cut has eight words and seven has seven; both are gone in the second state.
  const std::string cut = "Eight words make this paragraph just long enough.";
  const std::string seven = "Seven words make this paragraph too short.";
  const json first = checkpoint(json::array({tab("Draft", {para("Start"), para(cut), para(seven)})}));
  const json second = checkpoint(json::array({tab("Draft", {para("Start")})}), first["id"].get<std::string>());

  // With the default minimum only the eight-word paragraph counts. cut_in is the state where it
  // disappeared and last_in is the last state that held it; min_words 7 admits both.
  const json darlings = ok(on_project("darlings", {{"tab", "Draft"}}));
  ASSERT_EQ(darlings.size(), 1u);
  EXPECT_EQ(keys_of(darlings[0]), "chapter cut_in cut_ms last_in text words ");
  EXPECT_EQ(darlings[0]["text"], cut);
  EXPECT_EQ(darlings[0]["words"], 8);
  EXPECT_EQ(darlings[0]["chapter"], nullptr);
  EXPECT_EQ(darlings[0]["cut_in"], second["id"]);
  EXPECT_EQ(darlings[0]["last_in"], first["id"]);
  EXPECT_EQ(ok(on_project("darlings", {{"tab", "Draft"}, {"min_words", 7}})).size(), 2u);
}

}  // namespace
}  // namespace kestle::testing
