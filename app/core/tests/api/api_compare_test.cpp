// "canonical" and "diff" as the page calls them.
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "api_scenario.hpp"
#include "base/util.hpp"
#include "model/checkpoint.hpp"
#include "model/store.hpp"

namespace kestle::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Compare = Scenario;

// A saved state of the tabs (name, text), made as a save by the page would make it.
std::string save_state(const fs::path& project, std::vector<checkpoint::TabToSave> tabs,
                       std::optional<std::string> parent = std::nullopt) {
  for (auto& tab : tabs) tab.kind = "text";
  checkpoint::SaveOptions options;
  options.parent = std::move(parent);
  return checkpoint::save(project, tabs, options).id;
}

json diff_request(const std::string& project, const std::string& from) {
  return {{"cmd", "diff"}, {"project", project}, {"from", from}};
}

// The text of a reply as the programs send it.
std::string sent_text(const json& req) {
  const main::Outcome out = main::run_request(req, api::ReplyUse::sent);
  EXPECT_TRUE(out.ok()) << out.error;
  return out.ok() ? util::json::dump(*out.reply) : std::string();
}

const json* tab_named(const json& reply, const std::string& name) {
  for (const json& tab : reply["tabs"]) {
    if (tab["tab"] == name) return &tab;
  }
  return nullptr;
}

