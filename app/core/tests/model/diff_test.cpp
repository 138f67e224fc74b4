/*
 * Tests the paragraph differ from its parts up. match_unique pairs the lines of two lists, tokens
 * splits a line into words with their trailing white space, prepare_paragraph gives each line its
 * level, sorted words and blank flag, and dice and pair_score rate how alike two paragraphs are.
 * diff_paragraphs gives each paragraph a fate, with word runs as the RunDetail allows, plus a
 * section outline and counters; next_tab_diff walks tabs by name. Randomly edited manuscripts
 * check the invariants, and recorded digests pin every field of the output.
 */
#include "model/diff.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <sstream>

#include "base/util.hpp"
#include "paragraph_diff_text.hpp"

namespace kestle::diff {
namespace {

using testing::everything;
using testing::runs_of;

// Changes in reading order, compactly: "U0:0" unchanged, "C1:1" changed, "M2:5" moved (with "e" when
// edited), "-3" removed (old index), "+4" added (new index).
std::string fates(const ParagraphDiff& d) {
  std::string out;
  for (const auto& c : d.changes) {
    if (!out.empty()) out += ' ';
    switch (c.op) {
      case ChangeOp::Unchanged:
        out += "U";
        break;
      case ChangeOp::Changed:
        out += "C";
        break;
      case ChangeOp::Moved:
        out += "M";
        break;
      case ChangeOp::Removed:
        out += "-";
        break;
      case ChangeOp::Added:
        out += "+";
        break;
    }
    // Added changes have only an after index and removed ones only a before, so "+4" and "-3"
    // carry no colon.
    if (c.before) out += std::to_string(*c.before);
    if (c.before && c.after) out += ':';
    if (c.after) out += std::to_string(*c.after);
    if (c.edited) out += 'e';
  }
  return out;
}

// Runs match_unique over whole lists with both bases at 0, into a fresh result.
IndexPairs match(std::vector<std::string_view> a, std::vector<std::string_view> b) {
  IndexPairs out;
  match_unique(a, b, 0, 0, out);
  return out;
}

TEST(MatchUnique, Cases) {
  struct Case {
    const char* name;
    std::vector<std::string_view> a, b;
    IndexPairs want;
  };
  // In "prefix and suffix" "a" and "c" are unique on both sides and anchor, while "b" and "x"
  // differ. In the chain case "d" sits last on one side and first on the other, so it crosses the
  // increasing chain a, b, c and is left out.
  const std::vector<Case> cases = {
      {"prefix and suffix", {"a", "b", "c"}, {"a", "x", "c"}, {{0, 0}, {2, 2}}},
      {"empty side", {}, {"a"}, {}},
      {"longest chain of unique keys wins", {"a", "b", "c", "d"}, {"d", "a", "b", "c"}, {{0, 1}, {1, 2}, {2, 3}}},
      // x repeats in the middle, but is unique again in the stretch after the anchor y.
      {"stretches are matched anew",
       {"a", "x", "y", "x", "b"},
       {"a", "y", "x", "z", "b"},
       {{0, 0}, {2, 1}, {3, 2}, {4, 4}}},
      // The scene break occurs twice on each side: never an anchor, paired through the common subsequence.
      {"repeated keys through the table", {"x", "s", "y", "s"}, {"s", "z", "s", "w"}, {{1, 0}, {3, 2}}},
      // Equal-length chains: the candidate on the last pile is the chain's end.
      {"tie between chains", {"x", "a", "x", "b"}, {"b", "x", "a", "x"}, {{3, 0}}},
  };
  for (const auto& c : cases) EXPECT_EQ(match(c.a, c.b), c.want) << c.name;
}

TEST(MatchUnique, BasesAndAppend) {
  IndexPairs out{{0, 0}};
  const std::vector<std::string_view> a{"p", "q"}, b{"q"};
  // Pairs found here are offset by the bases, so "q" at indices 1 and 0 comes out as (11, 20),
  // appended after the pair already there.
  match_unique(a, b, 10, 20, out);
  EXPECT_EQ(out, (IndexPairs{{0, 0}, {11, 20}}));
}

// Two b's before 998 or 1000 a's on one side, after them on the other: the table finds the a's, the
// greedy pass takes the b's first and then nothing more.
TEST(MatchUnique, TableUpToAMillionCellsGreedyAbove) {
  auto sides = [](std::size_t as) {
    std::vector<std::string_view> a{"b", "b"}, b(as, "a");
    a.insert(a.end(), as, "a");
    b.insert(b.end(), {"b", "b"});
    return std::pair{a, b};
  };
  // 998 a's plus two b's make 1000 lines a side, 1000 times 1000 cells, still within the table,
  // which pairs the 998 a's.
  auto [a1, b1] = sides(998);  // 1000 x 1000
  EXPECT_EQ(match(a1, b1).size(), 998u);
  auto [a2, b2] = sides(999);  // 1001 x 1001
  // One more a per side gives 1001 times 1001 cells; the greedy pass pairs the b's, 0 with 999 and
  // 1 with 1000, and the a's, lying after them on one side and before them on the other, would
  // cross those pairs.
  EXPECT_EQ(match(a2, b2), (IndexPairs{{0, 999}, {1, 1000}}));
}

TEST(Tokens, CoverTheTextWithTrailingWhiteSpace) {
  struct Case {
    std::string text;
    std::vector<std::string_view> want;
  };
  // Each token is text followed by the white space after it, leading white space forming a token
  // alone; no-break and ideographic spaces, the line separator, tab and line feed all count as
  // white space.
  const std::vector<Case> cases = {
      {"", {}},
      {"a b", {"a ", "b"}},
      {"  a  b ", {"  ", "a  ", "b "}},
      {"a\u00A0b\u3000", {"a\u00A0", "b\u3000"}},
      {"a\u2028b\tc\n", {"a\u2028", "b\t", "c\n"}},
      {"\xff\xfe x", {"\xff\xfe ", "x"}},  // invalid bytes are text, not white space
  };
  for (const auto& c : cases) EXPECT_EQ(tokens(c.text), c.want) << c.text;
}

TEST(PrepareParagraph, WordsAndBlank) {
  // Two hashes give level 2; the emphasis marks are dropped from the words, which are sorted
  // byte-wise, capitals first, with repeats kept.
  const auto p = prepare_paragraph("## *Zeta* alpha  Alpha alpha");
  EXPECT_EQ(p.paragraph.level, 2u);
  EXPECT_EQ(p.words, (std::vector<std::string>{"Alpha", "Zeta", "alpha", "alpha"}));
  EXPECT_EQ(p.word_count, 4u);
  EXPECT_FALSE(p.blank);
  // Empty, form feed, spaces and Unicode spaces alone all count as blank.
  for (const char* line : {"", "\f", "   ", "\u00A0\u3000"}) {
    EXPECT_TRUE(prepare_paragraph(line).blank) << line;
  }
  // One paragraph per line: "a\n" gives "a" and an empty line, "\n\n" three empty lines, and the
  // empty text none.
  EXPECT_EQ(prepare_paragraphs("").size(), 0u);
  EXPECT_EQ(prepare_paragraphs("a\n").size(), 2u);
  EXPECT_EQ(prepare_paragraphs("\n\n").size(), 3u);
}

TEST(Similarity, DiceAndPairScore) {
  struct Case {
    const char* a;
    const char* b;
    float dice, pair;
  };
  // Traced for "a a b" and "a b b": the shared words are one "a" and one "b", so twice 2 over 3
  // plus 3 words gives 4/6. The cases show pair_score following dice except that equal blank lines
  // score 1 and two same-level headings without a shared word score 0.4.
  const std::vector<Case> cases = {
      {"a a b", "a b b", 4.0f / 6.0f, 4.0f / 6.0f},  // repeated words count as often as both have them
      {"one two three", "four five", 0.0f, 0.0f},
      {"# one", "# two", 0.0f, 0.4f},  // headings of one level pair at the threshold
      {"# one two", "## one three", 0.5f, 0.5f},
      {"# one", "## two", 0.0f, 0.0f},
      {"# same words", "same words", 1.0f, 1.0f},
      {"", "", 0.0f, 1.0f},
      {"", "\f", 0.0f, 0.0f},  // blanks only pair with an equal line
      {"", "x", 0.0f, 0.0f},
  };
  for (const auto& c : cases) {
    const auto a = prepare_paragraph(c.a);
    const auto b = prepare_paragraph(c.b);
    EXPECT_EQ(dice(a, b), c.dice) << c.a << " / " << c.b;
    EXPECT_EQ(pair_score(a, b), c.pair) << c.a << " / " << c.b;
  }
}

TEST(DiffParagraphs, Fates) {
  struct Case {
    const char* name;
    std::string old_text, new_text, want;
  };
  // Fates follow the new text's order: in "moved unchanged" Beta's old index 1 comes last, at its
  // new index 3, while the paragraphs left in order stay unchanged. Paragraphs with no shared word
  // are removed and added rather than changed, unless both are headings of one level.
  const std::vector<Case> cases = {
      {"both empty", "", "", ""},
      {"old empty", "", "a\n\nb", "+0 +1 +2"},
      {"new empty", "a\nb", "", "-0 -1"},
      {"itself, blanks included", "a\n\nb\n", "a\n\nb\n", "U0:0 U1:1 U2:2 U3:3"},
      {"moved unchanged", "Alpha one.\nBeta two.\nGamma three.\nDelta four.",
       "Alpha one.\nGamma three.\nDelta four.\nBeta two.", "U0:0 U2:1 U3:2 M1:3"},
      {"moved with its blank and a lightly edited neighbour",
       "Start here.\nThe moved paragraph stays the same.\n\nIts neighbour came along with few edits.\nMiddle "
       "text.\nEnd here.",
       "Start here.\nMiddle text.\nThe moved paragraph stays the same.\n\nIts neighbour came along with some "
       "edits.\nEnd here.",
       "U0:0 U4:1 M1:2 M2:3 M3:4e U5:5"},
      {"repeated scene break pairs through the table", "a one\n* * *\nb two\n* * *", "* * *\nc three\n* * *\nd four",
       "-0 U1:0 -2 +1 U3:2 +3"},
      {"changed in place", "intro\nthe cat sat on the mat\noutro", "intro\nthe dog sat on the mat\noutro",
       "U0:0 C1:1 U2:2"},
      {"headings of one level with no shared word", "# Old title\nbody", "# New heading\nbody", "C0:0 U1:1"},
      {"body paragraphs with no shared word", "old words\nbody", "new text\nbody", "-0 +0 U1:1"},
      {"heading and body pair by words", "# Shared words here\nbody", "Shared words here\nbody", "C0:0 U1:1"},
      {"a single word replaced", "Hello\nbody", "Goodbye\nbody", "-0 +0 U1:1"},
      {"blank never pairs with text", "a x\n\nb y", "a x\nnew words\nb y", "U0:0 -1 +1 U2:2"},
      {"blanks pair only when equal", "a x\n\f\nb y", "a x\n\nb y", "U0:0 -1 +1 U2:2"},
      {"equal blanks in a gap are unchanged", "a x\n\nb y", "a x\n\nb z", "U0:0 U1:1 C2:2"},
  };
  for (const auto& c : cases) {
    const auto d = diff_paragraphs(c.old_text, c.new_text, RunDetail::all());
    EXPECT_EQ(fates(d), c.want) << c.name;
    // A diff is identical exactly when the texts are equal.
    EXPECT_EQ(d.identical, c.old_text == c.new_text) << c.name;
  }
}

TEST(DiffParagraphs, EmptyTextsHaveNothing) {
  const auto d = diff_paragraphs("", "", RunDetail::all());
  EXPECT_TRUE(d.identical);
  // An empty pair of texts yields no section at all, whereas a nonempty text without headings
  // still has one untitled section.
  EXPECT_TRUE(d.sections.empty());
  EXPECT_TRUE(d.changes.empty());
  EXPECT_EQ(d.paragraphs_unchanged + d.paragraphs_added + d.paragraphs_removed + d.words_added, 0u);
}

// Only marks, or only white space, differ: changed, with all-unchanged runs and no word counted.
TEST(DiffParagraphs, MarkupAndWhiteSpaceOnlyChanges) {
  struct Case {
    const char* new_line;
    bool same_words;
    const char* runs;
  };
  for (const auto& c :
       {Case{"*Hello* world", true, "=[Hello world]"}, Case{"Hello  world", false, "=[Hello  world]"}}) {
    const auto d = diff_paragraphs("Hello world", c.new_line, RunDetail::all());
    ASSERT_EQ(fates(d), "C0:0") << c.new_line;
    EXPECT_EQ(d.changes[0].same_words, c.same_words) << c.new_line;
    EXPECT_EQ(runs_of(d.changes[0]), c.runs) << c.new_line;
    EXPECT_EQ(d.changes[0].words_added + d.changes[0].words_removed, 0u) << c.new_line;
  }
}

TEST(WordRuns, Cases) {
  struct Case {
    const char* old_line;
    const char* new_line;
    const char* runs;
    std::size_t added, removed;
  };
  // Runs print as =[...] unchanged, -[...] removed and +[...] added. In "a b c d" to "a c b d" the
  // "b" is removed before "c" and added after it, one word each way, and "*now*" loses its marks
  // yet matches the plain "now".
  const std::vector<Case> cases = {
      {"The quick brown fox", "The slow brown fox", "=[The ]-[quick ]+[slow ]=[brown fox]", 1, 1},
      // Words match on their trimmed text; an unchanged run shows the new side's white space.
      {"one two three four", "one two three four five", "=[one two three four ]+[five]", 1, 0},
      {" lead x y", " lead x z", "=[ lead x ]-[y]+[z]", 1, 1},
      {"a b c d", "a c b d", "=[a ]-[b ]=[c ]+[b ]=[d]", 1, 1},
      {"keep this *now*", "keep this now please", "=[keep this now ]+[please]", 1, 0},
  };
  for (const auto& c : cases) {
    const auto d = diff_paragraphs(c.old_line, c.new_line, RunDetail::all());
    ASSERT_EQ(fates(d), "C0:0") << c.old_line;
    EXPECT_EQ(runs_of(d.changes[0]), c.runs) << c.old_line;
    EXPECT_EQ(d.changes[0].words_added, c.added) << c.old_line;
    EXPECT_EQ(d.changes[0].words_removed, c.removed) << c.old_line;
  }
}

TEST(WordRuns, MovedAndEditedGetRuns) {
  const auto d = diff_paragraphs(
      "Start here.\nThe moved one stays.\nIts neighbour came along with few edits.\nMiddle text.\nEnd here.",
      "Start here.\nMiddle text.\nThe moved one stays.\nIts neighbour came along with some edits.\nEnd here.",
      RunDetail::all());
  // Old paragraph 1 moved unchanged and old 2 moved with edits, marked "e"; they are changes 2 and
  // 3.
  ASSERT_EQ(fates(d), "U0:0 U3:1 M1:2 M2:3e U4:4");
  // A move without edits carries no runs; the edited one gets runs like any changed paragraph, and
  // its one new word is the only word added.
  EXPECT_TRUE(d.changes[2].runs.empty());
  EXPECT_EQ(runs_of(d.changes[3]), "=[Its neighbour came along with ]-[few ]+[some ]=[edits.]");
  EXPECT_EQ(d.moved_and_edited, 1u);
  EXPECT_EQ(d.words_added, 1u);
}

// Above a million token pairs the texts are shown whole, without matching.
TEST(WordRuns, LongParagraphsShownWhole) {
  std::string a, b;
  for (int i = 0; i < 1001; ++i) {
    a += (i ? " w" : "w") + std::to_string(i);
    b += (i ? " w" : "w") + std::to_string(i == 500 ? 9999 : i);
  }
  // Each side has 1001 tokens, so 1001 times 1001 pairs passes a million: one removed run holds
  // the whole old text, one added run the whole new, and all 1001 words count both ways though
  // only w500 differs.
  const auto d = diff_paragraphs(a, b, RunDetail::all());
  ASSERT_EQ(fates(d), "C0:0");
  EXPECT_EQ(runs_of(d.changes[0]), "-[" + a + "]+[" + b + "]");
  EXPECT_EQ(d.changes[0].words_added, 1001u);
  EXPECT_EQ(d.changes[0].words_removed, 1001u);
}

TEST(WordRuns, DetailDecidesWhoKeepsRuns) {
  // "# B" opens section 1, so "one two three" lies in the untitled section 0 and "four five six"
  // in section 1.
  const std::string old_text = "one two three\n# B\nfour five six";
  const std::string new_text = "one two 3\n# B\nfour five 6";
  for (auto [detail, keeps_first, keeps_second] :
       {std::tuple{RunDetail::none(), false, false}, std::tuple{RunDetail::only_section(1), false, true},
        std::tuple{RunDetail::all(), true, true}}) {
    const auto d = diff_paragraphs(old_text, new_text, detail);
    ASSERT_EQ(fates(d), "C0:0 U1:1 C2:2");
    EXPECT_EQ(!d.changes[0].runs.empty(), keeps_first);
    EXPECT_EQ(!d.changes[2].runs.empty(), keeps_second);
    EXPECT_EQ(d.words_added, 2u);
    EXPECT_EQ(d.words_removed, 2u);
  }
}

TEST(MoveBlocks, ConsecutiveMovesShareABlock) {
  // Prints each moved paragraph's old index and its block number.
  const auto block_of = [](const ParagraphDiff& d) {
    std::string out;
    for (const auto& c : d.changes) {
      if (c.block) out += std::to_string(*c.before) + ">" + std::to_string(*c.block) + " ";
    }
    return out;
  };
  const std::string text = "pa one\npb two\npc three\npd four\npe five\npf six\npg seven\nph eight";
  // pb, pc, pd moved together to the end.
  const auto together = diff_paragraphs(text, "pa one\npe five\npf six\npg seven\nph eight\npb two\npc three\npd four",
                                        RunDetail::none());
  // Old paragraphs 1 to 3 stay neighbours in the new text, so they share block 0 and count as
  // three moved paragraphs.
  EXPECT_EQ(block_of(together), "1>0 2>0 3>0 ");
  EXPECT_EQ(together.paragraphs_moved, 3u);
  // pa moved down and ph moved up: two blocks, numbered in reading order.
  const auto apart = diff_paragraphs(text, "pb two\npc three\npd four\npa one\npe five\nph eight\npf six\npg seven",
                                     RunDetail::none());
  // Old 0 and old 7 each move alone; old 0 appears first in the new text, at index 3 against index
  // 5, so it gets block 0.
  EXPECT_EQ(block_of(apart), "0>0 7>1 ");
}

// The section before any heading has an empty title, so its entry begins with a space.
std::string outline(const ParagraphDiff& d) {
  std::string out;
  for (const auto& s : d.sections) {
    if (!out.empty()) out += " | ";
    out += s.title + " " + std::string(name(s.status));
    if (s.title_before) out += " was " + *s.title_before;
  }
  return out;
}

TEST(Sections, Outline) {
  struct Case {
    const char* name;
    std::string old_text, new_text, want;
  };
  const std::string abc = "# A\na one\n# B\nb one\n# C\nc one";
  // A removed section is listed just before the first matched section that followed it in the old
  // text, even when that section moved, as B before C in the case with C and A swapped.
  const std::vector<Case> cases = {
      {"no headings, unchanged", "x one\ny two", "x one\ny two", " unchanged"},
      {"no headings, edited", "x one\ny two", "x one\ny three", " changed"},
      {"removed before the next matched section", abc, "# A\na one\n# C\nc one",
       "A unchanged | B removed | C unchanged"},
      {"removed at the end", abc, "# A\na one\n# B\nb one", "A unchanged | B unchanged | C removed"},
      {"heading moved", abc, "# A\na one\n# C\nc one\n# B\nb one", "A unchanged | C unchanged | B moved"},
      {"removed section listed before the first match lying after it", abc, "# C\nc one\n# A\na one",
       "B removed | C unchanged | A moved"},
      {"renamed with body change", "# Old name\nbody one two three", "# New name\nbody one two three four",
       "New name renamed was Old name"},
      {"new leading section", "# A\na one", "intro\n# A\na one", " added | A unchanged"},
      {"old leading section dropped", "intro\n# A\na one", "# A\na one", " removed | A unchanged"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(outline(diff_paragraphs(c.old_text, c.new_text, RunDetail::none())), c.want) << c.name;
  }
}

TEST(Sections, CountersLeaveOutTheHeadingsOwnChange) {
  const auto d = diff_paragraphs("# Old name\nkeep me\nbody one two three\ngone para",
                                 "# New name\nkeep me\nbody one two three four", RunDetail::none());
  ASSERT_EQ(fates(d), "C0:0 U1:1 C2:2 -3");
  ASSERT_EQ(d.sections.size(), 1u);
  const auto& s = d.sections[0];
  // A changed heading makes the section renamed rather than changed.
  EXPECT_EQ(s.status, SectionStatus::Renamed);
  EXPECT_EQ(s.heading_before, 0u);
  EXPECT_EQ(s.heading_after, 0u);
  EXPECT_EQ(s.paragraphs_changed, 1u);
  EXPECT_EQ(s.paragraphs_removed, 1u);
  EXPECT_EQ(s.paragraphs_unchanged, 1u);
  EXPECT_EQ(s.words_added, 1u);    // "four"; the heading's "New" is not the section's
  EXPECT_EQ(s.words_removed, 2u);  // the removed paragraph; the heading's "Old" is not the section's
  // The document's counters do count the heading: two paragraphs changed, two words added and
  // three removed.
  EXPECT_EQ(d.paragraphs_changed, 2u);
  EXPECT_EQ(d.words_added, 2u);
  EXPECT_EQ(d.words_removed, 3u);
  EXPECT_EQ(d.sections_renamed, 1u);

  // With its heading unchanged, a section that only lost a paragraph is changed.
  const auto lost = diff_paragraphs("# A\na one\na two", "# A\na one", RunDetail::none());
  ASSERT_EQ(lost.sections.size(), 1u);
  EXPECT_EQ(lost.sections[0].status, SectionStatus::Changed);
  EXPECT_EQ(lost.sections[0].paragraphs_removed, 1u);
  EXPECT_EQ(lost.sections_changed, 1u);
}

TEST(Sections, ChangesPointAtTheirSection) {
  const auto d = diff_paragraphs("# A\na one\n# B\nb one\nb two", "# A\na one\na new", RunDetail::none());
  ASSERT_EQ(outline(d), "A changed | B removed");
  for (const auto& c : d.changes) {
    // Changes present in the new text all lie in A, section 0; B's removed paragraphs, its heading
    // among them, point at section 1.
    const std::size_t want = c.after ? 0 : 1;
    EXPECT_EQ(c.section, want) << fates(d);
  }
  EXPECT_EQ(d.sections[1].paragraphs_removed, 2u);  // its heading not counted
  EXPECT_EQ(d.sections_removed, 1u);
}

TEST(NextTabDiff, NamesKeepAndMissingSides) {
  TabDiffState state;
  state.names = {"one", "two", "gone"};
  // "gone" appears twice among the old tabs; only the first, with two lines, is diffed, giving "-0
  // -1".
  state.old_tabs = {{"one", "x"}, {"gone", "g one\ng two"}, {"gone", "later duplicate"}};
  state.new_tabs = {{"one", "x"}, {"two", "y"}};
  std::vector<std::tuple<std::string, bool, bool, std::string>> seen;
  while (auto t = next_tab_diff(state)) seen.emplace_back(t->name, t->present_before, t->present_after, fates(t->diff));
  EXPECT_EQ(seen, (std::vector<std::tuple<std::string, bool, bool, std::string>>{
                      {"one", true, true, "U0:0"}, {"two", false, true, "+0"}, {"gone", true, false, "-0 -1"}}));

  // Rewinding next and setting keep returns only the named tab, then nothing.
  state.next = 0;
  state.keep = "two";
  auto only = next_tab_diff(state);
  ASSERT_TRUE(only);
  EXPECT_EQ(only->name, "two");
  EXPECT_FALSE(next_tab_diff(state));
}

// Real-looking manuscripts edited at random: every paragraph of both sides gets exactly one fate, the fates
// agree with the texts, and the word runs rebuild both plain texts.
class RandomEdits {
 public:
  // mt19937 is fully specified, so with a given standard library a seed replays the same
  // manuscript and edits.
  explicit RandomEdits(unsigned seed) : rng_(seed) {}

  std::vector<std::string> manuscript(std::size_t paragraphs) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < paragraphs; ++i) out.push_back(paragraph());
    return out;
  }

