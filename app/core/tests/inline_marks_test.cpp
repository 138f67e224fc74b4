/*
 * Exercises the inline markup parser, which turns one paragraph's text into a list of nodes:
 * styled text runs, line breaks, notes, citations and figures. The show helper prints a node list
 * in a compact form, so each case is a pair of input text and expected picture. Table tests cover
 * style toggles, escapes, notes, citations and figures. A randomized test checks the hand-written
 * figure matcher against a PCRE2 expression. The last tests check plain_text and flatten, which
 * reduce the same nodes to plain text.
 */
#include "inline_marks.hpp"

#include <gtest/gtest.h>
#include <pcre2.h>

#include <random>
#include <string>
#include <vector>

namespace kestle::inline_marks {
namespace {

// 64 lowercase hex digits, the exact length a figure's sha256 hash must have; show prints this
// value as H so that expected strings stay short.
const std::string H = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// A compact picture of a node list: style letters before a quoted run, "/" for a line break,
// ^[...] for a note, @[key|locator] for a citation, ![alt](H "title") for a figure.
std::string show(const std::vector<InlineNode>& nodes) {
  // Nodes are joined by single spaces, and a note recurses into its children, so nested output
  // reads like ^["see " @[k|p. 2]].
  std::string s;
  for (const InlineNode& node : nodes) {
    if (!s.empty()) s += ' ';
    if (const auto* t = std::get_if<Text>(&node.value)) {
      if (t->style.italic) s += 'i';
      if (t->style.bold) s += 'b';
      if (t->style.strike) s += 's';
      if (t->style.underline) s += 'u';
      s += '"' + t->text + '"';
    } else if (std::holds_alternative<LineBreak>(node.value)) {
      s += '/';
    } else if (const auto* n = std::get_if<Note>(&node.value)) {
      s += "^[" + show(n->children) + "]";
    } else if (const auto* c = std::get_if<Citation>(&node.value)) {
      s += "@[" + c->key + (c->locator ? "|" + *c->locator : "") + "]";
    } else if (const auto* f = std::get_if<Figure>(&node.value)) {
      // Any hash other than H is printed in full, so a wrongly parsed hash shows up in the failure
      // message.
      s += "![" + f->alt + "](" + (f->hash == H ? "H" : f->hash) +
           (f->title ? " \"" + *f->title + "\"" : "") + ")";
    }
  }
  return s;
}

struct Case {
  std::string text;
  std::string want;
};

// The failing input is quoted in the message, because many cases differ only by a backslash.
void expect_parses(const std::vector<Case>& cases) {
  for (const Case& c : cases) EXPECT_EQ(show(parse(c.text)), c.want) << "text «" << c.text << "»";
}

// Marks toggle instead of pairing: an unclosed "*a" still styles to the end, "a*" with nothing
// after it adds no node, and "___x" toggles underline with "__" and keeps the third "_" as text. A
// single "_" or "~" is always literal.
TEST(Parse, EmphasisStrikeAndUnderlineAreToggles) {
  expect_parses({
      {"a *b* **c** ***d*** e", R"("a " i"b" " " b"c" " " ib"d" " e")"},
      {"*a", R"(i"a")"},
      {"a*", R"("a")"},
      {"****x", R"(b"x")"},
      {"*****x", R"(i"x")"},
      {"**a*b***c", R"(b"a" ib"b" "c")"},
      {"a_b a~b", R"("a_b a~b")"},
      {"__u__ ~~s~~", R"(u"u" " " s"s")"},
      {"___x", R"(u"_x")"},
      {"~~__*all*__~~", R"(isu"all")"},
      {"", ""},
  });
}

// A backslash makes the next character literal, even one that is not markup, as in "\é" giving
// "é". A final lone backslash is kept. U+2028 becomes a line break node unless it is escaped.
TEST(Parse, EscapesAndLineBreaks) {
  expect_parses({
      {"\\*", R"("*")"},
      {"a\\", R"("a\")"},
      {"\\\\*x", R"("\" i"x")"},
      {"\\_\\_u\\~~", R"("__u~~")"},
      {"\\@[k] \\^[n] \\![a](sha256:" + H + ")", "\"@[k] ^[n] ![a](sha256:" + H + ")\""},
      {"a\u2028b", R"("a" / "b")"},
      {"a\\\u2028b", "\"a\u2028b\""},
      {"\\é", "\"é\""},
      {"—*x*—", R"("—" i"x" "—")"},
  });
}

// Inside a note the style starts plain, and the outer italic resumes after it. A note inside a
// note stays literal text. An unclosed "^[" stays literal, and "\]" puts a bracket inside the
// note.
TEST(Parse, NotesAreTopLevelAndStartUnstyled) {
  expect_parses({
      {"x^[*y*]z", R"("x" ^[i"y"] "z")"},
      {"*a^[b]c*", R"(i"a" ^["b"] i"c")"},
      {"^[*open] after", R"(^[i"open"] " after")"},
      {"x^[a^[b]c]", R"("x" ^["a^[b]c"])"},
      {"^[unclosed", R"("^[unclosed")"},
      {"^[]", "^[]"},
      {"^[a\\]b]", R"(^["a]b"])"},
      {"^[see @[k|p. 2] and ![f](sha256:" + H + ")]", R"(^["see " @[k|p. 2] " and " ![f](H)])"},
  });
  // With false as the second argument, "^[b]" is not read as a note and stays plain text.
  EXPECT_EQ(show(parse("a^[b]", false)), R"("a^[b]")");
}

// The key and locator are trimmed of spaces, including U+00A0 and U+3000, and a locator that trims
// to empty is dropped. Only the first unescaped "|" splits, so "a|b|c" has the locator "b|c".
// Balanced inner brackets stay part of the key.
TEST(Parse, Citations) {
  expect_parses({
      {"@[smith2020]", "@[smith2020]"},
      {"@[ smith2020 | p. 4 ]", "@[smith2020|p. 4]"},
      {"@[smith2020|  ]", "@[smith2020]"},
      {"@[a\\|b]", "@[a|b]"},
      {"@[a|b|c]", "@[a|b|c]"},
      {"@[a [b] c]", "@[a [b] c]"},
      {"@[]", "@[]"},
      {"@[\u00A0k\u3000]", "@[k]"},
      {"@[k\\]x]", "@[k]x]"},
      {"@[open", R"("@[open")"},
      {"@ [k]", R"("@ [k]")"},
      {"see @[k].", R"("see " @[k] ".")"},
  });
}

// A title needs whitespace before its opening quote; a tab or U+00A0 counts. In the title an
// escaped quote or backslash loses its backslash, while "\n" is kept as written. A hash one digit
// short, or one with an uppercase digit, leaves the whole form as text.
TEST(Parse, Figures) {
  const std::string fig = "![alt](sha256:" + H + ")";
  expect_parses({
      {fig, "![alt](H)"},
      {"![alt](sha256:" + H + " \"A caption\")", R"(![alt](H "A caption"))"},
      {"![a\\]b](sha256:" + H + "\u00A0\t\"say \\\"hi\\\" \\n \\\\\")", R"(![a]b](H "say "hi" \n \"))"},
      {"![](sha256:" + H + ")", "![](H)"},
      {"x " + fig + "y", R"("x " ![alt](H) "y")"},
      {"![alt](sha256:" + H.substr(1) + ")", "\"![alt](sha256:" + H.substr(1) + ")\""},
      {"![alt](sha256:" + H.substr(0, 63) + "A)", "\"![alt](sha256:" + H.substr(0, 63) + "A)\""},
      {"![alt](sha256:" + H + "\"c\")", "\"![alt](sha256:" + H + "\"c\")\""},
      {"![alt](sha256:" + H + " \"c)", "\"![alt](sha256:" + H + " \"c)\""},
      {"![alt](sha256:" + H + " )", "\"![alt](sha256:" + H + " )\""},
      {"!alt", R"("!alt")"},
  });
}

// The figure form is matched by hand; the engine running the written-out expression is the reference.
TEST(Parse, FigureMatcherAgreesWithTheExpression) {
  // The 80-character length check guards the raw string against an accidental edit. PCRE2_UCP lets
  // \s match U+00A0 and U+2003 the way the hand matcher does.
  const char* pattern =
      R"re((?s)^!\[((?:\\.|[^\]\\])*)\]\((sha256:[0-9a-f]{64})(?:\s+"((?:\\.|[^"\\])*)")?\))re";
  ASSERT_EQ(std::string(pattern).size(), 80u);
  int err = 0;
  PCRE2_SIZE off = 0;
  pcre2_code* re = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern), PCRE2_ZERO_TERMINATED,
                                 PCRE2_UTF | PCRE2_UCP, &err, &off, nullptr);
  ASSERT_NE(re, nullptr);
  pcre2_match_data* md = pcre2_match_data_create_from_pattern(re, nullptr);

