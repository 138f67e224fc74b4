// Comments and tab renaming through the request road.
#include <filesystem>
#include <string>

#include "base/util.hpp"
#include "saved_states_scenario.hpp"

namespace kestle::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Fixture for the comment and tab-rename requests, built on SavedStates; each helper sends a
// request about the project through on_project and checks the reply with ok.
class CommentsRoad : public SavedStates {
 protected:
  // Tests read and overwrite this file directly to see exactly what the comment requests stored,
  // and to plant entries or damage.
  fs::path file() const { return fs::path(project()) / "comments.json"; }

  // Adds a comment on "Draft"; `para` and `quote` left out when none.
  std::string add(std::string author, std::string text, std::string para_text, std::optional<std::size_t> para,
                  std::optional<std::string> quote = std::nullopt, std::string tab = "Draft") {
    // The tab, author, text and paragraph text are always sent; para and quote are set below only
    // when given, so an absent one is left out of the request rather than sent as null.
    json req = on_project("addcomment", {{"tab", std::move(tab)},
                                         {"para_text", std::move(para_text)},
                                         {"author", std::move(author)},
                                         {"text", std::move(text)}});
    if (para) req["para"] = *para;
    if (quote) req["quote"] = *quote;
    const json reply = ok(req);
    // keys_of lists key names each followed by a space, so "id " means the reply carries the id
    // and nothing else.
    EXPECT_EQ(keys_of(reply), "id ");
    return reply["id"];
  }
  // Without a tab the comments request answers the file's content keyed by tab name, whereas
  // listed asks for one tab and gets each comment placed on saved text; a caller may add "id" to
  // choose which saved state.
  json stored() { return ok(on_project("comments")); }
  json listed(json fields = json::object()) {
    fields["tab"] = "Draft";
    return ok(on_project("comments", std::move(fields)));
  }
};

TEST_F(CommentsRoad, AddingStoresTheCommentOnceAndAnswersItsId) {
  EXPECT_EQ(stored(), json::object()) << "no file and no saved state are needed to list nothing";

  // A blank paragraph gives no anchor, and the id is taken over an empty one.
  const std::string blank = add("Ann", "Nice line", " \t", std::nullopt);
  // The id is the first 16 hex digits of the SHA-256 of author, text, anchor and imported_from
  // joined by \x1f; here the anchor part is empty because the paragraph was only whitespace.
  EXPECT_EQ(blank, util::sha256_hex("Ann\x1fNice line\x1f\x1fwritten here").substr(0, 16));
  // The stored entry has no anchor, para, quote or id field; the id is recomputed from the kept
  // fields.
  EXPECT_EQ(stored(), json::parse(R"({"Draft": [{"author": "Ann", "text": "Nice line",
                                                 "imported_from": "written here"}]})"));

  // The same author, text and paragraph again: the same id, still one comment, the file rewritten.
  util::write_file(file(), util::json::dump(stored()));
  EXPECT_EQ(add("Ann", "Nice line", "", std::nullopt), blank);
  EXPECT_EQ(stored()["Draft"].size(), 1u);
  // The file was written back in two-space indented form, so adding a duplicate still rewrites it.
  EXPECT_EQ(util::read_file(file()).find("{\n  \"Draft\": [\n"), 0u);

  // An imported comment with the same author, text and anchor keeps its place; the answer is the id
  // the new comment would have had.
  const std::string anchor = util::sha256_hex("Chapter one.");
  util::write_file(
      file(),
      json{{"Other",
            json::array({{{"author", "Bo"}, {"text", "Cut?"}, {"imported_from", "draft-1.docx"}, {"anchor", anchor}}})}}
          .dump());
  const std::string id = add("Bo", "Cut?", "*Chapter* one. ", 9, std::nullopt, "Other");
  // The answered id uses "written here", not the stored entry's "draft-1.docx", so it is the id
  // the new comment would have had.
  EXPECT_EQ(id, util::sha256_hex("Bo\x1f"
                                 "Cut?\x1f" +
                                 anchor + "\x1fwritten here")
                    .substr(0, 16));
  const json other = stored()["Other"];
  ASSERT_EQ(other.size(), 1u);
  EXPECT_EQ(other[0]["imported_from"], "draft-1.docx");
  // The kept entry gains no para from the rejected duplicate.
  EXPECT_FALSE(other[0].contains("para"));
}

