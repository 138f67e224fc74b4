/*
 * Tests the comments file, which maps each tab name to its list of comments. to_text writes pretty
 * JSON with tabs in key order and default fields left out; parse reads that back, accepts
 * positional arrays and unknown keys, and refuses the whole file on any damage. comment_id hashes
 * only the fields that make a comment what it is. rename_tab moves a tab's comments onto another
 * name, appending them to any already there.
 */
#include "notes/comments.hpp"

#include <gtest/gtest.h>

#include <string>

#include "base/util.hpp"
#include "temp_folder.hpp"

namespace kestle::comments {
namespace {

namespace fs = std::filesystem;

// Every comment built here has the provenance kWrittenHere, which the golden text spells "written
// here"; para, quote, replies and resolved keep their defaults.
Comment written(std::string author, std::string text, std::optional<std::string> anchor = std::nullopt) {
  Comment c;
  c.author = std::move(author);
  c.text = std::move(text);
  c.imported_from = std::string(kWrittenHere);
  c.anchor = std::move(anchor);
  return c;
}

TEST(CommentsFile, WrittenInRecordOrderWithItsOmissions) {
  Comment full = written("Ann", "Tighten \"this\"", std::string(64, 'a'));
  full.para = 3;
  full.quote = "this";
  full.replies = {{"Bo", "done", 1700000000000}};
  full.resolved = true;
  Comment bare = written("Bo", "ok");
  bare.imported_from = "draft-2.docx";
  // "B" is written before "b" because keys sort by bytes. A tab with no comments is still written
  // as [], and bare leaves out every field that holds its default.
  const Comments map = {{"b", {bare}}, {"B", {full}}, {"empty", {}}};
  const std::string golden = R"({
  "B": [
    {
      "author": "Ann",
      "text": "Tighten \"this\"",
      "para": 3,
      "imported_from": "written here",
      "anchor": ")" + std::string(64, 'a') +
                             R"(",
      "quote": "this",
      "replies": [
        {
          "author": "Bo",
          "text": "done",
          "at_ms": 1700000000000
        }
      ],
      "resolved": true
    }
  ],
  "b": [
    {
      "author": "Bo",
      "text": "ok",
      "imported_from": "draft-2.docx"
    }
  ],
  "empty": []
})";
  EXPECT_EQ(to_text(map), golden);
  EXPECT_EQ(parse(golden), map);
  // No tabs means just the empty object.
  EXPECT_EQ(to_text({}), "{}");
}

TEST(CommentsFile, LenientForms) {
  Comment expected = written("Ann", "x");
  // A reply that gives no at_ms reads as 0.
  expected.replies = {{"Bo", "y", 0}};
  // Arrays in field order, trailing defaults missing; unknown keys; nulls for the optional texts.
  EXPECT_EQ(parse(R"({"T": [["Ann", "x", null, "written here", null, null, [["Bo", "y"]]]]})"),
            (Comments{{"T", {expected}}}));
  // Nulls for the optional fields read as absent, and the unknown keys "colour" and "extra" are
  // skipped.
  EXPECT_EQ(parse(R"({"T": [{"author": "Ann", "text": "x", "imported_from": "written here", "para": null,
                    "anchor": null, "quote": null, "colour": "red",
                    "replies": [{"author": "Bo", "text": "y", "extra": 1}]}]})"),
            (Comments{{"T", {expected}}}));
}

// Cases: a missing author, a duplicate key, a duplicate tab, a top level that is not an object,
// text after the object, a cut-short object and a negative para.
TEST(CommentsFile, DamageMakesTheWholeFileUnreadable) {
  const std::string ok = R"({"author": "A", "text": "t", "imported_from": "written here"})";
  for (const std::string& text : {
           std::string(R"({"T": [{"text": "t", "imported_from": "written here"}]})"),  // no author
           std::string(R"({"T": [{"author": "A", "author": "B", "text": "t", "imported_from": "x"}]})"),
           R"({"T": [)" + ok + R"(], "T": []})",  // a tab twice
           "[[" + ok + "]]",                      // not an object at the top
           std::string(R"({"T": []} {})"),        // text after the object
           R"({"T": [)" + ok + "]",               // cut short
           std::string(R"({"T": [{"author": "A", "text": "t", "imported_from": "x", "para": -1}]})"),
       }) {
    EXPECT_FALSE(parse(text)) << text;
  }
  // Whitespace and a newline after the object are not damage.
  EXPECT_TRUE(parse(R"({"T": [)" + ok + R"(]}  )" + "\n"));
}

TEST(CommentId, FirstSixteenDigitsOverAuthorTextAnchorAndProvenance) {
  // printf 'Ann\x1fNice line\x1f\x1fwritten here' | sha256sum
  Comment c = written("Ann", "Nice line");
  // The id is the first 16 hex digits of SHA-256 over author, text, anchor and provenance, joined
  // by the 0x1f separator; the empty anchor leaves two separators side by side.
  EXPECT_EQ(comment_id(c), "a26b1d5d2bcd1d35");
  c.para = 4;
  c.quote = "line";
  c.replies = {{"Bo", "yes", 1}};
  c.resolved = true;
  // para, quote, replies and resolved do not enter the hash, so editing them keeps the id.
  EXPECT_EQ(comment_id(c), "a26b1d5d2bcd1d35");
  c.imported_from = "a.docx";
  // A different provenance changes the id, so the same words imported from a file differ from
  // those written here.
  EXPECT_NE(comment_id(c), "a26b1d5d2bcd1d35");
}

TEST(RenameTab, FromANameWithoutCommentsWritesNothing) {
  testing::TempFolder temp;
  // With no comments under "A", no file is created at all.
  rename_tab(temp.path(), "A", "B");
  EXPECT_FALSE(fs::exists(file_path(temp.path())));
  add_comment(temp.path(), "B", written("Ann", "first"));
  add_comment(temp.path(), "A", written("Ann", "moved"));
  // Renaming onto an existing tab merges the lists, and "A" disappears.
  rename_tab(temp.path(), "A", "B");
  const Comments after = load(temp.path());
  ASSERT_EQ(after.size(), 1u);
  ASSERT_EQ(after.at("B").size(), 2u);
  // The moved comment comes after B's own.
  EXPECT_EQ(after.at("B")[1].text, "moved");
}

}  // namespace
}  // namespace kestle::comments