  // Between 1 and 12 edits; draws 3 to 5 all touch words, so about half the edits are small word
  // changes.
  void edit(std::vector<std::string>& text) {
    const int edits = pick(1, 12);
    for (int e = 0; e < edits; ++e) {
      switch (pick(0, 5)) {
        case 0:  // move a run of paragraphs
          // Moves need more than two paragraphs; the block is cut to what remains after its start,
          // and its new place is drawn from the shortened list, end included.
          if (text.size() > 2) {
            const std::size_t from = pick_index(text.size());
            const std::size_t len = std::min<std::size_t>(pick(1, 3), text.size() - from);
            std::vector<std::string> block(text.begin() + from, text.begin() + from + len);
            text.erase(text.begin() + from, text.begin() + from + len);
            const std::size_t to = pick_index(text.size() + 1);
            text.insert(text.begin() + to, block.begin(), block.end());
          }
          break;
        case 1: {
          std::string added = paragraph();
          // Drawing from size plus one allows the end, and on an empty list gives 0.
          text.insert(text.begin() + pick_index(text.size() + 1), std::move(added));
          break;
        }
        case 2:
          // pick_index of 0 would wrap n - 1 to the largest size_t, so removals and word touches
          // need a paragraph.
          if (!text.empty()) text.erase(text.begin() + pick_index(text.size()));
          break;
        default:  // small word changes
          if (!text.empty()) touch_words(text[pick_index(text.size())]);
          break;
      }
    }
  }

