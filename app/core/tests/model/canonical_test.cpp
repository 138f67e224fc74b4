/*
 * Tests the canonical line form of a paragraph list. parse_line reads one line into a ParaInput
 * with a heading level, an optional list item (ordered flag and depth) and the text. render writes
 * paragraphs back as lines and applies numbering, escapes, blank-line and page-break rules,
 * trimming and NFC. A randomized test checks that a render of the read-back lines reproduces the
 * text and keeps those layout rules. Further tests cover line_body, looks_like_markup,
 * decode_xml_entities, docx::is_scene_break and paragraph_hashes.
 */
#include "model/canonical.hpp"

#include <gtest/gtest.h>
#include <unicode/normalizer2.h>

#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "base/util.hpp"

namespace kestle::canonical {
namespace {

// ParaInput is {level, item, text}: level 0 marks body text, and Item is {ordered, depth}.
ParaInput body(std::string text) { return ParaInput{0, std::nullopt, std::move(text)}; }
ParaInput heading(std::size_t level, std::string text) { return ParaInput{level, std::nullopt, std::move(text)}; }
ParaInput bullet(std::size_t depth, std::string text) { return ParaInput{0, Item{false, depth}, std::move(text)}; }
ParaInput numbered(std::size_t depth, std::string text) { return ParaInput{0, Item{true, depth}, std::move(text)}; }

// A page break is a body paragraph holding only a form feed.
ParaInput page_break() { return body("\f"); }

// Joins with "\n" and adds no trailing newline, matching render's output.
std::string lines(const std::vector<std::string>& ls) {
  std::string s;
  for (std::size_t i = 0; i < ls.size(); ++i) s += (i ? "\n" : "") + ls[i];
  return s;
}

// The result always has at least one entry: "" gives {""}, and "a\n" gives {"a", ""}. The last
// substr takes the rest of the text because it clamps npos - start.
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (true) {
    const std::size_t nl = text.find('\n', start);
    out.push_back(text.substr(start, nl - start));
    if (nl == std::string::npos) return out;
    start = nl + 1;
  }
}

std::string show(const ParaInput& p) {
  std::string s = "level " + std::to_string(p.level);
  if (p.item) s += (p.item->ordered ? ", numbered at " : ", bullet at ") + std::to_string(p.item->depth);
  return s + ", text \"" + p.text + "\"";
}

// A heading needs one to six "#" and then a space, and further spaces stay in the text ("##
// spaced" gives "  spaced"). Item depth is leading spaces over two, so six spaces give depth 3,
// while one space or a tab makes body text. An item's digits are thrown away, so even a 23-digit
// number reads. One leading backslash before markup is removed; before anything else it stays.
TEST(ParseLine, ReadsEveryLineForm) {
  struct Case {
    std::string line;
    ParaInput want;
  };
  const std::vector<Case> cases = {
      {"# x", heading(1, "x")},
      {"###### deep", heading(6, "deep")},
      {"##   spaced", heading(2, "  spaced")},
      {"# ", heading(1, "")},
      {"####### x", body("####### x")},
      {"#x", body("#x")},
      {" # x", body(" # x")},
      {"- a", bullet(0, "a")},
      {"  - a", bullet(1, "a")},
      {"      - a", bullet(3, "a")},
      {" - a", body(" - a")},
      {"\t- a", body("\t- a")},
      {"-a", body("-a")},
      {"-", body("-")},
      {"3. x", numbered(0, "x")},
      {"  0042. x", numbered(1, "x")},
      {"99999999999999999999999. x", numbered(0, "x")},
      {"3.x", body("3.x")},
      {"1.", body("1.")},
      {"- ", bullet(0, "")},
      {"- - b", bullet(0, "- b")},
      {"\\# x", body("# x")},
      {"\\\\# x", body("\\# x")},
      {"\\- x", body("- x")},
      {"\\12. x", body("12. x")},
      {"\\hello", body("\\hello")},
      {"\\", body("\\")},
      {"\f", body("\f")},
      {"", body("")},
      {"plain text", body("plain text")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_line(c.line), c.want) << "line «" << c.line << "» gave " << show(parse_line(c.line));
  }
}

// line_body must agree with parse_line on level and text, and must return a view that lies inside
// the line's own buffer.
TEST(ParseLine, LineBodyAgreesWithParseLine) {
  for (std::string line : {"# x", "###### y", "  - a", "12. b", "\\# z", "\\plain", "#tag", "", "\f"}) {
    const ParaInput p = parse_line(line);
    const auto [level, text] = line_body(line);
    EXPECT_EQ(level, p.level) << line;
    EXPECT_EQ(text, p.text) << line;
    // The body is a view into the line, not a copy.
    EXPECT_TRUE(text.empty() || (text.data() >= line.data() && text.data() + text.size() <= line.data() + line.size()));
  }
}

// Every leading backslash is skipped before testing, so "\\\# x" counts as markup. "\\" leaves
// nothing after the backslashes and so does not count.
TEST(LooksLikeMarkup, SkipsEveryLeadingBackslash) {
  EXPECT_TRUE(looks_like_markup("# not a heading"));
  EXPECT_TRUE(looks_like_markup("- x"));
  EXPECT_TRUE(looks_like_markup("12. x"));
  EXPECT_TRUE(looks_like_markup("  - x"));
  EXPECT_TRUE(looks_like_markup("\\\\\\# x"));
  EXPECT_FALSE(looks_like_markup("#tag"));
  EXPECT_FALSE(looks_like_markup("####### x"));
  EXPECT_FALSE(looks_like_markup(" - x"));
  EXPECT_FALSE(looks_like_markup("\\\\"));
  EXPECT_FALSE(looks_like_markup(""));
}

TEST(PlainParagraph, IsABodyParagraph) { EXPECT_EQ(plain_paragraph("- x"), body("- x")); }

// Numbers restart for each run at one depth: body text or an item of the other kind ends the run,
// while deeper items leave it open. An empty item is dropped but still uses its number, so "c"
// becomes "3.". Levels above six clamp to "######". Text that would read as markup gains a
// backslash, and lines such as "-", "###" or "  7." that carry nothing are dropped.
TEST(Render, NumbersEscapesBlankLinesAndPageBreaks) {
  struct Case {
    const char* what;
    std::vector<ParaInput> paras;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"nothing", {}, ""},
      {"only blanks", {body(""), body("  "), body("\u3000")}, ""},
      {"only page breaks", {page_break(), page_break()}, ""},
      {"nested numbering",
       {numbered(0, "a"), numbered(0, "b"), numbered(1, "c"), numbered(0, "d")},
       lines({"1. a", "2. b", "  1. c", "3. d"})},
      {"body text breaks the run", {numbered(0, "a"), body("x"), numbered(0, "b")}, lines({"1. a", "x", "1. b"})},
      {"the other kind breaks the run",
       {numbered(0, "a"), bullet(0, "b"), numbered(0, "c")},
       lines({"1. a", "- b", "1. c"})},
      {"deeper items do not break the run",
       {numbered(0, "a"), bullet(1, "b"), numbered(1, "c"), numbered(0, "d")},
       lines({"1. a", "  - b", "  1. c", "2. d"})},
      {"an item deeper than its parent", {numbered(2, "x")}, "    1. x"},
      {"an empty item uses up its number",
       {numbered(0, "a"), numbered(0, " "), numbered(0, "c")},
       lines({"1. a", "3. c"})},
      {"an item written as a heading still counts",
       {numbered(0, "a"), ParaInput{2, Item{true, 0}, "b"}, numbered(0, "c")},
       lines({"1. a", "## b", "3. c"})},
      {"levels above six", {heading(9, "T")}, "###### T"},
      {"empty heading", {body("a"), heading(2, ""), body("b")}, lines({"a", "b"})},
      {"lines that read as markup",
       {body("# not a heading"), body("- x"), body("12. x"), body("\\# x"), body("  - x")},
       lines({"\\# not a heading", "\\- x", "\\12. x", "\\\\# x", "\\  - x"})},
      {"lines that do not",
       {body("#tag"), body("####### x"), body("\\plain")},
       lines({"#tag", "####### x", "\\plain"})},
      {"lines that carry nothing", {body("x"), body("-"), body("###"), body("  7."), body("y")}, lines({"x", "y"})},
      {"no blank line beside a heading", {heading(1, "A"), body(""), body("b")}, lines({"# A", "b"})},
      {"no blank line beside a hash line", {body("a"), body(""), body("#tag")}, lines({"a", "#tag"})},
      {"blank lines do not double", {body("a"), body(""), body(""), body("b")}, lines({"a", "", "b"})},
      {"blank lines at the ends go", {body(""), body("a"), body("")}, "a"},
      {"page breaks swallow blanks and do not double",
       {body("a"), page_break(), body(""), page_break(), body("b")},
       lines({"a", "\f", "b"})},
      {"a page break at either end goes", {page_break(), body("a"), body(""), page_break()}, "a"},
      {"a form feed inside a text", {body("x\f# y")}, lines({"x", "\f", "# y"})},
      {"form feeds inside a heading", {heading(1, "a \f\f b ")}, lines({"# a", "\f", " b"})},
      {"trailing white space", {body("a \u3000\u2028"), numbered(0, "b\t")}, lines({"a", "1. b"})},
      {"NFC", {body("e\u0301"), heading(1, "A\u030A")}, lines({"\u00E9", "# \u00C5"})},
      {"ill-formed bytes are kept", {body("e\u0301 \xFF\xC3.")}, "\u00E9 \xFF\xC3."},
  };
  for (const Case& c : cases) EXPECT_EQ(render(c.paras), c.want) << c.what;
}

