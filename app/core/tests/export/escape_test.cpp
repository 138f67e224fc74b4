// Plain text into LaTeX, Typst and quoted literals: every typed character stays visible.
#include <gtest/gtest.h>

#include <string>

#include "export/escape.hpp"

namespace kestle {
namespace {

enum class Lang { latex, typst };

struct Row {
  // The target language for the row; escaped() sends latex rows to latex::escape and all others to
  // typst::escape.
  Lang lang;
  // Whether the text is treated as starting a line. That decides whether a leading space or a
  // leading marker such as "- ", "1. " or "= " is escaped.
  bool line_start;
  // When true, "--" and "---" become en and em dashes. When false, every hyphen run stays as
  // separate hyphens.
  bool dashes;
  std::string text;
  std::string want;
};

// Both escapers take the same three arguments in the same order, so one table of rows can drive
// either language.
std::string escaped(const Row& r) {
  return r.lang == Lang::latex ? latex::escape(r.text, r.line_start, r.dashes)
                               : typst::escape(r.text, r.line_start, r.dashes);
}

TEST(Escape, TableOfCases) {
  const Lang L = Lang::latex, T = Lang::typst;
  // Rows with dashes set to false show the hyphens kept apart instead of turned into dashes. LaTeX
  // separates them with "{}" and Typst escapes each hyphen but the last. In LaTeX two spaces
  // become "~~", so a run of spaces keeps its width instead of collapsing to one.
  const Row rows[] = {
      {L, false, true, "", ""},
      {T, true, true, "", ""},
      {L, false, true, "a b", "a b"},
      {L, false, true, "a  b", "a~~b"},
      {L, true, true, " a", "~a"},
      {L, false, true, "50% & $5", "50\\% \\& \\$5"},
      {L, false, true, "x_1^2", "x\\_1\\textasciicircum{}2"},
      {L, false, true, "[note]", "{[}note]"},
      {L, false, true, "1990--1995", "1990\\textendash{}1995"},
      {L, false, true, "wait---no", "wait\\textemdash{}no"},
      {L, false, true, "a----b", "a-{}-{}-{}-b"},
      {L, false, false, "a--b", "a-{}-b"},
      {L, true, true, "--a", "-{}-a"},
      {L, false, true, ",,", ",{},"},
      {L, false, true, ",,,", ",{},{},"},
      {L, false, true, "<<", "\\textless{}\\textless{}"},
      {L, false, true, "a\tb", "a\\hspace*{2em}b"},
      {L, false, true, "\"'`|~\\{}#",
       "\\textquotedbl{}\\textquotesingle{}\\textasciigrave{}\\textbar{}"
       "\\textasciitilde{}\\textbackslash{}\\{\\}\\#"},
      {L, false, true, "]!*()+", "]!*()+"},
      {L, true, true, "é--", "é\\textendash{}"},  // the start is the first character, not its first byte
      {T, true, true, "1. One", "1\\. One"},
      {T, true, true, "12. May", "12\\. May"},
      {T, true, true, "- item", "\\- item"},
      {T, true, true, "= Title", "\\= Title"},
      {T, true, true, "+ x", "\\+ x"},
      {T, false, true, "a + b = c", "a + b = c"},
      {T, true, true, "// note", "\\// note"},
      {T, true, true, " x", "#\" \"x"},
      {T, false, true, "a  b", "a#\"  \"b"},
      {T, false, true, "a - b", "a - b"},
      {T, false, true, "a/b", "a/b"},
      {T, false, true, "a//b", "a\\//b"},
      {T, false, true, "a/*b", "a\\/\\*b"},
      {T, false, true, "...", "\\.\\.\\."},
      {T, false, true, "end.", "end."},
      {T, false, true, "#tag *x* _y_ <z>", "\\#tag \\*x\\* \\_y\\_ \\<z\\>"},
      {T, false, true, "@k $m [a] `c` ~t \\", "\\@k \\$m \\[a\\] \\`c\\` \\~t \\\\"},
      {T, false, true, "a--b", "a\u2013b"},
      {T, false, true, "a---b", "a\u2014b"},
      // Typst would read what is left of these hyphens as dashes: each one before a hyphen is escaped.
      {T, false, true, "a----b", "a\\-\\-\\--b"},
      {T, false, false, "a--b", "a\\--b"},
      {T, false, false, "a---b", "a\\-\\--b"},
      {T, true, true, "--", "\\--"},
      {T, true, true, "---", "\\-\u2013"},
      // A soft hyphen and a minus sign are what Typst makes of these.
      {T, false, true, "well-?", "well\\-?"},
      {T, false, true, "pages 3-5", "pages 3\\-5"},
      {T, false, true, "a----5", "a\\-\\-\\-\\-5"},
      {T, false, true, "x-y", "x-y"},
      {T, false, true, "50% & \"q\", 'r' (s)", "50% & \"q\", 'r' (s)"},
      {T, false, true, "a\tb", "a#h(2em)b"},
  };
  // The rows have no names, so the failure message prints the language, both flags and the input
  // so a broken row can be found.
  for (const Row& r : rows) {
    EXPECT_EQ(escaped(r), r.want) << (r.lang == L ? "LaTeX" : "Typst") << " start=" << r.line_start
                                  << " dashes=" << r.dashes << " text=" << r.text;
  }
}

// repeat_broken appends the count of copies to whatever out already holds. It puts "{}" only
// between copies, not before the first: with 3 hyphens after "x" that gives two separators.
TEST(Escape, RepeatBrokenSeparatesNeighbours) {
  std::string out = "x";
  latex::repeat_broken(out, '-', 3);
  EXPECT_EQ(out, "x-{}-{}-");
}

// escape_quoted backslash-escapes quotes and backslashes. escape_css_string turns '<', '>', '&'
// and newline into CSS hex escapes, each ended by a space, so "<" becomes "\3c " and a newline
// becomes "\a ". It backslash-escapes the double quote.
TEST(Escape, QuotedAndCssStrings) {
  EXPECT_EQ(html::escape_quoted(R"(Say "hi" \ there)"), R"(Say \"hi\" \\ there)");
  // A face name from an imported document must not end the style element.
  EXPECT_EQ(html::escape_css_string("</style><script>\"x\"&\n"), "\\3c /style\\3e \\3c script\\3e \\\"x\\\"\\26 \\a ");
  // A name made only of letters and spaces passes through unchanged, so ordinary face names stay
  // readable in the stylesheet.
  EXPECT_EQ(html::escape_css_string("Times New Roman"), "Times New Roman");
}

}  // namespace
}  // namespace kestle
