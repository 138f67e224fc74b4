// Sentence shapes, sentences and word-list patterns: hits in characters, checked against pcre2grep.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/util.hpp"
#include "run_program.hpp"
#include "search/index.hpp"
#include "temp_folder.hpp"
#include "writing/habits.hpp"

namespace kestle::testing {
namespace {

// Finds a shape's pattern by id; an unknown id gives an empty view.
std::string_view shape_pattern(std::string_view id) {
  for (const habits::Shape& s : habits::shapes())
    if (s.id == id) return s.pattern;
  return {};
}

std::vector<habits::HabitHit> hits(std::string_view id, const std::vector<std::string>& paragraphs) {
  std::vector<std::u32string> chars;
  // paragraph_chars gives each paragraph as code points, so hit offsets count characters, not
  // UTF-8 bytes.
  for (const std::string& p : paragraphs) chars.push_back(habits::paragraph_chars(p));
  return habits::pattern_hits(shape_pattern(id), chars);
}

using Hits = std::vector<habits::HabitHit>;

// A hit is {paragraph, from, to}, a half-open character range. "Not a whisper, but" runs from 0 to
// 18. In the second text Ç, é and the dash each count as one character, so "not" starts at 11. The
// tag-ly hit starts at the closing quote, index 4 after the opening quote, "Go" and the comma, and
// there is no hit without a quote. tag-voice hits start at "said".
TEST(HabitShapes, EachShapeInCharacters) {
  struct Case {
    const char* id;
    std::string text;
    Hits want;
  } cases[] = {
      {"pivot-not-but", "Not a whisper, but a roar.", {{0, 0, 18}}},
      {"pivot-not-but", "\u00c7a \u00e9tait \u2014 not a sound, but a roar.", {{0, 11, 27}}},
      {"pivot-wasnt-was", "It wasn't fear. It was hunger.", {{0, 0, 22}}},
      {"pivot-wasnt-was", "It wasn\u2019t fear. It was hunger.", {{0, 0, 22}}},
      {"tag-ly", "\u201cGo,\u201d she said softly.", {{0, 4, 21}}},
      {"tag-ly", "\"Go,\" she said softly", {{0, 4, 21}}},
      {"tag-voice", "he said, his voice low", {{0, 3, 18}}},
      {"tag-voice", "She said her voice. He said, their voice!", {{0, 4, 18}, {0, 23, 40}}},
      {"tag-ly", "She said softly.", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(hits(c.id, {c.text}), c.want);
  }
}

// The characters [from, to) of a UTF-8 text.
std::string char_range(const std::string& text, std::uint64_t from, std::uint64_t to) {
  // Takes the first `to` characters and drops the bytes of the first `from`, so non-ASCII text is
  // cut at character edges.
  return index::first_chars(text, to).substr(index::first_chars(text, from).size());
}

// Writes the sample and splits it into one paragraph per line. For each shape, it compares our
// hits, one per line, with the output of pcre2grep -o on the same file, so pcre2grep must be on
// the path. Each shape must also match at least once, so the two sides can't agree by both being
// empty.
TEST(HabitShapes, TheSameMatchesAsPcre2grep) {
  const std::string sample =
      "\u201cGo,\u201d she said softly. It wasn't fear. It was hunger, not a whisper, but a roar.\n"
      "\u00c9mile replied, his voice low; \"Stay,\" \u00e9l\u00e8ve asked quietly. Not the end, but\n"
      "Not simply this but that. They weren't here. They were gone. \"No,\" I whispered sadly\n";
  TempFolder temp;
  const std::filesystem::path file = temp / "sample.txt";
  util::write_file(file, sample);
  std::vector<std::string> paragraphs;
  util::Lines lines{sample};
  while (auto l = util::next_line(lines)) paragraphs.emplace_back(*l);
  std::vector<std::u32string> chars;
  for (const std::string& p : paragraphs) chars.push_back(habits::paragraph_chars(p));

  for (const habits::Shape& shape : habits::shapes()) {
    SCOPED_TRACE(shape.id);
    std::string ours;
    for (const habits::HabitHit& h : habits::pattern_hits(shape.pattern, chars))
      ours += char_range(paragraphs[h.para], h.from, h.to) + "\n";
    // pcre2grep 10.42's -u sets UTF only; (*UCP) asks for the Unicode properties the core sets.
    const std::string theirs =
        run_program({"pcre2grep", "-o", "-u", "(*UCP)" + std::string(shape.pattern), file.string()});
    EXPECT_EQ(ours, theirs);
    EXPECT_FALSE(ours.empty());
  }
}

// Spans are half-open character ranges. The closing quote stays in the first sentence, and "Mr."
// ends a sentence. An ellipsis followed by a blank does not end one, and trailing blanks are
// dropped. Text without an end mark is one sentence, and blank text has none.
TEST(HabitSentences, EndsAfterClosingMarksFollowedByWhiteSpace) {
  using Spans = std::vector<std::pair<std::uint64_t, std::uint64_t>>;
  EXPECT_EQ(habits::sentences(U"\u201cGo.\u201d She left."), (Spans{{0, 5}, {6, 15}}));
  EXPECT_EQ(habits::sentences(U"Mr. Dale came."), (Spans{{0, 3}, {4, 14}}));
  EXPECT_EQ(habits::sentences(U"Wait\u2026 then.  "), (Spans{{0, 11}}));
  EXPECT_EQ(habits::sentences(U"x"), (Spans{{0, 1}}));
  EXPECT_EQ(habits::sentences(U"  "), Spans{});
}

TEST(HabitLists, WholeWordsAnyCaseAcrossWhiteSpace) {
  std::string normalised;
  // The word is trimmed and lower-cased, the curly apostrophe becomes ', and metacharacters are
  // escaped. Inner white space becomes \s+, and \b bounds the result in a case-insensitive
  // pattern; normalised receives the trimmed, lowered form.
  EXPECT_EQ(habits::list_word_pattern("  At\u2019 Last.(x)  ", &normalised), "(?i)\\bat'\\s+last\\.\\(x\\)\\b");
  EXPECT_EQ(normalised, "at' last.(x)");
  // Blank input gives an empty pattern.
  EXPECT_EQ(habits::list_word_pattern(" \t "), "");

  const std::vector<std::u32string> text{
      habits::paragraph_chars("At  last\u2028at last; don\u2019t DON'T dont etc. etcx")};
  // "At  last", with two blanks, is 0–8, and the line separator splits it from "at last" at 9–16;
  // both apostrophe forms of don't match.
  EXPECT_EQ(habits::pattern_hits(habits::list_word_pattern("at last"), text), (Hits{{0, 0, 8}, {0, 9, 16}}));
  EXPECT_EQ(habits::pattern_hits(habits::list_word_pattern("don\u2019t"), text), (Hits{{0, 18, 23}, {0, 24, 29}}));
  // After "etc.", the final \b needs a word character next. A blank follows here, and "etcx" has
  // no dot, so nothing matches.
  EXPECT_EQ(habits::pattern_hits(habits::list_word_pattern("etc."), text), Hits{});
  // A word too long for the engine compiles to nothing and counts no hits.
  EXPECT_EQ(habits::pattern_hits(habits::list_word_pattern(std::string(200000, 'a')), text), Hits{});
}

}  // namespace
}  // namespace kestle::testing