// The piece after a form feed gets no escape, so "# y" reads back as a heading even though it was
// body text.
TEST(Render, AFormFeedPieceReadsBackAsItsOwnParagraph) {
  const std::vector<std::string> ls = split_lines(render({body("x\f# y")}));
  ASSERT_EQ(ls.size(), 3u);
  EXPECT_EQ(parse_line(ls[1]), page_break());
  EXPECT_EQ(parse_line(ls[2]), heading(1, "y"));
}

// Depth clamps to kMaxItemDepth at two spaces per level, even for SIZE_MAX. Depths 1000 and 5000
// clamp to the same depth, so they form one run and the second item is numbered "2.". substr(size
// - 4) removes "1. x" and leaves only the indent.
TEST(Render, ClampsHostileDepths) {
  const std::string deepest = std::string(2 * kMaxItemDepth, ' ') + "1. x";
  EXPECT_EQ(render({numbered(kMaxItemDepth, "x")}), deepest);
  EXPECT_EQ(render({numbered(std::numeric_limits<std::size_t>::max(), "x")}), deepest);
  EXPECT_EQ(render({numbered(1000, "a"), numbered(5000, "b")}),
            lines({deepest.substr(0, deepest.size() - 1) + "a", deepest.substr(0, deepest.size() - 4) + "2. b"}));
  EXPECT_EQ(parse_line(deepest), numbered(kMaxItemDepth, "x"));
}

