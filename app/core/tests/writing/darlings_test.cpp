// Darlings: paragraphs cut from a tab across its saved states.
#include "writing/darlings.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "temp_folder.hpp"
#include "timed_states.hpp"

namespace kestle::testing {
namespace {

namespace fs = std::filesystem;

// normalise_words lower-cases the text and drops emphasis marks. It turns escapes like \* into the
// bare mark and drops a lone trailing backslash. Tabs, runs of blanks and the ideographic space
// U+3000 become one space, and both ends are trimmed.
TEST(DarlingWords, NormalisedFormAndRuns) {
  struct Case {
    std::string text;
    std::string normalised;
  } cases[] = {
      {"  *The*  __Lamp__ ~~burned~~\tLOW ", "the lamp burned low"},
      {"a \\* star, a \\\\ slash, a \\_ line\\", "a * star, a \\ slash, a _ line"},
      {"\u00c9T\u00c9\u3000d\u2019or", "\u00e9t\u00e9 d\u2019or"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(darlings::normalise_words(c.text), c.normalised);
  }
  EXPECT_EQ(darlings::count_words("*one* two  three"), 3u);
  // Shingles are three-word windows; a text of fewer than three words gives its single words
  // instead.
  EXPECT_EQ(darlings::shingles("a b c d"), (darlings::Shingles{"a b c", "b c d"}));
  EXPECT_EQ(darlings::shingles("a b"), (darlings::Shingles{"a", "b"}));
  EXPECT_TRUE(darlings::shingles("").empty());
  // The value is twice the shared count over both sizes: one shared shingle gives 2·1/(2+3) = 0.4,
  // and an empty side gives 0.
  EXPECT_DOUBLE_EQ(darlings::word_set_similarity({"a b c", "b c d"}, {"b c d", "x y z", "p q r"}), 0.4);
  EXPECT_DOUBLE_EQ(darlings::word_set_similarity({}, {"a"}), 0.0);
}

class Darlings : public ::testing::Test {
 protected:
  fs::path project() const { return temp_ / "book"; }

  // Saves the next version of "Draft" on top of the last one, at the given time.
  std::string version(std::uint64_t ms, std::vector<std::string> lines) {
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) text += (i > 0 ? "\n" : "") + lines[i];
    // Each save also carries a second tab, "Other", and is given the previous save's id as its
    // parent, with none for the first.
    const std::string id = save_at(project(), {{"Draft", text}, {"Other", "x"}}, ms, last_).id;
    last_ = id;
    return id;
  }

  // Passages shorter than min_words words are left out; the tests use 8 unless told otherwise.
  std::vector<darlings::CutPassage> cuts(std::uint64_t min_words = 8) {
    return darlings::find_cuts(project(), "Draft", min_words);
  }

  static std::vector<std::string> texts(const std::vector<darlings::CutPassage>& cuts) {
    std::vector<std::string> out;
    for (const auto& c : cuts) out.push_back(c.text);
    return out;
  }

 private:
  TempFolder temp_;
  std::optional<std::string> last_;
};

const std::string kKeep = "This paragraph stays in every single version of the draft.";
const std::string kCut = "The old sailor told his long story about the storm twice.";
const std::string kRewrite = "Rain fell on the quiet town all through the grey night.";

// Of the first version's paragraphs only kCut is gone from the second: the rewrite differs in one
// word, the marked paragraph only in marks and case, and the heading stays. cut_in is the first
// state without the passage, last_in the last state with it, and chapter the normalised level-one
// heading.
TEST_F(Darlings, CutsRewritesMovesAndMarks) {
  const std::string first = version(100, {"# *The* Harbour", kKeep, kCut, kRewrite, "## Scene",
                                          "Marked *up* text "
                                          "that only changes its "
                                          "marks later on."});
  const std::string second = version(200, {"# *The* Harbour", "Marked up TEXT that only changes its marks later on.",
                                           "Rain fell on the quiet town all through the long night.", kKeep});
  const std::vector<darlings::CutPassage> got = cuts();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(
      got[0],
      (darlings::CutPassage{
          .text = kCut, .cut_in = second, .last_in = first, .chapter = "the harbour", .words = 11, .cut_ms = 200}));
}

// States a and b hold the same text. The paste-back at 300 restores kCut, so no cut is listed
// until it is removed again at 400; with no level-one heading, that cut has no chapter.
TEST_F(Darlings, UnchangedStatesMoveLastInAndAPasteBackHidesTheCut) {
  const std::string a = version(100, {kKeep, kCut});
  const std::string b = version(150, {kKeep, kCut});
  const std::string c = version(200, {kKeep});
  version(300, {kKeep, kCut});  // pasted back
  EXPECT_TRUE(cuts().empty());

  const std::string e = version(400, {kKeep, "x"});  // cut again: this later cut is listed
  const std::vector<darlings::CutPassage> got = cuts();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].cut_in, e);
  EXPECT_EQ(got[0].cut_ms, 400u);
  EXPECT_EQ(got[0].chapter, std::nullopt);
  (void)a, (void)b, (void)c;
}

TEST_F(Darlings, MinimumWordsEmptyLinesAndOrder) {
  const std::string seven = "Only seven words stand in this line.";
  const std::string alpha = "Alpha paragraph with enough words to count as one here.";
  const std::string beta = "Beta paragraph with enough words to count as one here too.";
  version(100, {"## Not a chapter", seven, "", beta, alpha, kCut});
  version(200, {kCut});
  version(300, {"The end."});
  // The expected order puts the later cut first, then the cuts of the same time by text: "Alpha"
  // before "Beta", though beta came first in the draft.
  EXPECT_EQ(texts(cuts()), (std::vector<std::string>{kCut, alpha, beta}));
  // seven has exactly seven words, so a minimum of 7 takes it in and 8 leaves it out.
  EXPECT_EQ(texts(cuts(7)), (std::vector<std::string>{kCut, alpha, beta, seven}));
  // With no minimum, the empty line counts, as neither later version has one.
  const std::vector<darlings::CutPassage> all = cuts(0);
  // The five passages are kCut, the empty line, alpha, beta and seven; the "## Not a chapter"
  // heading is no passage even with no minimum.
  ASSERT_EQ(all.size(), 5u);
  EXPECT_EQ(all[1].text, "");
  EXPECT_EQ(all[1].words, 0u);
  EXPECT_EQ(all[1].cut_ms, 200u);
}

// No saved state, a tab that never changes and a tab absent from the project each give no cuts.
TEST_F(Darlings, NoTabOrNoChangeIsEmpty) {
  EXPECT_TRUE(cuts().empty());
  version(100, {kCut});
  version(200, {kCut});
  EXPECT_TRUE(cuts().empty());
  EXPECT_TRUE(darlings::find_cuts(project(), "Missing", 8).empty());
}

}  // namespace
}  // namespace kestle::testing
