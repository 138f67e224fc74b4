// The search commands through the request road: "index" primes a project's index, "search" ranks
// phrase hits, falls back to words, folds repeated passages and cuts snippets.
#include <filesystem>
#include <set>
#include <string>

#include "base/util.hpp"
#include "run_program.hpp"
#include "saved_states_scenario.hpp"
#include "search/index.hpp"

namespace kestle::testing {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

class Search : public SavedStates {
 protected:
  // A project of three tabs: a chapter, notes repeating one of its passages, and a tab of filler
  // long enough to need a cut snippet.
  void SetUp() override {
    SavedStates::SetUp();
    std::string filler;
    for (int i = 0; i < 60; ++i) filler += "Lorem ipsum dolor sit amet " + std::to_string(i) + ". ";
    checkpoint(json::array({
        tab("Chapter One", {para("Morning", 1), para(kPassage), para("Then the cat napped by the stove."),
                            para("A short nap after lunch.")}),
        tab("Notes", {para(kPassage)}, "notes"),
        tab("Filler", {para(filler + "The harbour bell rang. " + filler)}),
    }));
  }

  json search(std::string query, std::optional<std::size_t> limit = std::nullopt) {
    json req = on_project("search", {{"query", std::move(query)}});
    if (limit) req["limit"] = *limit;
    return ok(std::move(req));
  }

  fs::path index_file() const { return index::db_path(project()); }

  static constexpr const char* kPassage =
      "The lamp burned low while the river rose against the old stone wall of the mill.";
};

TEST_F(Search, IndexPrimesAndReportsAFailureAsFalse) {
  EXPECT_EQ(ok(on_project("index")), (json{{"primed", true}}));
  EXPECT_TRUE(fs::exists(index_file()));

  fs::remove_all(fs::path(project()) / ".cache");
  util::write_file(fs::path(project()) / ".cache", "in the way");
  EXPECT_EQ(ok(on_project("index")), (json{{"primed", false}}));
  EXPECT_FALSE(fails(on_project("search", {{"query", "lamp"}})).empty());
}

TEST_F(Search, APhraseFindsOnlyItsPlacesAndFoldsTheRepeatedPassage) {
  const json hits = search("river rose");
  ASSERT_EQ(hits.size(), 1u);
  const json& h = hits[0];
  EXPECT_EQ(keys_of(h), "also_in doc first_para kind para_count score snippet source_key tab ");
  EXPECT_EQ(h["doc"], "book");
  EXPECT_EQ(h["first_para"], 0);
  const std::string tab = h["tab"];
  EXPECT_EQ(h["also_in"], json::array({tab == "Notes" ? "book / Chapter One" : "book / Notes"}));
  EXPECT_EQ(h["source_key"], "tab:" + tab);
  EXPECT_GT(h["score"].get<double>(), 0.0);
  EXPECT_LT(h["score"].get<double>(), 2.0);  // a phrase hit gets no lead
}

TEST_F(Search, WordsWhenThePhraseFindsNothingWithALeadForTheLiteralText) {
  const json hits = search("Cat nap");
  ASSERT_EQ(hits.size(), 1u);  // both lines are in the chapter's one chunk
  EXPECT_EQ(hits[0]["tab"], "Chapter One");
  EXPECT_GT(hits[0]["score"].get<double>(), 2.0);

  const json harbour = search("Harbour stove");
  ASSERT_EQ(harbour.size(), 2u);
  for (const json& h : harbour) EXPECT_LT(h["score"].get<double>(), 2.0);

  EXPECT_EQ(search("it is as I do"), json::array());
  EXPECT_EQ(search("  \n "), json::array());
}

TEST_F(Search, NamesQuotesLimitsAndSnippets) {
  EXPECT_EQ(search("Filler").size(), 1u);  // the tab's name is matched too
  // The project's display name is matched too: every chunk, the notes folded into the chapter.
  EXPECT_EQ(search("book").size(), 2u);
  EXPECT_EQ(search("book", 0).size(), 1u);
  EXPECT_EQ(search("book", 1).size(), 1u);
  EXPECT_EQ(search("\"lamp\" OR \"*").size(), 1u);  // quotes and operators stay words

  const json bell = search("harbour bell");
  ASSERT_EQ(bell.size(), 1u);
  const std::string snippet = bell[0]["snippet"];
  EXPECT_TRUE(util::str_contains(snippet, "harbour bell")) << snippet;
  EXPECT_EQ(snippet.find('\n'), std::string::npos);
  EXPECT_LE(snippet.size(), 240u + 3u);
}

TEST_F(Search, ADamagedIndexIsRebuiltAndAnswers) {
  ok(on_project("index"));
  util::write_file(index_file(), std::string(8192, '\x07'));
  ASSERT_EQ(search("lamp").size(), 1u);
  EXPECT_EQ(run_program({"sqlite3", index_file().string(), "PRAGMA integrity_check;"}), "ok\n");

  // Tables that open but refuse the refresh: the search deletes the file and starts again.
  run_program({"sqlite3", index_file().string(),
               "CREATE TRIGGER stop BEFORE INSERT ON sources BEGIN SELECT RAISE(ABORT, 'stopped'); END;"
               "DELETE FROM sources;"});
  EXPECT_EQ(ok(on_project("index")), (json{{"primed", false}}));
  EXPECT_EQ(search("lamp").size(), 1u);
  EXPECT_EQ(ok(on_project("index")), (json{{"primed", true}}));
}

TEST_F(Search, FindsTheTextsOfBoardCards) {
  const json board = ok(on_project("newboard", {{"name", "Plot"}}));
  const json made =
      ok(on_project("newcard", {{"board", board["boards"][0]["id"]},
                                {"title", "Ferryman"},
                                {"blocks", json::array({{{"kind", "text"}, {"text", "He waits at the quay."}}})},
                                {"width", 4}}));
  const std::string id = made["card"];
  const json hits = search("quay");
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0]["source_key"], "card:" + id);
  EXPECT_EQ(hits[0]["kind"], "card");
  EXPECT_EQ(hits[0]["tab"], "Ferryman");
}

