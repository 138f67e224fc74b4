/*
 * Tests the inline mark reader, where parse turns marked-up text into a list of styled text runs,
 * line breaks, notes, citations and figures. The show helper renders that list as a compact
 * string, so each expected result is one literal. Several tests draw random texts from fixed seeds
 * and check properties: the figure matcher agrees with a PCRE2 expression, escaped text reads back
 * as itself, and style marks written between runs read back in the same styles. Other tests cover
 * plain_text, flatten, text_hash and its kept answers, collecting citations and figures, and
 * paragraph lookup by hash.
 */
#include "model/inline_marks.hpp"

#include <gtest/gtest.h>
#include <pcre2.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "base/util.hpp"
#include "model/canonical.hpp"

namespace kestle::inline_marks {

// Readable failure messages for the records compared below.
void PrintTo(const Text& t, std::ostream* os) {
  *os << (t.style.italic ? "i" : "") << (t.style.bold ? "b" : "") << (t.style.strike ? "s" : "")
      << (t.style.underline ? "u" : "") << '"' << t.text << '"';
}
// Uses the same @[key|locator] form as show and leaves out the bar when there is no locator; gtest
// finds these overloads in the types' namespace when an equality check fails.
void PrintTo(const Citation& c, std::ostream* os) {
  *os << "@[" << c.key << (c.locator ? "|" + *c.locator : "") << "]";
}
// Copied into a Citation so both record types print alike.
void PrintTo(const InlineCitation& c, std::ostream* os) { PrintTo(Citation{c.key, c.locator}, os); }
// The title is printed quoted after the hash, as it is written in the source text.
void PrintTo(const Figure& f, std::ostream* os) {
  *os << "![" << f.alt << "](" << f.hash << (f.title ? " \"" + *f.title + "\"" : "") << ")";
}

namespace {

// Sixty-four lowercase hex digits, the exact length the sha256 figure form accepts; show prints it
// as H to keep expected strings short.
const std::string H = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// A compact picture of a node list: style letters before a quoted run, "/" for a line break,
// ^[...] for a note, @[key|locator] for a citation, ![alt](H "title") for a figure.
std::string show(const std::vector<InlineNode>& nodes) {
  std::string s;
  for (const InlineNode& node : nodes) {
    // The single space only separates nodes, so a run's own spaces stay inside its quotes, as in
    // "a " i"b".
    if (!s.empty()) s += ' ';
    // Letters always come in the order i, b, s, u, whatever order the marks were written in; for
    // example "~~__*all*__~~" shows isu.
    if (const auto* t = std::get_if<Text>(&node.value)) {
      if (t->style.italic) s += 'i';
      if (t->style.bold) s += 'b';
      if (t->style.strike) s += 's';
      if (t->style.underline) s += 'u';
      s += '"' + t->text + '"';
    } else if (std::holds_alternative<LineBreak>(node.value)) {
      s += '/';
    } else if (const auto* n = std::get_if<Note>(&node.value)) {
      // A note is shown by recursing over its children.
      s += "^[" + show(n->children) + "]";
    } else if (const auto* c = std::get_if<Citation>(&node.value)) {
      s += "@[" + c->key + (c->locator ? "|" + *c->locator : "") + "]";
    } else if (const auto* f = std::get_if<Figure>(&node.value)) {
      // Any hash other than H is printed in full, so an unexpected hash stays visible.
      s += "![" + f->alt + "](" + (f->hash == H ? "H" : f->hash) + (f->title ? " \"" + *f->title + "\"" : "") + ")";
    }
  }
  return s;
}

// One example pairs input text with its expected show output.
struct Case {
  std::string text;
  std::string want;
};

void expect_parses(const std::vector<Case>& cases) {
  // EXPECT rather than ASSERT, so every case runs and each failure quotes its input.
  for (const Case& c : cases) EXPECT_EQ(show(parse(c.text)), c.want) << "text «" << c.text << "»";
}

TEST(Parse, EmphasisStrikeAndUnderlineAreToggles) {
  // A mark needs no closing partner: an unclosed one styles the text to its end. Single _ and ~
  // stay literal, while their doubles toggle underline and strike.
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

TEST(Parse, EscapesAndLineBreaks) {
  // A backslash makes the next character literal, including a non-ASCII one; a trailing backslash
  // stays as text. An escaped U+2028 stays in the run instead of becoming a break.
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

TEST(Parse, NotesAreTopLevelAndStartUnstyled) {
  // Inside a note styles start off, and the outer style resumes after it. A nested ^[ and an
  // unclosed note stay text, and an escaped ] stays inside the note.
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
  // With the second argument false, note syntax is read as plain text.
  EXPECT_EQ(show(parse("a^[b]", false)), R"("a^[b]")");
}

TEST(Parse, Citations) {
  // Key and locator are trimmed, including no-break and ideographic spaces. A blank locator
  // becomes none, only the first unescaped bar splits, and brackets inside the key are kept.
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

TEST(Parse, Figures) {
  const std::string fig = "![alt](sha256:" + H + ")";
  // The hash must be exactly 64 lowercase hex digits. A title needs white space before its opening
  // quote and must be closed, and white space with no title fails.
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
  // Group 1 is the alt text, 2 the hash and 3 the optional title; (?s) lets an escape cover a
  // newline.
  const char* pattern = R"re((?s)^!\[((?:\\.|[^\]\\])*)\]\((sha256:[0-9a-f]{64})(?:\s+"((?:\\.|[^"\\])*)")?\))re";
  // Pins the expression's exact length, so any edit to it fails here.
  ASSERT_EQ(std::string(pattern).size(), 80u);
  int err = 0;
  PCRE2_SIZE off = 0;
  // PCRE2_UTF with PCRE2_UCP makes \s match Unicode spaces such as U+00A0 and U+2003, not only
  // ASCII ones.
  pcre2_code* re = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern), PCRE2_ZERO_TERMINATED, PCRE2_UTF | PCRE2_UCP,
                                 &err, &off, nullptr);
  ASSERT_NE(re, nullptr);
  pcre2_match_data* md = pcre2_match_data_create_from_pattern(re, nullptr);

  // Fragments include near misses: a hash two digits short, titles opened after an em space, stray
  // quotes and escapes.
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
  // The fixed seed makes every run draw the same 20000 texts.
  std::mt19937 rng(7);
  int matched = 0;
  int titled = 0;
  for (int round = 0; round < 20000; ++round) {
    std::string s = "![";
    // Each text starts with "![" and adds 1 to 8 fragments, then a closing parenthesis half the
    // time.
    const int n = 1 + static_cast<int>(rng() % 8);
    for (int k = 0; k < n; ++k) s += pieces[rng() % pieces.size()];
    if (rng() % 2) s += ")";

    // Notes are off because the expression knows nothing of them.
    const std::vector<InlineNode> got = parse(s, false);
    const int rc = pcre2_match(re, reinterpret_cast<PCRE2_SPTR>(s.data()), s.size(), 0, 0, md, nullptr);
    if (rc < 0) {
      // When the expression finds no figure at the start, the parser must not produce one first
      // either.
      ASSERT_TRUE(got.empty() || !std::holds_alternative<Figure>(got.front().value)) << s;
      continue;
    }
    ++matched;
    PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md);
    // Group g spans ov[2g] to ov[2g+1] in the text.
    auto group = [&](int g) { return s.substr(ov[2 * g], ov[2 * g + 1] - ov[2 * g]); };
    ASSERT_FALSE(got.empty()) << s;
    const auto* fig = std::get_if<Figure>(&got.front().value);
    ASSERT_NE(fig, nullptr) << s;
    EXPECT_EQ("sha256:" + fig->hash, group(2)) << s;
    // rc is one more than the highest group set, so the title exists only when rc exceeds 3 and
    // its start is set.
    const bool has_title = rc > 3 && ov[6] != PCRE2_UNSET;
    EXPECT_EQ(fig->title.has_value(), has_title) << s;
    titled += has_title;
    // The rest of the text reads as if it stood alone.
    std::vector<InlineNode> rest = parse(s.substr(ov[1]), false);
    // ov[1] is where the whole match ends.
    EXPECT_EQ(std::vector<InlineNode>(got.begin() + 1, got.end()), rest) << s;
  }
  // Floors make sure the random mix really reaches matches and titles, not only rejections.
  EXPECT_GT(matched, 500);
  EXPECT_GT(titled, 50);
  pcre2_match_data_free(md);
  pcre2_code_free(re);
}

TEST(PlainText, KeepsNotesAndBreaksDropsMarks) {
  // Note text stays inline, citations and figures vanish, U+2028 is kept and escapes are resolved.
  EXPECT_EQ(plain_text("*Hello* __world__^[a *note*] @[k|p. 1]![f](sha256:" + H + ")\u2028end\\*"),
            "Hello worlda note \u2028end*");
  EXPECT_EQ(plain_text(""), "");
}

// A quick "surely has a word" must never say so of a text whose plain text is blank.
TEST(PlainText, StartsWithPlainWordOnlyWhenItSurelyDoes) {
  struct Case {
    std::string text;
    bool surely;
  };
  // Only a true answer is checked against plain_text below; a false one may be cautious, as with
  // "_you_ said" or an accented word.
  const std::vector<Case> cases = {
      {"word", true},
      {" \t [x]", true},
      {"\x01", true},  // a control character is no white space
      {"", false},
      {" \f ", false},
      {"@[key]", false},
      {"![](sha256:" + H + ")", false},
      {"^[ ]", false},
      {"** __ ~~", false},
      {"\\ ", false},
      {"\u2028", false},
      {"\u00A0", false},
      {"_you_ said", false},  // known only by reading it: "_" may start a mark
      {"\u00e9t\u00e9", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(starts_with_plain_word(c.text), c.surely) << c.text;
    if (c.surely) {
      // split_whitespace finding a word is the proof that the quick answer was right.
      EXPECT_FALSE(util::split_whitespace(plain_text(c.text)).empty()) << c.text;
    }
  }
}

TEST(Flatten, NotesOnlyWhenAsked) {
  // flatten appends to the given string; its last argument decides whether note text is included.
  const std::vector<InlineNode> nodes = parse("a^[b]c");
  std::string with, without;
  flatten(nodes, with, true);
  flatten(nodes, without, false);
  EXPECT_EQ(with, "abc");
  EXPECT_EQ(without, "ac");
}

TEST(TextHash, IgnoresMarksNotesAndOuterWhiteSpace) {
  // The hash is SHA-256 hex of the note-free plain text after outer white space, including U+2028
  // and U+3000, is trimmed. Inner white space counts, so a double space differs.
  const std::string hello = util::sha256_hex("Hello world");
  EXPECT_EQ(text_hash("Hello world"), hello);
  EXPECT_EQ(text_hash("*Hello* world^[note]"), hello);
  EXPECT_EQ(text_hash(" \u2028__Hello__ @[k]world![f](sha256:" + H + ")\u3000"), hello);
  EXPECT_EQ(text_hash("Hello\u2028world"), util::sha256_hex("Hello\u2028world"));
  EXPECT_NE(text_hash("Hello  world"), hello);
  for (const std::string& blank :
       std::vector<std::string>{"", "   ", "@[smith2020|p. 4]", "^[only a note]", "![f](sha256:" + H + ")", "** __"}) {
    // Texts with no plain words give no hash at all.
    EXPECT_EQ(text_hash(blank), std::nullopt) << blank;
  }
}

// Addresses are kept between asks: every answer, asked again, after other texts, or after so many
// texts that the kept ones are let go, is the one the text's own bytes give.
TEST(TextHash, AskedAgainAnswersAsTheFirstTime) {
  // An independent reference that flattens without notes, trims and hashes, with no kept answers.
  const auto address = [](std::string_view text) -> std::optional<std::string> {
    std::string flat;
    flatten(parse(text, true), flat, false);
    const std::string_view trimmed = canonical::detail::trim_white(flat);
    if (trimmed.empty()) return std::nullopt;
    return util::sha256_hex(trimmed);
  };
  std::vector<std::string> texts = {"Hello world", "*Hello* world^[note]", "Hello world ",
                                    "   ",         "^[only a note]",       "Hello\u2028world"};
  // Long texts told apart only by their last bytes, and one too long to be kept.
  const std::string long_part(5000, 'w');
  // These differ only after 5000 equal bytes, so a kept answer must depend on the whole text.
  for (const char* end : {"a", "b", "*b*", " b^[n]"}) texts.push_back(long_part + end);
  texts.push_back(std::string(70 * 1024, 'x') + "y");
  // More than the kept texts may hold, so they are let go on the way.
  std::vector<std::string> many;
  // 2500 texts of about 4 KB each, each with its own number in plain and in italic.
  for (int i = 0; i < 2500; ++i)
    many.push_back(std::to_string(i) + " " + std::string(4000, 'm') + " *" + std::to_string(i) + "*");

  // The second round asks again after the many texts have passed, so kept answers are checked once
  // more.
  for (int round = 0; round < 2; ++round) {
    for (const std::string& t : texts) EXPECT_EQ(text_hash(t), address(t)) << t.substr(0, 40) << " round " << round;
    // The second pass re-asks only every 97th text, which keeps the round short.
    for (std::size_t i = 0; i < many.size(); i += round == 0 ? 1 : 97)
      ASSERT_EQ(text_hash(many[i]), address(many[i])) << i;
  }
  for (const std::string& t : texts) EXPECT_EQ(text_hash(t), address(t)) << t.substr(0, 40);
}

TEST(Collect, CitationsAndFiguresInTextOrderNotesIncluded) {
  // Blank lines, a heading, a list item and a form feed lie between the marks; the escaped @[not]
  // must not count.
  const std::string text = "a @[one] b^[x @[two|p. 2]] @[three]\n\n# ![h](sha256:" + H +
                           ")\n- item ^[![in note](sha256:" + H + " \"c\")]\n\f\n\\@[not] @[four|  ]";
  const std::vector<InlineCitation> cites = citations_in(text);
  EXPECT_EQ(cites, (std::vector<InlineCitation>{
                       {"one", std::nullopt}, {"two", "p. 2"}, {"three", std::nullopt}, {"four", std::nullopt}}));
  const std::vector<Figure> figs = figures_in(text);
  // Fields are hash, alt and title in that order; the figure in a note is found too.
  EXPECT_EQ(figs, (std::vector<Figure>{{H, "h", std::nullopt}, {H, "in note", "c"}}));
}

// The hint picks the nearest matching index. At hint 5, entries 3 and 7 tie at distance 2 and 3
// wins; at hint 6, entry 7 wins at distance 1 against 3. With no hint the first match is returned.
TEST(FindParagraphByHash, NearestToTheHintSmallerOnTies) {
  const std::string x = util::sha256_hex("x");
  std::vector<std::optional<std::string>> hashes(9);
  hashes[3] = x;
  hashes[7] = x;
  hashes[5] = util::sha256_hex("y");
  struct Case {
    std::optional<std::string> wanted;
    std::optional<std::size_t> hint;
    std::optional<std::size_t> want;
  };
  const std::vector<Case> cases = {
      {x, 5, 3},
      {x, 6, 7},
      {x, std::nullopt, 3},
      {x, 0, 3},
      {x, 100, 7},
      {x, 7, 7},
      {util::sha256_hex("z"), 3, std::nullopt},
      {std::nullopt, 2, 2},
      {std::nullopt, 9, std::nullopt},
      {std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    // With no wanted hash, the hint comes back only as an index in range: 2 of 9 does, while 9 of
    // 9, and 2 of 2 below, do not.
    EXPECT_EQ(api::find_paragraph_by_hash(hashes, c.wanted, c.hint), c.want)
        << (c.wanted ? c.wanted->substr(0, 6) : "none") << " hint " << (c.hint ? std::to_string(*c.hint) : "none");
  }
  EXPECT_EQ(api::find_paragraph_by_hash({x, x}, std::nullopt, 2), std::nullopt);
}

TEST(EscapeMarkup, Examples) {
  // Only a character that could start a mark is escaped: the first of a doubled _ or ~, @ and ^
  // before "[", and every * and backslash. Lone ~ and ^ stay.
  EXPECT_EQ(docx::escape_markup("a__b~c@[x]^y"), "a\\__b~c\\@[x]^y");
  EXPECT_EQ(docx::escape_markup("___ ~~~"), "\\_\\__ \\~\\~~");
  EXPECT_EQ(docx::escape_markup("*\\^[n] a@b ^"), "\\*\\\\\\^[n] a@b ^");
}

// Random texts over the mark characters read back as exactly themselves once escaped.
TEST(EscapeMarkup, ReadsBackAsPlainText) {
  const std::vector<std::string> pieces = {"*", "_", "~", "@", "^", "[", "]", "!", "\\", "|", "a", " ", "é", "\""};
  std::mt19937 rng(11);
  for (int round = 0; round < 5000; ++round) {
    std::string text;
    // Zero to eleven fragments, so the empty text is drawn as well.
    const int n = static_cast<int>(rng() % 12);
    for (int k = 0; k < n; ++k) text += pieces[rng() % pieces.size()];
    const std::vector<InlineNode> nodes = parse(docx::escape_markup(text));
    if (text.empty()) {
      EXPECT_TRUE(nodes.empty());
      continue;
    }
    ASSERT_EQ(nodes.size(), 1u) << text;
    // The whole text must come back as one unstyled run.
    EXPECT_EQ(std::get<Text>(nodes[0].value), (Text{text, {}})) << text;
  }
}

TEST(EscapeLinkText, ReadsBackInsideBrackets) {
  const std::vector<std::string> pieces = {"[", "]", "|", "\\", "a", " b ", "@[", "^[", "*"};
  std::mt19937 rng(5);
  for (int round = 0; round < 5000; ++round) {
    // The k at each end keeps the key's own outer spaces, which citation parsing would otherwise
    // trim.
    std::string text = "k";
    const int n = static_cast<int>(rng() % 8);
    for (int k = 0; k < n; ++k) text += pieces[rng() % pieces.size()];
    text += "k";
    const std::string escaped = docx::escape_link_text(text);
    const std::vector<InlineNode> cite = parse("@[" + escaped + "]");
    ASSERT_EQ(cite.size(), 1u) << text;
    EXPECT_EQ(std::get<Citation>(cite[0].value), (Citation{text, std::nullopt})) << text;
    // The same escaped text must also serve as a figure's alt.
    const std::vector<InlineNode> fig = parse("![" + escaped + "](sha256:" + H + ")");
    ASSERT_EQ(fig.size(), 1u) << text;
    EXPECT_EQ(std::get<Figure>(fig[0].value).alt, text);
  }
  EXPECT_EQ(docx::escape_link_text("a\\b]c|d[e"), "a\\\\b\\]c\\|d\\[e");
}

TEST(StyleMarks, OrderOfClosingAndOpening) {
  // Closing goes underline, strike, then bold and italic, and opening goes the other way. Since
  // marks toggle, one "***" switches italic off and bold on together, as in "~~***__".
  const InlineStyle none;
  const InlineStyle all{true, true, true, true};
  EXPECT_EQ(docx::style_marks(none, all), "***~~__");
  EXPECT_EQ(docx::style_marks(all, none), "__~~***");
  EXPECT_EQ(docx::style_marks({true, false, true, false}, {false, true, false, true}), "~~***__");
  EXPECT_EQ(docx::style_marks({false, true, false, false}, {false, false, false, false}), "**");
  EXPECT_EQ(docx::style_marks(all, all), "");
}

// Runs written with the marks between them read back in the same styles.
TEST(StyleMarks, RunsReadBackInTheirStyles) {
  std::mt19937 rng(3);
  for (int round = 0; round < 3000; ++round) {
    std::vector<Text> runs;
    std::string text;
    InlineStyle previous;
    const int n = 1 + static_cast<int>(rng() % 6);
    for (int k = 0; k < n; ++k) {
      // The low four bits pick italic, bold, strike and underline.
      const unsigned bits = rng();
      const InlineStyle style{(bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0, (bits & 8) != 0};
      // Escaping looks only inside the run, so a run must not end in "_" or "~" that a following
      // mark would pair with.
      const std::string word = k % 2 ? "_~*" : "w" + std::to_string(k);
      text += docx::style_marks(previous, style) + docx::escape_markup(word);
      // Same-style neighbours are merged on both sides, so runs are compared by style changes
      // rather than node boundaries.
      if (!runs.empty() && runs.back().style == style) {
        runs.back().text += word;
      } else {
        runs.push_back(Text{word, style});
      }
      previous = style;
    }
    // Closing every style at the end keeps a trailing mark from being left open.
    text += docx::style_marks(previous, {});

    std::vector<Text> got;
    for (const InlineNode& node : parse(text)) {
      // std::get throws on a non-text node, which gtest reports as a failure.
      const Text& t = std::get<Text>(node.value);
      if (!got.empty() && got.back().style == t.style) {
        got.back().text += t.text;
      } else {
        got.push_back(t);
      }
    }
    EXPECT_EQ(got, runs) << text;
  }
}

}  // namespace
}  // namespace kestle::inline_marks
