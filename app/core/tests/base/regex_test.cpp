#include "base/regex.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "error_of.hpp"

namespace kestle::regex {
namespace {

std::vector<std::string> texts(const std::vector<Match>& matches) {
  std::vector<std::string> out;
  for (const Match& m : matches) out.emplace_back(m.text());
  return out;
}

TEST(RegexGroups, AGroupThatTookNoPartIsNoneAndAnEmptyGroupIsEmpty) {
  const Pattern p(R"re(\\p\s+"([^"]*)"|\\p\s+(\S+))re");
  ASSERT_EQ(p.group_count(), 2u);
  const auto quoted = p.first_groups(R"re(CITATION x \p "")re");
  ASSERT_TRUE(quoted);
  EXPECT_EQ(quoted->group(1), std::optional<std::string_view>(""));
  EXPECT_EQ(quoted->group(2), std::nullopt);
  const auto bare = p.first_groups(R"(CITATION x \p 12)");
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->group(1), std::nullopt);
  EXPECT_EQ(bare->group(2), std::optional<std::string_view>("12"));
  EXPECT_EQ(bare->group(7), std::nullopt);
  EXPECT_EQ(bare->span, (Span{11, 16}));
}

TEST(RegexSearch, LeftmostThenFirstAlternativeAndNonOverlapping) {
  EXPECT_EQ(texts(Pattern("a|ab").all("ab ab")), (std::vector<std::string>{"a", "a"}));
  EXPECT_EQ(texts(Pattern("(?s)<a>.*?</a>").all("<a>1\n</a><a>2</a>")),
            (std::vector<std::string>{"<a>1\n</a>", "<a>2</a>"}));
  EXPECT_EQ(texts(Pattern("<a>.*?</a>").all("<a>1\n</a><a>2</a>")), (std::vector<std::string>{"<a>2</a>"}));
  EXPECT_EQ(texts(Pattern("aa").all("aaaaa")), (std::vector<std::string>{"aa", "aa"}));
  EXPECT_FALSE(Pattern("x").first("abc"));
  EXPECT_TRUE(Pattern("").first(""));
}

TEST(RegexSearch, AfterAnEmptyMatchTheSearchStepsOneCharacter) {
  // "é" is two bytes: stepping one byte would start a search inside it.
  const std::vector<Match> matches = Pattern("x*").all("éx");
  ASSERT_EQ(matches.size(), 3u);
  EXPECT_EQ(matches[0].span, (Span{0, 0}));
  EXPECT_EQ(matches[1].span, (Span{2, 3}));
  EXPECT_EQ(matches[2].span, (Span{3, 3}));
}

TEST(RegexUnicode, ClassesFollowUnicodeProperties) {
  EXPECT_EQ(Pattern(R"(\d+)").first_groups("x ٣٤ y")->text(), "٣٤");
  EXPECT_EQ(Pattern(R"(a\sb)").first_groups("a\u00A0b")->text(), "a\u00A0b");
  EXPECT_EQ(texts(Pattern(R"(\bé\w*)").all("café élan")), (std::vector<std::string>{"élan"}));
  EXPECT_TRUE(Pattern(R"(\S)").first("\u2003x"));
}

TEST(RegexSearch, TextThatIsNotUtf8HasNoMatch) {
  EXPECT_FALSE(Pattern("a").first("a\xff"));
  EXPECT_TRUE(Pattern("a").all("a\xff").empty());
}

TEST(RegexLimits, ARunawaySearchCountsAsNoMatch) {
  // Exponential backtracking: the match limit ends it, and the answer is "no match", not an error.
  EXPECT_FALSE(Pattern("(?:a|aa)+(?:b|c)").first(std::string(60, 'a') + "x"));
}

TEST(RegexCompile, APatternThatDoesNotCompileSaysWhereAndWhy) {
  EXPECT_EQ(testing::error_of([] { Pattern("a(b"); }),
            "the pattern a(b does not compile: missing closing parenthesis at offset 3");
}

// Alternatives ending in fixed text are searched apart and cut at the last occurrence of that text; the
// same pattern wrapped in a group is searched whole by the engine. Both must agree on every text.
TEST(RegexSearch, SearchingAlternativesApartAgreesWithTheWholePattern) {
  const std::vector<std::string> patterns = {
      R"((?s)<w:p(?:\s[^>]*)?>.*?</w:p>|<w:p(?:\s[^>]*)?/>)",
      R"((?s)<w:fldSimple\b[^>]*>.*?</w:fldSimple>|<w:r(?:\s[^>]*)?>.*?</w:r>)",
      R"re((?s)<w:t(?:\s[^>]*)?>([^<]*)</w:t>|<w:tab\s*/>|<w:br[^>]*w:type="page"[^>]*/?>|<w:br\s*/>)re",
      R"re(\\p\s+"([^"]*)"|\\p\s+(\S+))re",
      R"re((?s)<w:abstractNum[^>]*w:abstractNumId="(\d+)"(.*?)</w:abstractNum>)re",
      R"re(<w:i\s*/>|<w:i w:val="(?:true|1)")re",
      R"(ab|a)",
  };
  const std::vector<std::string> subjects = {
      "",
      "<w:p><w:r><w:t>a</w:t></w:r></w:p><w:p/><w:p w:x=\"1\"/><w:pPr></w:pPr>",
      "<w:p><w:p><w:p></w:p> tail <w:p/> <w:p>",
      "<w:r><w:fldSimple w:instr=\"X\"><w:r><w:t>1</w:t></w:r></w:fldSimple></w:r><w:r>",
      "<w:t xml:space=\"preserve\"> a </w:t><w:tab/><w:br w:type=\"page\"/><w:br/><w:t></w:t><w:t>",
      R"re(CITATION a \p "1-2" \p 3 \p ")re",
      "<w:abstractNum w:abstractNumId=\"1\"><w:lvl/></w:abstractNum><w:abstractNum w:abstractNumId=\"2\">",
      "<w:i/><w:i w:val=\"1\"><w:i w:val=\"0\"/><w:i  />",
      "abaab a",
  };
  for (const std::string& source : patterns) {
    const Pattern split(source);
    const Pattern whole("(?:" + source + ")");
    for (const std::string& text : subjects) {
      const std::vector<Match> a = split.all(text);
      const std::vector<Match> b = whole.all(text);
      ASSERT_EQ(a.size(), b.size()) << source << " on " << text;
      for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].span, b[i].span) << source << " on " << text;
        EXPECT_EQ(a[i].groups, b[i].groups) << source << " on " << text;
      }
      const auto fa = split.first_groups(text);
      const auto fb = whole.first_groups(text);
      ASSERT_EQ(fa.has_value(), fb.has_value()) << source << " on " << text;
      if (fa) {
        EXPECT_EQ(fa->groups, fb->groups) << source << " on " << text;
      }
    }
  }
}

TEST(RegexSearch, UnclosedElementsCostOnePass) {
  // Searched naively, each of these opening tags is followed to the end of the text: hours, not
  // milliseconds. Only the last paragraph is closed.
  std::string text;
  for (int i = 0; i < 100000; ++i) text += "<w:p><w:r><w:t>word</w:t>";
  text += "<w:p>last</w:p>";
  const Pattern paragraph(R"((?s)<w:p(?:\s[^>]*)?>.*?</w:p>|<w:p(?:\s[^>]*)?/>)");
  const std::vector<Match> found = paragraph.all(text);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].span.start, 0u);
  EXPECT_EQ(found[0].span.end, text.size());
  const Pattern run(R"((?s)<w:fldSimple\b[^>]*>.*?</w:fldSimple>|<w:r(?:\s[^>]*)?>.*?</w:r>)");
  EXPECT_TRUE(run.all(text).empty());
  EXPECT_FALSE(run.first(text));
}

}  // namespace
}  // namespace kestle::regex