// Random paragraph lists in the forms that read back faithfully: a second render of the read-back
// lines gives the same text, and the text keeps the layout rules.
TEST(Render, RenderReadBackRenderIsStable) {
  // The words mix markup fragments, decomposed letters, Unicode spaces and near-markup such as
  // "#tag" and "####### ", so that render's escape and drop rules are exercised.
  const std::vector<std::string> words = {
      "a", "word", "é",  "e\u0301", "A\u030A", "#",  "##",   "# ",        "-",      "- ",   "1.",       "12. ", "\\",
      " ", "  ",   "\t", "\u3000",  "*",       "__", "^[n]", "@[k|p. 1]", "\u2028", "#tag", "####### ", "x",
  };
  std::mt19937 rng(2024);
  auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
  // Pieces after a form feed get no escape of their own, so a number there would read back as a
  // numbered item and be renumbered; those pieces draw from the words without numbers.
  auto text = [&](bool needs_letter, bool after_form_feed = false) {
    std::string t;
    const std::size_t n = pick(5);
    for (std::size_t k = 0; k < n; ++k) {
      const std::string& w = words[pick(words.size())];
      if (after_form_feed && w.find_first_of("0123456789") != std::string::npos) continue;
      // A letter somewhere keeps the line from being one that render drops.
      if (needs_letter && k == n / 2) t += "w";
      t += w;
    }
    // With no words drawn, "w" alone stands in, so a heading or item is never empty and dropped.
    if (needs_letter && n == 0) t = "w";
    return t;
  };
  // The NFC instance is used only to check that render's output is already normalized.
  const icu::Normalizer2* nfc = [] {
    UErrorCode status = U_ZERO_ERROR;
    return icu::Normalizer2::getNFCInstance(status);
  }();

  for (int round = 0; round < 3000; ++round) {
    std::vector<ParaInput> paras;
    const std::size_t n = pick(14);
    for (std::size_t k = 0; k < n; ++k) {
      switch (pick(7)) {
        case 0:
          paras.push_back(body(pick(2) ? "" : " \u3000"));
          break;
        case 1:
          paras.push_back(page_break());
          break;
        case 2:
          // Levels 1 to 8 also cover the clamp to six, and one heading in four gets a form-feed
          // piece.
          paras.push_back(heading(1 + pick(8), text(true) + (pick(4) ? "" : "\f" + text(false, true))));
          break;
        case 3:
          // Three items in four have depth 0 to 3; the rest have depth 100 to 103 and are clamped.
          paras.push_back(ParaInput{0, Item{pick(2) == 0, pick(4) ? pick(4) : 100 + pick(4)}, text(true)});
          break;
        default:
          paras.push_back(body(pick(6) ? text(true) : text(false) + "\f" + text(false, true)));
          break;
      }
    }
    const std::string first = render(paras);
    std::vector<ParaInput> back;
    for (const std::string& line : split_lines(first)) back.push_back(parse_line(line));
    // A second render must match exactly. A first render is allowed to change its input, for
    // example by renumbering or trimming.
    ASSERT_EQ(render(back), first) << "round " << round;

    UErrorCode status = U_ZERO_ERROR;
    EXPECT_TRUE(nfc->isNormalized(icu::UnicodeString::fromUTF8(first), status));
    if (first.empty()) continue;
    const std::vector<std::string> ls = split_lines(first);
    // A "blank" line is empty or a form feed. No blank may stand at either end, two may not touch,
    // and no empty line may sit beside a line that starts with "#".
    auto blank = [](const std::string& l) { return l.empty() || l == "\f"; };
    EXPECT_FALSE(blank(ls.front()) || blank(ls.back())) << first;
    for (std::size_t i = 1; i < ls.size(); ++i) {
      const std::string &a = ls[i - 1], &b = ls[i];
      EXPECT_FALSE(blank(a) && blank(b)) << first;
      if (a.empty() || b.empty()) {
        EXPECT_FALSE(a.starts_with('#') || b.starts_with('#')) << first;
      }
    }
  }
}