TEST_F(Compare, CanonicalGivesTheTextASaveWouldHashAndItsDigest) {
  struct Case {
    json paragraphs;
    std::string text;
  } cases[] = {
      {json::array(), ""},
      {json::parse(R"([{"level": 1, "text": "Title"}, {"text": ""}, {"text": "# not a heading"},
                       {"item": {"ordered": true, "depth": 0}, "text": "a"},
                       {"item": {"ordered": true, "depth": 1}, "text": "b"}])"),
       "# Title\n\\# not a heading\n1. a\n  1. b"},
      // Decomposed accents are composed, so the digest does not depend on how they were typed.
      {json::parse(R"([{"text": "Cafe\u0301"}])"), "Caf\u00e9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.paragraphs.dump());
    json reply = ok({{"cmd", "canonical"}, {"paragraphs", c.paragraphs}});
    EXPECT_EQ(reply, (json{{"sha256", util::sha256_hex(c.text)}, {"text", c.text}}));
  }
  EXPECT_EQ(ok(json::parse(R"(["canonical", [{"text": "x"}]])"))["text"], "x");
  EXPECT_EQ(ok({{"cmd", "canonical"}, {"paragraphs", json::array()}})["sha256"],
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST_F(Compare, DiffComparesTwoSavedStatesTabByTab) {
  const std::string project = (home() / "book").string();
  const std::string a =
      save_state(project, {{"One", "", "# Opening\nThe moor was quiet.\nShe walked on."}, {"Notes", "", "a note"}});
  const std::string b = save_state(
      project, {{"One", "", "# Opening\nThe moor was quiet and grey.\nShe walked on."}, {"Two", "", "New tab"}}, a);

  // Without `to` the later side is the latest state; a tab that is new comes last.
  json reply = ok(diff_request(project, a));
  EXPECT_EQ(keys_of(reply), "from tabs to ");
  EXPECT_EQ(reply["from"], a);
  EXPECT_EQ(reply["to"], b);
  ASSERT_EQ(reply["tabs"].size(), 3u);
  EXPECT_EQ(reply["tabs"][0]["tab"], "One");
  EXPECT_EQ(reply["tabs"][1]["tab"], "Notes");
  EXPECT_EQ(reply["tabs"][2]["tab"], "Two");
  EXPECT_EQ(reply["tabs"][1]["present_before"], true);
  EXPECT_EQ(reply["tabs"][1]["present_after"], false);
  EXPECT_EQ(reply["tabs"][2]["present_before"], false);
  EXPECT_EQ(reply["tabs"][2]["present_after"], true);

  const json& one = reply["tabs"][0];
  EXPECT_EQ(keys_of(one), "changes present_after present_before sections summary tab ");
  EXPECT_EQ(keys_of(one["summary"]),
            "identical moved_and_edited paragraphs_added paragraphs_changed paragraphs_moved paragraphs_removed "
            "paragraphs_unchanged sections_added sections_changed sections_moved sections_removed sections_renamed "
            "words_added words_removed ");
  EXPECT_EQ(one["summary"]["identical"], false);
  EXPECT_EQ(one["summary"]["paragraphs_changed"], 1);
  EXPECT_EQ(one["summary"]["paragraphs_unchanged"], 2);
  ASSERT_EQ(one["sections"].size(), 1u);
  EXPECT_EQ(one["sections"][0], (json{{"heading_after", 0},
                                      {"heading_before", 0},
                                      {"index", 0},
                                      {"level", 1},
                                      {"paragraphs_added", 0},
                                      {"paragraphs_changed", 1},
                                      {"paragraphs_moved", 0},
                                      {"paragraphs_removed", 0},
                                      {"paragraphs_unchanged", 1},
                                      {"status", "changed"},
                                      {"title", "Opening"},
                                      {"title_before", nullptr},
                                      {"words_added", one["sections"][0]["words_added"]},
                                      {"words_removed", one["sections"][0]["words_removed"]}}));
  // Only what changed is listed, and without a section chosen no word runs are made.
  ASSERT_EQ(one["changes"].size(), 1u);
  const json& change = one["changes"][0];
  EXPECT_EQ(keys_of(change), "after before block edited now op runs same_words section was words_added words_removed ");
  EXPECT_EQ(change["op"], "changed");
  EXPECT_EQ(change["before"], 1);
  EXPECT_EQ(change["after"], 1);
  EXPECT_TRUE(change["block"].is_null());
  EXPECT_EQ(change["was"], (json{{"item", nullptr}, {"level", 0}, {"text", "The moor was quiet."}}));
  EXPECT_EQ(change["now"], (json{{"item", nullptr}, {"level", 0}, {"text", "The moor was quiet and grey."}}));
  EXPECT_EQ(change["runs"], json::array());
  EXPECT_EQ(change["section"], 0);

  const json& gone = reply["tabs"][1];
  ASSERT_EQ(gone["changes"].size(), 1u);
  EXPECT_EQ(gone["changes"][0]["op"], "removed");
  EXPECT_TRUE(gone["changes"][0]["now"].is_null());
  EXPECT_TRUE(gone["changes"][0]["after"].is_null());

  // A state compared with itself.
  json same = ok({{"cmd", "diff"}, {"project", project}, {"from", b}, {"to", b}});
  EXPECT_EQ(same["to"], b);
  ASSERT_EQ(same["tabs"].size(), 2u);
  for (const json& tab : same["tabs"]) {
    EXPECT_EQ(tab["summary"]["identical"], true) << tab["tab"];
    EXPECT_EQ(tab["changes"], json::array()) << tab["tab"];
  }

  // Earlier and later may be any two states, in either direction.
  json back = ok({{"cmd", "diff"}, {"project", project}, {"from", b}, {"to", a}});
  EXPECT_EQ(back["to"], a);
  EXPECT_EQ(tab_named(back, "Two")->at("present_after"), false);
}

TEST_F(Compare, AChosenSectionListsItsUnchangedParagraphsAndOnlyItsWordRuns) {
  const std::string project = (home() / "book").string();
  const std::string a =
      save_state(project, {{"One", "", "# First\nalpha beta\ngamma delta\n# Second\nepsilon zeta\neta theta"}});
  save_state(project, {{"One", "", "# First\nalpha beta changed\ngamma delta\n# Second\nepsilon zeta more\neta theta"}},
             a);

  json plain = ok(diff_request(project, a));
  std::size_t second = 0;
  for (const json& section : plain["tabs"][0]["sections"]) {
    if (section["title"] == "Second") second = section["index"];
  }
  ASSERT_GT(second, 0u);

  json req = diff_request(project, a);
  req["section"] = second;
  json chosen = ok(req)["tabs"][0];
  std::size_t unchanged_there = 0;
  for (const json& c : chosen["changes"]) {
    const bool inside = c["section"] == second;
    if (c["op"] == "unchanged") {
      EXPECT_TRUE(inside) << c.dump();
      ++unchanged_there;
    }
    // Word runs belong to changed paragraphs, and only those of the chosen section keep them.
    EXPECT_EQ(c["runs"].empty(), !(inside && c["op"] == "changed")) << c.dump();
  }
  EXPECT_EQ(unchanged_there, 2u);  // the heading and "eta theta"
  EXPECT_EQ(chosen["changes"].size(), 4u);

  // Every section: every change has its runs and nothing unchanged is listed.
  req["all_words"] = true;
  json all = ok(req)["tabs"][0];
  ASSERT_EQ(all["changes"].size(), 2u);
  for (const json& c : all["changes"]) {
    EXPECT_NE(c["op"], "unchanged");
    EXPECT_FALSE(c["runs"].empty());
  }
  EXPECT_EQ(all["changes"][0]["runs"].back(), (json{{"op", "added"}, {"text", "changed"}}));
}

TEST_F(Compare, UnsavedTextIsComparedWithItsTabInASavedState) {
  const std::string project = (home() / "book").string();
  const std::string a = save_state(project, {{"One", "", "first\nsecond"}, {"Other", "", "x"}});
  json req = diff_request(project, a);
  req["working"] = json::parse(R"([{"text": "first"}, {"text": "second"}, {"text": "third"}])");

  EXPECT_EQ(fails(req), "comparing against unsaved text needs the tab it belongs to");

  req["tab"] = "One";
  json reply = ok(req);
  EXPECT_EQ(reply["to"], "working");
  ASSERT_EQ(reply["tabs"].size(), 1u);
  EXPECT_EQ(reply["tabs"][0]["summary"]["paragraphs_added"], 1);
  EXPECT_EQ(reply["tabs"][0]["changes"][0]["now"]["text"], "third");

  req["tab"] = "Fresh";
  json fresh = ok(req);
  ASSERT_EQ(fresh["tabs"].size(), 1u);
  EXPECT_EQ(fresh["tabs"][0]["present_before"], false);
  EXPECT_EQ(fresh["tabs"][0]["present_after"], true);

  // A saved-state comparison narrowed to a tab that neither side has.
  json narrowed = diff_request(project, a);
  narrowed["tab"] = "one";
  EXPECT_EQ(ok(narrowed)["tabs"], json::array());
}

// Files changed in the present tick of the file clock are not remembered between requests; the tests
// that want the remembered outlines let it move on.
void let_the_clock_move() { std::this_thread::sleep_for(std::chrono::milliseconds(30)); }

TEST_F(Compare, AStateDiffRepliesTheSameWhetherItsEqualTabsAreRememberedOrNot) {
  const fs::path project = home() / "book";
  const std::string long_text = [] {
    std::string out = "# Opening";
    for (int i = 0; i < 3000; ++i)
      out += i % 500 == 0 ? "\n## Scene " + std::to_string(i) : "\na line of the long tab, number " + std::to_string(i);
    return out;
  }();
  const std::string a = save_state(project, {{"Same", "", "lead\n# One\nbody\n## *Two*\n\n\f\n# Three"},
                                             {"Long", "", long_text},
                                             {"Empty", "", ""},
                                             {"Edited", "", "# Head\nold words here"},
                                             {"Gone", "", "# Away"}});
  const std::string b = save_state(project,
                                   {{"Same", "", "lead\n# One\nbody\n## *Two*\n\n\f\n# Three"},
                                    {"Edited", "", "# Head\nnew words here"},
                                    {"Long", "", long_text},
                                    {"Empty", "", ""},
                                    {"Fresh", "", "# New"}},
                                   a);
  let_the_clock_move();
  json req = diff_request(project.string(), a);
  req["to"] = b;
  json all_words = req;
  all_words["all_words"] = true;

  const std::size_t before = checkpoint::outline_memo().entries();
  const std::string cold = util::json::dump(ok(req));
  const std::string cold_all = util::json::dump(ok(all_words));
  EXPECT_EQ(checkpoint::outline_memo().entries(), before + 3);  // "Same", "Long" and "Empty"
  EXPECT_EQ(util::json::dump(ok(req)), cold);
  EXPECT_EQ(util::json::dump(ok(all_words)), cold_all);

  // The equal tabs show their outlines as a comparison of their texts would.
  const json reply = json::parse(cold);
  for (const char* name : {"Same", "Long", "Empty"}) {
    SCOPED_TRACE(name);
    const json* tab = tab_named(reply, name);
    ASSERT_NE(tab, nullptr);
    EXPECT_EQ(tab->at("changes"), json::array());
    EXPECT_EQ(tab->at("summary")["identical"], true);
  }
  EXPECT_EQ(tab_named(reply, "Long")->at("sections").size(), 7u);
  EXPECT_EQ(tab_named(reply, "Long")->at("summary")["paragraphs_unchanged"], 3001);
  EXPECT_EQ(tab_named(reply, "Same")->at("sections")[2]["title"], "*Two*");

  // A copy of the project has the same texts under other paths: read afresh there, and the same reply.
  const fs::path copy = home() / "copy";
  fs::copy(project, copy, fs::copy_options::recursive);
  let_the_clock_move();
  json copied = req;
  copied["project"] = copy.string();
  EXPECT_EQ(util::json::dump(ok(copied)), cold);
  EXPECT_EQ(checkpoint::outline_memo().entries(), before + 6);

  // An equal tab's text damaged after it was remembered fails the comparison as a fresh read does.
  util::write_file(store::object_path(store::Store{project}, util::sha256_hex("")), "x");
  EXPECT_EQ(fails(req),
            "the store is damaged: object " + util::sha256_hex("") + " does not hold the bytes it is named for");
  EXPECT_EQ(util::json::dump(ok(copied)), cold);
}

// The tabs equal on both sides are answered from what is remembered of their texts; a chosen section that
// no tab has makes every tab be compared in full while showing nothing more, so both replies must be equal
// byte for byte, whatever the tabs' names, places and repeats, and with every word run asked for.
TEST_F(Compare, EqualTabsAnswerAsAFullComparisonWould) {
  const fs::path project = home() / "book";
  const std::string shared = "lead \"quoted\"\n# One\nbody\n## *Two* \\ marked\n\n\f\n# Three\n- item";
  const std::string a = save_state(project, {{"Same", "", shared},
                                             {"Copy", "", shared},  // the same text under another name
                                             {"Before", "", "# Renamed\nits text"},
                                             {"Moves", "", "# M\nm"},
                                             {"Twice", "", "# First of the name"},
                                             {"Twice", "", "# Second of the name"},
                                             {"Edited", "", "# Head\nold words here"},
                                             {"Empty", "", ""}});
  const std::string b = save_state(project,
                                   {{"Moves", "", "# M\nm"},
                                    {"Empty", "", ""},
                                    {"Edited", "", "# Head\nnew words here"},
                                    {"Twice", "", "# First of the name"},
                                    {"Twice", "", "# Another second"},
                                    {"After", "", "# Renamed\nits text"},
                                    {"Copy", "", shared},
                                    {"Same", "", shared}},
                                   a);
  json req = diff_request(project.string(), a);
  req["to"] = b;
  json full = req;
  full["section"] = 999;
  json all_words = req;
  all_words["all_words"] = true;
  json all_words_full = full;
  all_words_full["all_words"] = true;

  for (const bool remembered : {false, true}) {
    SCOPED_TRACE(remembered ? "remembered" : "first");
    if (remembered) let_the_clock_move();
    // Twice over: the second request takes what the first one kept.
    for (int round = 0; round < 2; ++round) {
      const std::string expected = util::json::dump(ok(full));
      EXPECT_EQ(util::json::dump(ok(req)), expected);
      // A reply to be sent carries the equal tabs' parts as kept text, written to the same bytes.
      EXPECT_EQ(sent_text(req), expected);
      EXPECT_EQ(sent_text(all_words), util::json::dump(ok(all_words)));
      const json words = ok(all_words);
      const json words_full = ok(all_words_full);
      for (const char* name : {"Same", "Copy", "Moves", "Twice", "Empty"}) {
        SCOPED_TRACE(name);
        ASSERT_NE(tab_named(words, name), nullptr);
        EXPECT_EQ(util::json::dump(*tab_named(words, name)), util::json::dump(*tab_named(words_full, name)));
      }
    }
  }
  const json reply = ok(req);
  EXPECT_EQ(tab_named(reply, "Same")->at("sections"), tab_named(reply, "Copy")->at("sections"));
  EXPECT_EQ(tab_named(reply, "Same")->at("sections").size(), 4u);
  EXPECT_EQ(tab_named(reply, "Twice")->at("summary")["identical"], true);
  EXPECT_EQ(tab_named(reply, "After")->at("present_before"), false);
}

TEST_F(Compare, OnlyTheComparedTabsAreRead) {
  const std::string project = (home() / "book").string();
  const std::string a = save_state(project, {{"One", "", "first"}, {"Other", "", "x"}});
  save_state(project, {{"One", "", "first\nsecond"}, {"Other", "", "x"}}, a);
  util::write_file(store::object_path(store::Store{project}, util::sha256_hex("x")), "y");
  EXPECT_EQ(fails(diff_request(project, a)),
            "the store is damaged: object " + util::sha256_hex("x") + " does not hold the bytes it is named for");

  json narrowed = diff_request(project, a);
  narrowed["tab"] = "One";
  EXPECT_EQ(ok(narrowed)["tabs"][0]["summary"]["paragraphs_added"], 1);
  json unsaved = narrowed;
  unsaved["working"] = json::parse(R"([{"text": "first"}, {"text": "third"}])");
  EXPECT_EQ(ok(unsaved)["tabs"][0]["summary"]["paragraphs_added"], 1);
}

TEST_F(Compare, DiffRefusesStatesItCannotRead) {
  const fs::path fresh = temp() / "fresh";
  const std::string missing(64, 'a');
  EXPECT_EQ(fails(diff_request(fresh.string(), missing)), "No such file or directory (os error 2)");
  // Opening the project made its store folders, even though the command failed.
  for (const char* sub : {"objects", "split", "checkpoints"}) EXPECT_TRUE(fs::is_directory(fresh / sub)) << sub;

  const std::string project = (home() / "book").string();
  const std::string a = save_state(project, {{"One", "", "x"}});
  EXPECT_EQ(fails(diff_request(project, "../../etc")), "not a content digest: \"../../etc\"");
  json to_missing = diff_request(project, a);
  to_missing["to"] = missing;
  EXPECT_EQ(fails(to_missing), "No such file or directory (os error 2)");

  // A state still in the store whose history entry is gone: without `to` there is no latest.
  fs::remove(checkpoint::checkpoint_copy_path(project, a));
  EXPECT_EQ(fails(diff_request(project, a)), "no saved state yet");
  EXPECT_EQ(fails({{"cmd", "diff"}, {"project", project}}), "missing field `from`");
}

}  // namespace
}  // namespace kestle::testing