 private:
  // Both bounds are inclusive.
  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  std::size_t pick_index(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }

  std::string word() {
    // Markup, curly quotes, a dash and capitals are among the words, so stripping and word
    // matching meet them.
    static const char* words[] = {"the",    "a",      "of",         "and",     "she",    "he",        "said",
                                  "light",  "river",  "window",     "morning", "slowly", "never",     "house",
                                  "letter", "cold",   "remembered", "garden",  "again",  "*quietly*", "Anna",
                                  "Tomas",  "“Yes,”", "dark.",      "—"};
    return words[pick_index(std::size(words))];
  }

  std::string paragraph() {
    // One draw in 20 each gives a level-1 heading, a level-2 heading, a blank, a scene break, a
    // list item and a form feed; the other 14 give 3 to 30 words.
    switch (pick(0, 19)) {
      case 0:
        return "# Chapter " + word();
      case 1: {
        // Drawn in a fixed order: the operands of + are evaluated in an order each compiler chooses.
        const std::string second = word();
        return "## " + word() + " " + second;
      }
      case 2:
        return "";
      case 3:
        return "* * *";
      case 4: {
        const std::string second = word();
        return "- " + word() + " " + second;
      }
      case 5:
        return "\f";
      default:
        break;
    }
    std::string p;
    const int n = pick(3, 30);
    for (int i = 0; i < n; ++i) p += (i ? " " : "") + word();
    return p;
  }