TEST_F(CommentsRoad, ListingPlacesEachCommentOnTheSavedText) {
  EXPECT_EQ(fails(on_project("comments", {{"tab", "Draft"}})), "no saved state yet");
  add("Ann", "early", "x", 0);
  // Adding a comment makes no saved state, so listing still fails.
  EXPECT_EQ(fails(on_project("comments", {{"tab", "Draft"}})), "no saved state yet");

  // Paragraph indexes are 0 Title, 1 Alpha, 2 Same, 3 Gamma, 4 Other, 5 Filler, 6 Same. "Same
  // line." sits at 2 and 6, both two away from the recorded 4, and 2 is chosen.
  const json first = checkpoint(json::array(
      {tab("Draft", {para("Title", 1), para("Alpha beta."), para("Same line."), para("Gamma \U0001D11E clef."),
                     para("Other words.^[A hidden aside.]"), para("Filler."), para("Same line.")})}));
  struct Case {
    const char* what;
    std::string para_text;
    std::optional<std::size_t> para;
    std::optional<std::string> quote;
    json placed, span;
    bool moved;
  } cases[] = {
      {"a heading by its address", "Title", 0, "itl", 0, {1, 4}, false},
      {"equal distance: the lower line", "Same line.", 4, std::nullopt, 2, nullptr, true},
      {"at its own line", "Other words.", 4, std::nullopt, 4, nullptr, false},
      {"no line recorded: the first match", "Other words.", std::nullopt, std::nullopt, 4, nullptr, true},
      {"no address, line out of range: by quote", "", 7, "\U0001D11E clef", 3, {6, 12}, true},
      {"no address, line in range, even a quote elsewhere", "", 1, "clef", 1, nullptr, false},
      {"a quote found only in a note", "gone", 1, "hidden", 4, {14, 20}, true},
      {"a quote in two lines: nowhere", "gone", 1, "line", nullptr, nullptr, false},
      {"a blank quote: nowhere", "gone", 1, "  ", nullptr, nullptr, false},
  };
  std::size_t n = 0;
  // Prefixing the case number keeps every text distinct, so no two cases share an id or count as
  // duplicates.
  for (const Case& c : cases) add("Ann", std::to_string(n++) + " " + c.what, c.para_text, c.para, c.quote);

  const json list = listed();
  // The extra entry is the "early" comment, listed first.
  ASSERT_EQ(list.size(), n + 1);
  EXPECT_EQ(keys_of(list[0]), "author from id moved para quote replies resolved span text ");
  for (std::size_t i = 0; i < n; ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.what);
    const json& got = list[i + 1];
    EXPECT_EQ(got["para"], c.placed);
    EXPECT_EQ(got["span"], c.span);
    EXPECT_EQ(got["moved"], c.moved);
    EXPECT_EQ(got["quote"], c.quote ? json(*c.quote) : json(nullptr));
    EXPECT_EQ(got["from"], "written here");
  }

  // Another state's text, named by its id: the heading gone, nothing is found by address.
  checkpoint(json::array({tab("Draft", {para("Alpha beta.")})}), first["id"].get<std::string>());
  EXPECT_EQ(listed({{"id", first["id"]}})[1]["para"], 0);
  EXPECT_EQ(listed()[1]["para"], nullptr);
  // The refusal names the tabs the project does have.
  EXPECT_EQ(fails(on_project("comments", {{"tab", "Notes"}})), "no tab named \"Notes\". This project has: Draft");
}

TEST_F(CommentsRoad, RepliesAndResolutionReachEveryCommentSharingTheId) {
  checkpoint(json::array({tab("Draft", {para("One."), para("Two.")})}));
  // No anchor and different lines: not duplicates, yet one id.
  const std::string id = add("Ann", "Same words", "", 0);
  // The id leaves out the line. With no anchor and different lines both are stored, yet they
  // answer one id.
  EXPECT_EQ(add("Ann", "Same words", "", 1), id);
  const std::string other = add("Bo", "Else", "One.", 0);

  EXPECT_EQ(ok(on_project("replycomment", {{"tab", "Draft"}, {"id", id}, {"author", "Bo"}, {"text", "Agreed"}})),
            json({{"ok", true}}));
  EXPECT_EQ(ok(on_project("resolvecomment", {{"tab", "Draft"}, {"id", id}, {"resolved", true}})), json({{"ok", true}}));
  json list = listed();
  ASSERT_EQ(list.size(), 3u);
  // Both entries sharing the id got the reply and the resolution.
  for (int i : {0, 1}) {
    EXPECT_EQ(list[i]["id"], id);
    EXPECT_EQ(list[i]["resolved"], true);
    ASSERT_EQ(list[i]["replies"].size(), 1u);
    EXPECT_EQ(keys_of(list[i]["replies"][0]), "at_ms author text ");
    // at_ms is milliseconds since the epoch, well past 1.6e12.
    EXPECT_GT(list[i]["replies"][0]["at_ms"].get<std::uint64_t>(), 1'600'000'000'000u);
  }
  EXPECT_EQ(list[2]["replies"], json::array());
  EXPECT_EQ(list[2]["resolved"], false);
  EXPECT_EQ(stored()["Draft"][0]["resolved"], true);

  ok(on_project("resolvecomment", {{"tab", "Draft"}, {"id", id}, {"resolved", false}}));
  EXPECT_EQ(listed()[1]["resolved"], false);
  // Unresolving removes the field from the stored entry rather than writing false.
  EXPECT_FALSE(stored()["Draft"][1].contains("resolved"));
  EXPECT_EQ(listed()[2]["id"], other);

  const std::string before = util::read_file(file());
  expect_refusals({
      {on_project("replycomment", {{"tab", "Draft"}, {"id", "0123"}, {"author", "A"}, {"text", "t"}}),
       "no comment 0123 on \"Draft\""},
      {on_project("resolvecomment", {{"tab", "Dr\"a\\ft\n"}, {"id", id}, {"resolved", true}}),
       "no comment " + id + " on \"Dr\\\"a\\\\ft\\n\""},
  });
  // Refused requests leave the file byte for byte as it was.
  EXPECT_EQ(util::read_file(file()), before);
}

