// The habit requests through the request road: the three setting changes, the analysis, and the
// files they leave behind.
#include <filesystem>
#include <string>
#include <vector>

#include "base/util.hpp"
#include "saved_states_scenario.hpp"
#include "writing/habits.hpp"

namespace kestle::testing {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

class Habits : public SavedStates {
 protected:
  // Sends a command on the scenario's project and returns the reply that ok unwraps.
  json settings(std::string cmd, json fields) { return ok(on_project(std::move(cmd), std::move(fields))); }
  fs::path file() const { return fs::path(project()) / "habits.json"; }
};

// The first change on a fresh project returns empty settings and writes habits.json with two-space
// indent and sorted keys; a null "why" records no dismissal.
TEST_F(Habits, SettingChangesAndTheirFile) {
  fs::create_directories(project());
  EXPECT_EQ(settings("sethabit", {{"key", "suddenly"}, {"why", nullptr}}),
            (json{{"dismissed", json::object()}, {"kept", json::array()}, {"lists", json::array()}}));
  EXPECT_EQ(util::read_file(file()), "{\n  \"dismissed\": {},\n  \"kept\": [],\n  \"lists\": []\n}");

  // Dismissing "harbour" again replaces its reason, so "setting" wins over "not a habit"; keys
  // keep their case, as "Mill" shows.
  settings("sethabit", {{"key", "harbour"}, {"why", "not a habit"}});
  settings("sethabit", {{"key", "harbour"}, {"why", "setting"}});
  settings("sethabit", {{"key", "Mill"}, {"why", "Setting"}});
  // Keeping "lamp" a second time adds no duplicate; kept stays in the order words were first kept.
  settings("keephabitword", {{"word", "lamp"}, {"keep", true}});
  settings("keephabitword", {{"word", "Mill"}, {"keep", true}});
  json s = settings("keephabitword", {{"word", "lamp"}, {"keep", true}});
  EXPECT_EQ(s["kept"], json::array({"Mill", "lamp"}));
  // Object keys sort by byte, so "Mill" comes before "harbour" because "M" sorts below "h".
  EXPECT_EQ(s["dismissed"], (json{{"Mill", "Setting"}, {"harbour", "setting"}}));

  // Keeping a dismissed word takes it out of dismissed.
  s = settings("keephabitword", {{"word", "harbour"}, {"keep", true}});
  EXPECT_EQ(s["dismissed"], (json{{"Mill", "Setting"}}));
  // Unkeeping "Mill" removes it from kept but leaves its dismissal; "harbour" sits after "lamp",
  // the order it was kept in.
  s = settings("keephabitword", {{"word", "Mill"}, {"keep", false}});
  EXPECT_EQ(s["kept"], json::array({"lamp", "harbour"}));
  EXPECT_EQ(s["dismissed"], (json{{"Mill", "Setting"}}));

  // Lists are stored as given: repeated names, empty word lists and padded words stay.
  const json lists =
      json::array({{{"name", "soft"}, {"words", {"just", " quite "}}}, {{"name", "soft"}, {"words", json::array()}}});
  s = settings("sethabitlists", {{"lists", lists}});
  EXPECT_EQ(s["lists"], lists);
  EXPECT_EQ(
      util::read_file(file()),
      "{\n  \"dismissed\": {\n    \"Mill\": \"Setting\"\n  },\n  \"kept\": [\n    \"lamp\",\n    \"harbour\"\n  ],\n"
      "  \"lists\": [\n    {\n      \"name\": \"soft\",\n      \"words\": [\n        \"just\",\n        \" quite \"\n"
      "      ]\n    },\n    {\n      \"name\": \"soft\",\n      \"words\": []\n    }\n  ]\n}");
  EXPECT_EQ(settings("sethabitlists", {{"lists", json::array()}})["lists"], json::array());

  expect_refusals({
      {on_project("sethabitlists", {{"lists", {{{"name", "x"}}}}}), "missing field `words`"},
      {on_project("sethabitlists", {{"lists", "just"}}), "invalid type: string \"just\", expected a sequence"},
  });
}

// The duplicate "dismissed" key makes the file unreadable, and it is then treated as empty
// settings.
TEST_F(Habits, AnUnreadableFileIsReadAsEmptyAndMovedAsideBeforeAChange) {
  fs::create_directories(project());
  const std::string broken = R"({"dismissed": {"a": "b"}, "dismissed": {}})";
  util::write_file(file(), broken);
  const json report = settings("habits", {{"tab", "Draft"}, {"paragraphs", {"Just words."}}});
  EXPECT_EQ(report["lists"], json::array());
  EXPECT_EQ(util::read_file(file()), broken);  // the analysis never writes

  // The first change after that moves the broken file aside, contents unchanged, under a name
  // starting "habits.json.unreadable-", and starts a new file.
  settings("keephabitword", {{"word", "lamp"}, {"keep", true}});
  std::vector<std::string> aside;
  for (const auto& e : fs::directory_iterator(project()))
    if (e.path().filename().string().starts_with("habits.json.unreadable-")) aside.push_back(util::read_file(e.path()));
  EXPECT_EQ(aside, std::vector<std::string>{broken});
  EXPECT_EQ(settings("sethabit", {{"key", "x"}, {"why", nullptr}})["kept"], json::array({"lamp"}));
}

TEST_F(Habits, TheReportAndOtherProjectsLeftAsTheyWere) {
  checkpoint(json::array({tab("Draft", {para("It was a quiet night.")})}));
  // Another project in the projects folder with a history folder but no store yet.
  const fs::path other = home() / "other";
  fs::create_directories(other / "checkpoints");
  util::write_file(other / "project.json", R"({"name": "Other", "created_ms": 1, "archived": false})");

  const json report =
      settings("habits", {{"tab", "Draft"}, {"paragraphs", {"It was a quiet night.", "", "Then it rained."}}});
  EXPECT_EQ(keys_of(report), "dismissed habits lists setting words ");
  // "It was a quiet night." has 5 words, the blank paragraph 0 and "Then it rained." 3, giving 8.
  EXPECT_EQ(report["words"], 8);
  EXPECT_EQ(report["dismissed"], 0);
  // The analysis creates no store folders in the other project and no habits file in this one.
  EXPECT_FALSE(fs::exists(other / "objects"));
  EXPECT_FALSE(fs::exists(other / "split"));
  EXPECT_FALSE(fs::exists(fs::path(project()) / "habits.json"));
}

// Which manuscripts "all your books" compares with: the projects folder's, then the current
// project's when it lies elsewhere, each of at least 5,000 words, the analysed tab left out only
// in the current project.
TEST_F(Habits, OtherBooksAreTheManuscriptsOfEveryProject) {
  // Gives the first word followed by n - 1 copies of "w", so the text has exactly n words and its
  // first word names where it came from.
  auto words = [](const std::string& first, int n) {
    std::string text = first;
    for (int i = 1; i < n; ++i) text += " w";
    return text;
  };
  auto save = [&](const std::string& folder, json tabs, const std::vector<std::string>& manuscripts) {
    ok({{"cmd", "checkpoint"},
        {"project", folder},
        {"tabs", std::move(tabs)},
        {"note", "save"},
        {"presentation", json::array()}});
    for (const std::string& t : manuscripts) {
      ok({{"cmd", "settabrole"}, {"project", folder}, {"tab", t}, {"role", "manuscript"}});
    }
  };
  const fs::path other = home() / "other";
  fs::create_directories(other);
  util::write_file(other / "project.json", R"({"name": "Other", "created_ms": 1, "archived": false})");
  save(other.string(),
       json::array({tab("Draft", {para(words("otherdraft", 5000))}), tab("Notes", {para(words("othernotes", 6000))})}),
       {"Draft"});
  save(project(),
       json::array({tab("Draft", {para(words("draft", 5000))}), tab("Short", {para(words("short", 4999))}),
                    tab("Long", {para(words("long", 5000))})}),
       {"Draft", "Short", "Long"});

  std::vector<std::string> firsts;
  for (const std::string& text : habits::other_books_text(project(), "Draft"))
    firsts.push_back(text.substr(0, text.find(' ')));
  // Other's Draft counts although it shares the analysed tab's name; other's Notes is not a
  // manuscript, Short falls one word under 5,000, and this project's Draft is the one being
  // analysed.
  EXPECT_EQ(firsts, (std::vector<std::string>{"otherdraft", "long"}));
}

}  // namespace
}  // namespace kestle::testing