  void touch_words(std::string& p) {
    // A token keeps its trailing white space, so replaced and inserted words bring a space of
    // their own.
    auto toks = tokens(p);
    std::vector<std::string> parts(toks.begin(), toks.end());
    if (parts.empty()) {
      p = word();
      return;
    }
    const std::size_t k = pick_index(parts.size());
    switch (pick(0, 3)) {
      case 0:
        parts[k] = word() + " ";
        break;
      case 1:
        parts.insert(parts.begin() + k, word() + " ");
        break;
      case 2:
        parts.erase(parts.begin() + k);
        break;
      case 3:
        // Wraps the token's word, without its trailing space, in asterisks, so only markup
        // changes.
        parts[k] = "*" + parts[k].substr(0, parts[k].find(' ')) + "* ";
        break;
    }
    // Replacing, wrapping or erasing the last token can leave a trailing space, which the loop
    // below trims.
    p.clear();
    for (const auto& s : parts) p += s;
    while (!p.empty() && p.back() == ' ') p.pop_back();
  }

  // The only state; every draw comes from here in call order, so the order of calls decides the
  // output.
  std::mt19937 rng_;
};

std::string without_white_space(std::string_view text) {
  // Keeps each token's text up to its first ASCII white space.
  std::string out;
  for (auto t : tokens(text))
    out += t.substr(0, t.find_first_of(" \t\n\v\f\r"));  // the generator writes ASCII spaces only
  return out;
}

// Joins with line feeds and none after the last, so prepare_paragraphs gives one paragraph per
// line, except that a lone empty line joins to the empty text, which has none.
std::string join(const std::vector<std::string>& lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) out += (i ? "\n" : "") + lines[i];
  return out;
}

