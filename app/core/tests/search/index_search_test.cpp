// The pieces of a search: the words of a query, phrases, ranking order, folding and snippets.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "search/index.hpp"

namespace kestle::testing {
namespace {

// Drains the cursor with next_term until it yields nothing, so the vector holds the query's terms
// in the order they appear.
std::vector<std::string> terms_of(std::string_view query) {
  std::vector<std::string> out;
  index::Terms t{query};
  while (auto w = index::next_term(t)) out.push_back(*w);
  return out;
}

// The cases show terms lowercased, common words dropped even at three bytes ("the", "and"),
// apostrophes and dashes splitting words, and two-byte words such as "x1" and "ab" left out.
TEST(SearchTerms, UsableWordsOfAQuery) {
  struct Case {
    std::string query;
    std::vector<std::string> want;
  } cases[] = {
      {"Cat nap", {"cat", "nap"}},
      {"the cat and THE dog", {"cat", "dog"}},
      {"it is as I do", {}},
      {"don't stop—ever", {"don", "stop", "ever"}},
      {"Ünïcode ÉTÉ 42nd x1", {"ünïcode", "été", "42nd"}},
      {"日本語 ab", {"日本語"}},    // one character of three bytes would be enough
      {"\u00e9t ab", {"\u00e9t"}},  // the length is counted in bytes: "ét" has three
      {"İstanbul", {"i\u0307stanbul"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    EXPECT_EQ(terms_of(c.query), c.want);
  }
}

// Each phrase is wrapped in double quotes and every inner quote is doubled, so say "hi" becomes
// "say ""hi""" and the term a" becomes "a""".
TEST(SearchTerms, PhrasesDoubleTheirQuotes) {
  EXPECT_EQ(index::quote_phrase("say \"hi\""), "\"say \"\"hi\"\"\"");
  EXPECT_EQ(index::quote_terms(std::vector<std::string>{"a\"", "b"}), (std::vector<std::string>{"\"a\"\"\"", "\"b\""}));
}

// Four times the limit with a floor of 20: 3 gives 12, raised to 20, and 10 gives 40. Half the
// largest size_t cannot be multiplied by four, so the answer is -1.
TEST(SearchRows, FourTimesTheLimitAtLeastTwentyAndNoLimitOnOverflow) {
  EXPECT_EQ(index::row_limit(0), 20);
  EXPECT_EQ(index::row_limit(3), 20);
  EXPECT_EQ(index::row_limit(10), 40);
  EXPECT_EQ(index::row_limit(std::numeric_limits<std::size_t>::max() / 2), -1);
}

// Every hit lies in the document "Book", which is why a folded hit's also_in entries read "Book /
// <tab>".
index::SearchHit hit(std::string text, double score = 0, std::string tab = "T") {
  index::SearchHit h;
  h.text = std::move(text);
  h.doc = "Book";
  h.tab = std::move(tab);
  h.score = score;
  return h;
}

// Scores 1, 3, 1, NaN, 3 sort to b and e (the 3s, in input order), then a and c, with the NaN hit
// d last.
TEST(SearchRank, HigherScoresFirstEqualOnesKeepTheirOrder) {
  std::vector<index::SearchHit> hits{hit("a", 1), hit("b", 3), hit("c", 1), hit("d", std::nan("")), hit("e", 3)};
  index::sort_hits(hits);
  std::string order;
  for (const auto& h : hits) order += h.text;
  EXPECT_EQ(order, "beacd");
}

// Shingles are runs of five words, so the 13-word passage has 9 of them. "Other" shares only its
// opening run with Draft, which does not fold it.
TEST(SearchFold, NearDuplicatesJoinTheFirstKeptHit) {
  const std::string passage = "the lamp burned low while the river rose against the old stone wall";
  std::vector<index::SearchHit> got = index::fold_hits({
      hit(passage, 5, "Draft"),
      hit("Something else entirely, nothing alike at all here", 4, "Notes"),
      hit(passage + " tonight", 3, "Copy"),                         // holds all 9 shingles of the passage
      hit("The lamp burned low while the river rose", 2, "Short"),  // all 4 of its shingles shared
      hit("the lamp burned low while a different story begins here and goes", 1, "Other"),
  });
  // Copy and Short fold into Draft, the first kept hit, and are listed in the order they arrived.
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].tab, "Draft");
  EXPECT_EQ(got[0].also_in, (std::vector<std::string>{"Book / Copy", "Book / Short"}));
  EXPECT_EQ(got[1].tab, "Notes");
  EXPECT_EQ(got[2].tab, "Other");
  EXPECT_TRUE(got[2].also_in.empty());
}

TEST(SearchFold, ShortAndWordlessTexts) {
  // Under five words a text is one shingle of all of them; case and punctuation do not count.
  std::vector<index::SearchHit> got =
      index::fold_hits({hit("Red sky!", 3, "A"), hit("red, SKY", 2, "B"), hit("red sky at night", 1, "C"),
                        hit("\u2014", 1, "D"), hit("...", 1, "E")});
  // A and B reduce to the same two words and fold. C's four words make one different shingle, so C
  // stays. D and E have no words at all and fold together, with E joining D.
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].also_in, (std::vector<std::string>{"Book / B"}));
  EXPECT_EQ(got[1].tab, "C");
  EXPECT_EQ(got[2].also_in, (std::vector<std::string>{"Book / E"}));
}

// Whitespace runs, the em space included, collapse to one space and the ends are trimmed. A blank
// first argument falls back to the second. 239 x's and two é's make 241 characters: 240 are kept
// and an ellipsis is added, while exactly 240 stay whole.
TEST(SearchSnippet, CollapsedAndCutAt240Characters) {
  EXPECT_EQ(index::display_snippet("  a \n b\u2003c ", "ignored"), "a b c");
  EXPECT_EQ(index::display_snippet(" \n ", "whole  text\nhere"), "whole text here");
  const std::string long_text = std::string(239, 'x') + "\u00e9\u00e9";
  EXPECT_EQ(index::display_snippet("", long_text), std::string(239, 'x') + "\u00e9\u2026");
  EXPECT_EQ(index::display_snippet("", std::string(240, 'x')), std::string(240, 'x'));
}

// An infinite score is written as null, and fields the hit never set appear with their empty or
// zero values.
TEST(SearchReply, MembersAndANullScore) {
  index::SearchHit h = hit("never sent", std::numeric_limits<double>::infinity());
  h.also_in = {"Book / Notes"};
  const nlohmann::json got = index::hit_to_json(std::vector<index::SearchHit>{h});
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].dump(),
            R"({"also_in":["Book / Notes"],"doc":"Book","first_para":0,"kind":"","para_count":0,"score":null,)"
            R"("snippet":"","source_key":"","tab":"T"})");
}

}  // namespace
}  // namespace kestle::testing