TEST_F(Search, CardsUntitledEditedAndTrashed) {
  ok(on_project("newboard", {{"name", "Plot"}}));
  const json blocks = json::parse(R"([{"kind": "text", "text": "The keeper climbs the lighthouse stair."},
      {"kind": "list", "label": "Clues", "ordered": false, "items": [{"text": "a wet glove", "url": "https://x.invalid/"}]}])");
  ok(on_project("newcard", {{"board", "b1"}, {"title", "Keeper"}, {"blocks", blocks}}));
  ok(on_project(
      "newcard",
      {{"board", "b1"},
       {"blocks", json::parse(R"([{"kind": "image", "hash": "ab", "alt": "Gull on the lighthouse rail"}])")}}));
  ok(on_project("newcard", {{"board", "b1"}, {"blocks", json::array()}}));  // nothing to find

  json hits = search("lighthouse");
  ASSERT_EQ(hits.size(), 2u);
  std::set<std::string> found;
  for (const json& h : hits) {
    EXPECT_EQ(h["kind"], "card");
    found.insert(h["source_key"].get<std::string>() + " " + h["tab"].get<std::string>());
  }
  EXPECT_EQ(found, (std::set<std::string>{"card:c1 Keeper", "card:c2 Gull on the lighthouse rail"}));
  EXPECT_EQ(search("wet glove").size(), 1u);
  EXPECT_EQ(search("x.invalid").size(), 0u);  // a list item's link is not its text

  // An edit is seen by the next search; a card in the trash is no longer found.
  ok(on_project("editcard", {{"card", "c1"},
                             {"title", "Keeper"},
                             {"blocks", json::parse(R"([{"kind": "text", "text": "The keeper sleeps."}])")}}));
  ok(on_project("deletecard", {{"card", "c2"}}));
  EXPECT_EQ(search("lighthouse"), json::array());
  hits = search("keeper sleeps");
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0]["source_key"], "card:c1");
}

}  // namespace
}  // namespace kestle::testing