TEST(DiffParagraphs, RandomEditsGiveEveryParagraphOneFate) {
  std::size_t seen_ops[5] = {};
  std::size_t seen_moved_and_edited = 0;
  for (unsigned seed = 1; seed <= 300; ++seed) {
    RandomEdits gen(seed);
    // Between 5 and 64 paragraphs, edited in a copy so the original stays for comparison.
    const auto before = gen.manuscript(5 + seed % 60);
    auto after = before;
    gen.edit(after);
    const std::string old_text = join(before);
    const std::string new_text = join(after);
    // Prepared apart from the diff so its indices can be checked against the lines they name.
    const auto olds = prepare_paragraphs(old_text);
    const auto news = prepare_paragraphs(new_text);
    const auto d = diff_paragraphs(old_text, new_text, RunDetail::all());
    SCOPED_TRACE("seed " + std::to_string(seed));

    // Each paragraph index on each side must be met exactly once across all changes.
    std::vector<int> old_seen(olds.size(), 0), new_seen(news.size(), 0);
    std::size_t counted[5] = {};
    seen_moved_and_edited += d.moved_and_edited;
    for (const auto& c : d.changes) {
      // Counts are indexed by the ChangeOp value, which these arrays assume runs from 0 to 4.
      ++counted[static_cast<int>(c.op)];
      ++seen_ops[static_cast<int>(c.op)];
      ASSERT_LT(c.section, d.sections.size());
      // Only added paragraphs lack an old index and only removed ones a new index.
      EXPECT_EQ(c.before.has_value(), c.op != ChangeOp::Added);
      EXPECT_EQ(c.after.has_value(), c.op != ChangeOp::Removed);
      if (c.before) ++old_seen.at(*c.before);
      if (c.after) ++new_seen.at(*c.after);
      if (!c.before || !c.after) continue;
      const auto& o = olds[*c.before];
      const auto& n = news[*c.after];
      // A moved paragraph may be edited, so equal lines decide Unchanged only among the others.
      if (c.op != ChangeOp::Moved) {
        EXPECT_EQ(c.op == ChangeOp::Unchanged, o.line == n.line);
      }
      // edited marks exactly the moved paragraphs whose lines differ.
      EXPECT_EQ(c.edited, c.op == ChangeOp::Moved && o.line != n.line);
      // The old text comes from every run but added ones, the new text from every run but removed
      // ones.
      if (c.op == ChangeOp::Changed || c.edited) {
        std::string rebuilt_old, rebuilt_new;
        for (const auto& r : c.runs) {
          if (r.op != RunOp::Added) rebuilt_old += r.text;
          if (r.op != RunOp::Removed) rebuilt_new += r.text;
        }
        // Unchanged runs carry the new side's white space, so only the old side's other characters come back.
        EXPECT_EQ(without_white_space(rebuilt_old), without_white_space(o.plain));
        // The new side must rebuild exactly, white space included.
        EXPECT_EQ(rebuilt_new, n.plain);
      } else {
        EXPECT_TRUE(c.runs.empty());
      }
    }
    EXPECT_TRUE(std::all_of(old_seen.begin(), old_seen.end(), [](int k) { return k == 1; }));
    EXPECT_TRUE(std::all_of(new_seen.begin(), new_seen.end(), [](int k) { return k == 1; }));
    // The document counters must match the changes counted here.
    EXPECT_EQ(counted[static_cast<int>(ChangeOp::Unchanged)], d.paragraphs_unchanged);
    EXPECT_EQ(counted[static_cast<int>(ChangeOp::Moved)], d.paragraphs_moved);
    EXPECT_EQ(d.identical, old_text == new_text);
    // Identical texts leave every old paragraph unchanged.
    if (d.identical) {
      EXPECT_EQ(d.paragraphs_unchanged, olds.size());
    }
  }
  // The edits must have reached every fate, or the checks above prove little.
  for (std::size_t op = 0; op < 5; ++op) EXPECT_GT(seen_ops[op], 0u) << name(static_cast<ChangeOp>(op));
  EXPECT_GT(seen_moved_and_edited, 0u);
}

