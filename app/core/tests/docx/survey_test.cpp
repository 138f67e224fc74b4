// The survey's measures, joining rule, titles and explanation, on made-up fingerprints and names.
#include "docx/survey.hpp"

#include <gtest/gtest.h>

#include "base/util_json.hpp"

namespace kestle::survey {
namespace {

// Two fingerprints of the given sizes sharing `shared` hashes.
std::pair<Shingles, Shingles> sets(std::size_t a, std::size_t b, std::size_t shared) {
  Shingles x;
  Shingles y;
  for (std::size_t i = 0; i < a; ++i) x.insert(i);
  // Hashes past `shared` are offset by a million, so for the sizes used here they cannot collide
  // with x's values 0 to a-1.
  for (std::size_t i = 0; i < b; ++i) y.insert(i < shared ? i : 1000000 + i);
  return {x, y};
}

// Drafts join when Jaccard is high enough, or when the larger set is at least twice the smaller
// and containment, shared over the smaller size, is high enough. The rows bracket both limits:
// Jaccard 0.124 joins and 0.099 does not, while containment 0.45 joins at ratio 4 and 0.44 does
// not. An empty set never joins.
TEST(Survey, DraftsJoinByJaccardOrByContainmentWhenOneIsAtLeastTwiceTheOther) {
  struct Case {
    std::size_t a, b, shared;
    bool joined;
  };
  for (const Case& c : std::vector<Case>{
           {100, 260, 50, true},   // jaccard 50/310 ≈ 0.161
           {100, 260, 30, false},  // jaccard ≈ 0.091, containment 0.30
           {100, 400, 45, true},   // jaccard ≈ 0.099, containment 0.45 exactly in 32 bits
           {100, 400, 44, false},
           {100, 150, 20, false},  // containment 0.2, ratio 1.5: jaccard alone decides
           {100, 100, 22, true},   // jaccard 22/178 ≈ 0.124
           {100, 0, 0, false},
       }) {
    const auto [x, y] = sets(c.a, c.b, c.shared);
    EXPECT_EQ(joins(x.size(), y.size(), jaccard(x, y), containment(x, y)), c.joined)
        << c.a << " and " << c.b << " sharing " << c.shared;
    // Jaccard is symmetric, so swapping the sets must give the same value.
    EXPECT_EQ(jaccard(x, y), jaccard(y, x));
  }
}

// The measures are floats, and the JSON shows their exact widening to double: 50/310 appears as
// 0.16129031777381897, not a shorter decimal, while containment 50/100 is exactly 0.5. Empty sets
// measure 0 rather than dividing by zero.
TEST(Survey, MeasuresAreThirtyTwoBitValuesWidenedExactlyInTheReply) {
  const auto [x, y] = sets(100, 260, 50);
  SurveyReport report;
  report.pairs.push_back({"a.docx", "b.docx", jaccard(x, y), containment(x, y)});
  const nlohmann::json pair = report_to_json(report)["pairs"][0];
  EXPECT_EQ(util::json::dump(pair["jaccard"]), "0.16129031777381897");
  EXPECT_EQ(util::json::dump(pair["containment"]), "0.5");
  const auto [p, q] = sets(100, 400, 45);
  EXPECT_EQ(containment(p, q), 0.45f);
  EXPECT_EQ(jaccard(Shingles{}, q), 0.0f);
  EXPECT_EQ(containment(Shingles{}, q), 0.0f);
}

// Words are split on whitespace, including no-break space, tabs and newlines, and ASCII capitals
// are lowered. Each window of five words is hashed with a space after every word. Fewer than five
// words give no shingle, six give two, and repeated windows collapse to one entry in the set.
TEST(Survey, ShinglesAreFnvHashesOfFiveWordRunsWithAsciiCapitalsLowered) {
  // FNV-1a 64 of "a b c d e " worked out by hand.
  EXPECT_EQ(shingles_of("A b C d e"), Shingles{0x1e8cf3487157e344ULL});
  EXPECT_EQ(shingles_of("a\u00A0b  c\td\ne"), Shingles{0x1e8cf3487157e344ULL});
  EXPECT_TRUE(shingles_of("four words only here").empty());
  EXPECT_EQ(shingles_of("one two three four five six").size(), 2u);
  EXPECT_EQ(shingles_of("x x x x x x x").size(), 1u);
  EXPECT_NE(shingles_of("a b c d e."), shingles_of("a b c d e"));           // punctuation stays on its word
  EXPECT_NE(shingles_of("\u00C9 b c d e"), shingles_of("\u00E9 b c d e"));  // only ASCII is lowered
}

// The walk follows the chain 0 to 1 to 2 to the root 3, then points each visited entry straight at
// 3, so later lookups take one step.
TEST(Survey, UnionFindPointsEveryVisitedEntryAtTheRoot) {
  std::vector<std::size_t> parents{1, 2, 3, 3};
  EXPECT_EQ(find_root(parents, 0), 3u);
  EXPECT_EQ(parents, (std::vector<std::size_t>{3, 3, 3, 3}));
}

SurveyFile named(std::string file, std::optional<std::string> manuscript = std::nullopt) {
  SurveyFile f;
  f.file = std::move(file);
  f.manuscript = std::move(manuscript);
  return f;
}

// The title comes from the most frequent manuscript name that is not a placeholder. Failing that,
// it comes from a common file-name prefix that ends between words. Failing that, it comes from a
// draft's name with the .docx suffixes and trailing version marks stripped, unless stripping would
// leave nothing. A numbered tab counts as a placeholder only when its number fits 32 bits.
TEST(Survey, WorkTitlesComeFromManuscriptNamesThenFileNamePrefixThenTheLongestDraftsName) {
  struct Case {
    const char* why;
    std::vector<SurveyFile> files;
    std::string title;
  };
  const std::vector<Case> cases{
      {"the most frequent manuscript name",
       {named("x.docx", "Salt"), named("y.docx", "Road"), named("z.docx", "Road")},
       "Road"},
      {"placeholder names are left out",
       {named("Novel draft 1.docx", "Tab 3"), named("Novel draft 2.docx", "Tab +12"),
        named("Novel draft 3.docx", "(main)"), named("Novel draft 4.docx", "Text")},
       "Novel draft"},
      {"numbered tabs only when the number fits 32 bits",
       {named("a.docx", "Tab 99999999999"), named("b.docx")},
       "Tab 99999999999"},
      {"a common prefix ending between words",
       {named("Novel draft 1.docx"), named("Novel draft 2.docx")},
       "Novel draft"},
      {"a prefix that cuts a word gives way to the last name",
       {named("Chapter1.docx"), named("Chapter2.docx")},
       "Chapter2"},
      {"the prefix in whole characters", {named("\u00C9\u00E9 1.docx"), named("\u00C9\u00E9 2.docx")}, "\u00C9\u00E9"},
      {"version marks removed one after another", {named("x.docx"), named("The Road rev 3 FINAL.docx")}, "The Road"},
      {"a final v counts as a mark", {named("a.docx"), named("Kyiv.docx")}, "Kyi"},
      {"a removal that would leave nothing is not made", {named("a.docx"), named("Draft.docx")}, "Draft"},
      {"marks in brackets and repeated suffixes", {named("b.docx"), named("Book_final (v2).docx.docx")}, "Book"},
  };
  for (const Case& c : cases) EXPECT_EQ(work_title(c.files), c.title) << c.why;
}

// Percentages round half to even: 12.5 gives 12, 37.5 gives 38, and 1.0 gives 100.
TEST(Survey, TheExplanationRoundsTheWeakestLinkHalfToEven) {
  EXPECT_EQ(because_text(3, 0.125f),
            "3 files share text \u2014 weakest link 12% between consecutive drafts. Order is a guess from length; "
            "correct it.");
  EXPECT_TRUE(because_text(2, 0.375f).starts_with("2 files share text \u2014 weakest link 38% "));
  EXPECT_TRUE(because_text(2, 1.0f).starts_with("2 files share text \u2014 weakest link 100% "));
}

// The extension test is case sensitive and rejects names beginning with ~$. Trimming removes every
// repeated lowercase .docx suffix. file_name takes the last path component, ignores a trailing
// slash, and turns invalid UTF-8 bytes into U+FFFD. count_words also splits on Unicode spaces such
// as the em space and the ideographic space.
TEST(Survey, FileNamesAndTheDocxTest) {
  EXPECT_TRUE(has_docx_extension("dir/a.docx"));
  EXPECT_TRUE(has_docx_extension("old.docx"));
  EXPECT_FALSE(has_docx_extension("B.DOCX"));
  EXPECT_FALSE(has_docx_extension("dir/~$a.docx"));
  EXPECT_FALSE(has_docx_extension("notes.txt"));
  EXPECT_TRUE(has_docx_extension("\xFF\xFE.docx"));
  EXPECT_EQ(trim_docx_suffix("Essay.docx.docx"), "Essay");
  EXPECT_EQ(trim_docx_suffix("Essay.DOCX"), "Essay.DOCX");
  EXPECT_EQ(file_name("/tmp/x/a.docx"), "a.docx");
  EXPECT_EQ(file_name("/tmp/x/"), "x");
  EXPECT_EQ(file_name("/"), "");
  EXPECT_EQ(file_name("a/\xFF.docx"), "\uFFFD.docx");
  EXPECT_EQ(count_words(" one\u2003two\u3000three \n"), 3u);
}

}  // namespace
}  // namespace kestle::survey