TEST_F(CommentsRoad, AnUnreadableFileIsSetAsideByteForByteBeforeTheNextChange) {
  fs::create_directories(project());
  const std::string damaged = R"({"Draft": [{"text": "no author", "imported_from": "written here"}]})";
  util::write_file(file(), damaged);
  // The entry lacks an author, so the file reads as holding no comments.
  EXPECT_EQ(stored(), json::object());
  EXPECT_EQ(fails(on_project("replycomment", {{"tab", "Draft"}, {"id", "x"}, {"author", "A"}, {"text", "t"}})),
            "no comment x on \"Draft\"");

  // The next change moves the unreadable file aside under a "comments.json.unreadable-" name and
  // starts a fresh file.
  add("Ann", "fresh", "Line.", 0);
  EXPECT_EQ(stored()["Draft"].size(), 1u);
  std::vector<fs::path> aside;
  for (const auto& e : fs::directory_iterator(project())) {
    if (e.path().filename().string().starts_with("comments.json.unreadable-")) aside.push_back(e.path());
  }
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(util::read_file(aside[0]), damaged);
}

TEST_F(CommentsRoad, RenamingATabCarriesItsCommentsWorkIdentityAndLooks) {
  EXPECT_EQ(fails(on_project("renametab", {{"from", "Draft"}, {"to", "Story"}})), "no checkpoint");
  // Arguments after the tabs are no given parent, the note "first", and a presentation that
  // centers Draft's paragraph 0.
  checkpoint(json::array({tab("Draft", {para("Title", 1), para("Body.")}), tab("Notes", {para("idea")}, "notes")}),
             std::nullopt, "first",
             json::array({{{"tab", "Draft"}, {"paragraphs", json::array({{{"para", 0}, {"align", "center"}}})}}}));
  const json manuscript = ok(on_project("settabrole", {{"tab", "Draft"}, {"role", "manuscript"}}));
  const json work = manuscript["tabs"][0]["work"];
  // Story already holds a comment before the rename, so Draft's comments must be added after it.
  add("Ann", "already here", "x", 0, std::nullopt, "Story");
  add("Bo", "on the title", "Title", 0);

  expect_refusals({
      {on_project("renametab", {{"from", "Drafts"}, {"to", "Story"}}), "no tab named \"Drafts\""},
      {on_project("renametab", {{"from", "Draft"}, {"to", "Notes"}}), "a tab named \"Notes\" already exists"},
      {on_project("renametab", {{"from", "Draft"}, {"to", "Draft"}}), "a tab named \"Draft\" already exists"},
  });
  // Only the checkpoint and the role change are logged; the refusals added no state.
  EXPECT_EQ(log().size(), 2u);

  const json row = ok(on_project("renametab", {{"from", "Draft"}, {"to", "Story"}}));
  EXPECT_EQ(row["note"], "rename \"Draft\" \u2192 \"Story\"");
  EXPECT_EQ(row["parent"], manuscript["id"]);
  ASSERT_EQ(row["tabs"].size(), 2u);
  EXPECT_EQ(row["tabs"][0]["name"], "Story");
  EXPECT_EQ(row["tabs"][0]["role"], "manuscript");
  EXPECT_EQ(row["tabs"][0]["work"], work);
  EXPECT_EQ(row["tabs"][1]["name"], "Notes");
  // The text is unchanged, so the rename keeps the document hash.
  EXPECT_EQ(row["doc_hash"], manuscript["doc_hash"]);

  const json comments = stored();
  EXPECT_FALSE(comments.contains("Draft"));
  // Draft's comment follows Story's existing one, and the Draft key is gone.
  ASSERT_EQ(comments["Story"].size(), 2u);
  EXPECT_EQ(comments["Story"][1]["text"], "on the title");
  const json placed = ok(on_project("comments", {{"tab", "Story"}}));
  EXPECT_EQ(placed[1]["para"], 0);

  const json looks = ok(on_project("presentation", {{"tab", "Story"}}));
  ASSERT_EQ(looks["paragraphs"].size(), 1u);
  EXPECT_EQ(looks["paragraphs"][0]["align"], "center");

  // Renamed back and forth, the looks stay with the tab and no sheet is left behind.
  ok(on_project("renametab", {{"from", "Story"}, {"to", "Draft"}}));
  const json back = ok(on_project("renametab", {{"from", "Draft"}, {"to", "Story"}}));
  const json sheets = manifest(back["id"])["presentation"];
  // After two more renames the latest manifest holds a presentation sheet for Story alone.
  EXPECT_EQ(keys_of(sheets), "Story ");
}

}  // namespace
}  // namespace kestle::testing