// Builds n lines from line(i) and joins them.
std::string lines_of(std::size_t n, const std::function<std::string(std::size_t)>& line) {
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < n; ++i) lines.push_back(line(i));
  return join(lines);
}

// Results recorded from a plain, slower differ that prepared the words of every paragraph: the faster one must
// give every field the same. Should a digest move, print `everything` for the cases with both builds and compare.
TEST(DiffParagraphs, ResultsStayAsRecorded) {
  struct Pair {
    std::string old_text, new_text;
  };
  const std::string abc = "# A\na one\n# B\nb one\n# C\nc one";
  const std::vector<Pair> tricky = {
      {"", ""},
      {"", "\n"},
      {"\n\n", "\n"},
      {"x", "x\n"},
      {abc, "# C\nc one\n# A\na one\n# B\nb one"},
      {abc, "# A\na one\n# C\nc one changed here"},
      {abc, "lead\n# A renamed\na one\n## B\nb one"},
      {"the the the cat\nthe cat the", "the cat the the\nthe the cat the"},
      {"a a b\nc c c d", "a b b\nc d d d"},
      {"* * *\none\n* * *\ntwo\n* * *", "* * *\ntwo\n* * *\n* * *\none"},
      {"\f\n  \n\n\u00A0\u3000\nend", "\n\f\n\u00A0\u3000\n  \nend"},
      {"caf\u00e9 na\u00efve \u65e5\u672c\u8a9e \U0001F600", "cafe\u0301 na\u00efve \u65e5\u672c \U0001F600 \u8a9e"},
      {"word\u2028break and\u00A0nbsp here", "word break and nbsp here now"},
      {"bad \xff\xfe bytes \xc3", "bad \xff bytes \xc3 more"},
      {"- one item\n- two item\n  1. nested", "1. one item\n- two item changed\n    - nested"},
      {"*em* and **strong** and ~~gone~~ and __under__", "em and strong and gone and under"},
      {"A note^[with its own words] here", "A note^[with other words] here"},
      {"\\# not a heading\n# a heading", "# not a heading\n\\# a heading"},
      {"crlf line\r\nnext\r", "crlf line\nnext\r\n"},
      {"  lead space\ttab  \n", "  lead  space\ttab\n"},
      {"p1 aa\np2 bb\np3 cc\np4 dd\np5 ee\np6 ff", "p4 dd\np5 ee\np1 aa\np2 bb changed\np3 cc\np6 ff"},
      {"# H\nx y z\n\n# H\nx y z", "# H\nx y z\n# H\n\nx y w"},
      // Gaps of more than 40,000 candidate pairs, no unique line left, a million-cell table and beyond.
      {lines_of(250, [](std::size_t i) { return "old " + std::to_string(i) + " words here"; }),
       lines_of(250, [](std::size_t i) { return "new " + std::to_string(i) + " words here"; })},
      {lines_of(1100, [](std::size_t i) { return "w" + std::to_string(i % 3); }),
       lines_of(1100, [](std::size_t i) { return "w" + std::to_string(i % 4); })},
      {lines_of(900, [](std::size_t i) { return "v" + std::to_string(i % 7); }),
       lines_of(1000, [](std::size_t i) { return "v" + std::to_string(i % 5); })},
      {lines_of(1,
                [](std::size_t) { return lines_of(1001, [](std::size_t i) { return "t" + std::to_string(i % 9); }); }),
       lines_of(1,
                [](std::size_t) { return lines_of(1002, [](std::size_t i) { return "t" + std::to_string(i % 8); }); })},
  };
  // All runs, no runs, and only section 1's runs.
  const RunDetail details[] = {RunDetail::all(), RunDetail::none(), RunDetail::only_section(1)};
  std::string tricky_results;
  for (const auto& p : tricky) {
    for (const auto& detail : details) {
      // Each pair is diffed both ways under every detail, the output appended in turn so one
      // digest covers it all.
      tricky_results += everything(diff_paragraphs(p.old_text, p.new_text, detail));
      tricky_results += everything(diff_paragraphs(p.new_text, p.old_text, detail));
    }
  }
  std::string random_results;
  // 200 seeded manuscripts of 5 to 94 paragraphs, each diffed under the detail picked by its seed
  // modulo 3.
  for (unsigned seed = 1; seed <= 200; ++seed) {
    RandomEdits gen(seed);
    const auto before = gen.manuscript(5 + seed % 90);
    auto after = before;
    gen.edit(after);
    random_results += everything(diff_paragraphs(join(before), join(after), details[seed % 3]));
  }
  EXPECT_EQ(util::sha256_hex(tricky_results), "9c79cb59f8dc967e5f052b1e68e8d27b9ee1f62b93907536f2a0511150e99ae7");
  EXPECT_EQ(util::sha256_hex(random_results), "5181334100f6017c5800dba553b17750cbe6a1ea73dd9c2ff29af8607f414bd6");
}