  // The pieces sit near the form's edges: escapes, brackets, quotes, a short hash and Unicode
  // spaces, so random joins often land just inside or just outside a match.
  const std::vector<std::string> pieces = {
      "a",
      "é",
      " ",
      "\u00A0",
      "\u2003",
      "\t",
      "\n",
      "\\",
      "\\]",
      "\\\"",
      "\\\\",
      "]",
      "[",
      "\"",
      ")",
      "(",
      "](sha256:" + H,
      "](sha256:" + H.substr(2),
      "](sha256:" + H + ")",
      "](sha256:" + H + " \"",
      "](sha256:" + H + "\u2003\"",
      " \"",
      "\")",
      "sha256:",
      "x\"y",
  };
  // A fixed seed makes any failing string the same on every run.
  std::mt19937 rng(7);
  int matched = 0;
  int titled = 0;
  for (int round = 0; round < 20000; ++round) {
    std::string s = "![";
    const int n = 1 + static_cast<int>(rng() % 8);
    for (int k = 0; k < n; ++k) s += pieces[rng() % pieces.size()];
    if (rng() % 2) s += ")";

    // Notes are turned off, so the comparison concerns figures alone.
    const std::vector<InlineNode> got = parse(s, false);
    const int rc = pcre2_match(re, reinterpret_cast<PCRE2_SPTR>(s.data()), s.size(), 0, 0, md, nullptr);
    if (rc < 0) {
      // When the expression does not match at the start, the parser must not produce a leading
      // figure either.
      ASSERT_TRUE(got.empty() || !std::holds_alternative<Figure>(got.front().value)) << s;
      continue;
    }
    ++matched;
    PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md);
    auto group = [&](int g) { return s.substr(ov[2 * g], ov[2 * g + 1] - ov[2 * g]); };
    ASSERT_FALSE(got.empty()) << s;
    const auto* fig = std::get_if<Figure>(&got.front().value);
    ASSERT_NE(fig, nullptr) << s;
    EXPECT_EQ("sha256:" + fig->hash, group(2)) << s;
    // rc counts the set groups plus one, and ov[6] is where group 3, the title, starts. An unset
    // start means the optional title part did not match.
    const bool has_title = rc > 3 && ov[6] != PCRE2_UNSET;
    EXPECT_EQ(fig->title.has_value(), has_title) << s;
    titled += has_title;
    // The rest of the text reads as if it stood alone.
    std::vector<InlineNode> rest = parse(s.substr(ov[1]), false);
    EXPECT_EQ(std::vector<InlineNode>(got.begin() + 1, got.end()), rest) << s;
  }
  // These floors show that the random pieces really produced figures and titles, and did not pass
  // with mostly non-matches.
  EXPECT_GT(matched, 500);
  EXPECT_GT(titled, 50);
  pcre2_match_data_free(md);
  pcre2_code_free(re);
}

// Marks and escapes vanish, note text joins the line, citations and figures leave nothing, and
// U+2028 survives as a character.
TEST(PlainText, KeepsNotesAndBreaksDropsMarks) {
  EXPECT_EQ(plain_text("*Hello* __world__^[a *note*] @[k|p. 1]![f](sha256:" + H + ")\u2028end\\*"),
            "Hello worlda note \u2028end*");
  EXPECT_EQ(plain_text(""), "");
}

// flatten appends to the given string, and its third argument decides whether a note's text is
// included.
TEST(Flatten, NotesOnlyWhenAsked) {
  const std::vector<InlineNode> nodes = parse("a^[b]c");
  std::string with, without;
  flatten(nodes, with, true);
  flatten(nodes, without, false);
  EXPECT_EQ(with, "abc");
  EXPECT_EQ(without, "ac");
}

}  // namespace
}  // namespace kestle::inline_marks