// A single left-to-right pass, so "&amp;amp;" gives "&amp;" and not "&". Only the five named
// entities are decoded: "&nbsp;", "&#65;" and an "&amp" with no semicolon stay as written.
TEST(DecodeXmlEntities, DecodesTheFiveOnceLeftToRight) {
  EXPECT_EQ(decode_xml_entities("a &amp;amp; b &nbsp;"), "a &amp; b &nbsp;");
  EXPECT_EQ(decode_xml_entities("&amp;lt;"), "&lt;");
  EXPECT_EQ(decode_xml_entities("&quot;&apos;&lt;&gt;&amp;"), "\"'<>&");
  EXPECT_EQ(decode_xml_entities("&&lt;&#65;&amp"), "&<&#65;&amp");
  EXPECT_EQ(decode_xml_entities("plain"), "plain");
  EXPECT_EQ(decode_xml_entities(""), "");
}

// Surrounding spaces, including U+3000 and U+00A0, are trimmed before the length check, so twelve
// "*" pass with padding while thirteen fail. A letter in the mark, or a line of nothing but white
// space, makes it no scene break, and "---" is also refused.
TEST(SceneBreak, MarksOfAtMostTwelveCharacters) {
  struct Case {
    std::string text;
    bool want;
  };
  const std::vector<Case> cases = {
      {" * * * ", true},
      {"\u2042", true},
      {"#", true},
      {"~ \u00B7 \u2022 ~", true},
      {"\u3000*\u00A0*\u3000", true},
      {std::string(12, '*'), true},
      {std::string(13, '*'), false},
      {"  " + std::string(12, '*') + "  ", true},
      {"", false},
      {" \t\u3000", false},
      {"* x *", false},
      {"---", false},
  };
  for (const Case& c : cases) EXPECT_EQ(docx::is_scene_break(c.text), c.want) << "«" << c.text << "»";
}

// One entry per line, including the empty line after a final "\n". Blank and form-feed lines give
// nullopt. The hash covers the body after its line markup is stripped, so "# a", "  - a" and "3.
// a" all hash "a", and "\- b" hashes "- b".
TEST(ParagraphHashes, OneEntryPerLine) {
  const auto a = util::sha256_hex("a");
  const auto b = util::sha256_hex("b");
  EXPECT_EQ(paragraph_hashes("a\n\nb\n"), (std::vector<std::optional<std::string>>{a, std::nullopt, b, std::nullopt}));
  EXPECT_EQ(paragraph_hashes(""), (std::vector<std::optional<std::string>>{std::nullopt}));
  // Line markup is not part of the address.
  EXPECT_EQ(paragraph_hashes("# a\n  - a\n3. a\n\\- b\n\f"),
            (std::vector<std::optional<std::string>>{a, a, a, util::sha256_hex("- b"), std::nullopt}));
}

}  // namespace
}  // namespace kestle::canonical