// A tab equal on both sides is shown by its outline alone: that must be exactly the comparison with itself.
TEST(UnchangedOutline, IsTheComparisonWithItselfLessItsChanges) {
  // Edge texts, then 60 random manuscripts of 0 to 39 paragraphs, seed 40 giving an empty list
  // that joins to "".
  std::vector<std::string> texts = {"", "\n", "x", "# A\n\n# B\nb\n\n", "lead\n## A *t*\na\n\f\n# A *t*\n  - i"};
  for (unsigned seed = 1; seed <= 60; ++seed) texts.push_back(join(RandomEdits(seed).manuscript(seed % 40)));
  for (const auto& text : texts) {
    auto whole = diff_paragraphs(text, text, RunDetail::none());
    // Clearing only the changes leaves sections and counters, which unchanged_outline must give
    // exactly.
    whole.changes.clear();
    EXPECT_EQ(everything(unchanged_outline(text)), everything(whole)) << text;
  }

  TabDiffState state;
  state.names = {"same", "edited"};
  state.old_tabs = {{"same", "# H\nx"}, {"edited", "a b"}};
  state.new_tabs = {{"same", "# H\nx"}, {"edited", "a c"}};
  // With equal tabs not listed, the equal tab comes back with no changes but keeps its counters,
  // while the edited tab still gets its fates.
  state.list_equal_tabs = false;
  const auto same = next_tab_diff(state);
  const auto edited = next_tab_diff(state);
  ASSERT_TRUE(same && edited);
  EXPECT_TRUE(same->diff.changes.empty());
  EXPECT_EQ(same->diff.paragraphs_unchanged, 2u);
  EXPECT_EQ(fates(edited->diff), "C0:0");
}

}  // namespace
}  // namespace kestle::diff
