// Citations of a text: locators, flattening, the states an export makes, and each format's rewriting.
#include "sources/citations.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "base/util.hpp"
#include "sources/import.hpp"
#include "temp_folder.hpp"

namespace kestle::sources {
namespace {

SourceLibrary library() {
  return parse_sources(
             "@book{doe2019, author = {Doe, Jane}, title = {A Book}, year = 2019, publisher = {Penguin}}\n"
             "@article{roe2020, author = {Roe, Rob}, title = {An Article}, journaltitle = {Journal}, year = 2020,"
             " volume = 3, pages = {1--9}}")
      .entries;
}

// parse_locator matches the label prefix case-insensitively, with or without a space before the
// value ("ch.4", "P. 7"). A bare number is trimmed and labelled as a page. Text with no known
// prefix ("figure 2") is kept whole as a page value rather than being rejected.
TEST(Locators, PrefixesInOrderPluralsBeforeSingulars) {
  struct Case {
    std::string text, kind, value;
  };
  const Case cases[] = {
      {"pp. 3-5", "page", "3-5"},
      {"P. 7", "page", "7"},
      {"pages 3", "page", "3"},
      {"Chap. 2", "chapter", "2"},
      {"chapters 2-3", "chapter", "2-3"},
      {"ch.4", "chapter", "4"},
      {"§ 4", "section", "4"},
      {"§§ 4-6", "section", "4-6"},
      {"sections 1", "section", "1"},
      {"¶¶ 2", "paragraph", "2"},
      {"para. 9", "paragraph", "9"},
      {"lines 4", "line", "4"},
      {"l. 12", "line", "12"},
      {"volumes 1-2", "volume", "1-2"},
      {"Vol. 3", "volume", "3"},
      {" 33 ", "page", "33"},
      {"figure 2", "page", "figure 2"},
  };
  // Streaming c.text into each expectation names the input that failed, since every case shares
  // one loop.
  for (const Case& c : cases) {
    const csl::Locator l = parse_locator(c.text);
    EXPECT_EQ(l.label, c.kind) << c.text;
    EXPECT_EQ(l.value, c.value) << c.text;
  }
}

// flatten drops the empty run and merges neighbours whose flags match ("A " + "Title" → "A
// Title"). Inside a merged run it rewrites " : " to ": " only when a digit comes before it. So " :
// 5" at the start of its run and "a : 1" stay as written, while "1 : 2" becomes "1: 2".
TEST(Flattening, DropsEmptyRunsMergesEqualFlagsAndTidiesColonsBetweenDigits) {
  const csl::Rich rich = {{"", true},          {"A ", true},          {"Title", true},
                          {" 12 : 34", false}, {" : 5", false, true}, {"x 1 : 2", false, true},
                          {"a : 1", false}};
  // Runs carry three fields; in the Markup test the second renders as *…* and the third as **…**.
  const Runs runs = flatten(rich);
  EXPECT_EQ(
      runs,
      (Runs{
          {"A Title", true, false}, {" 12: 34", false, false}, {" : 5x 1: 2", false, true}, {"a : 1", false, false}}));
  EXPECT_EQ(runs_text(runs), "A Title 12: 34 : 5x 1: 2a : 1");
}

// prepare_citations gives nothing when the text has no citation or the library is empty. Otherwise
// it keeps one slot per citation in text order, notes included, and leaves an empty slot for each
// unknown key.
TEST(CitationState, NoneWithoutCitationsOrSourcesAndMissingKeysOnce) {
  EXPECT_FALSE(prepare_citations(library(), "apa", "No citations here.").has_value());
  EXPECT_FALSE(prepare_citations(SourceLibrary{}, "apa", "Cites @[doe2019].").has_value());
  // Four citations: nope, doe2019 with "p. 3", nope again inside a note, and other. "nope" appears
  // twice but is listed once in missing, in first-seen order.
  const std::optional<CitationState> s =
      prepare_citations(library(), std::nullopt, "@[nope] and @[doe2019|p. 3]\n^[@[nope|4]] @[other]");
  ASSERT_TRUE(s.has_value());
  // With no style given, the state uses chicago-author-date.
  EXPECT_EQ(s->style, "chicago-author-date");
  EXPECT_EQ(s->missing, (std::vector<std::string>{"nope", "other"}));
  ASSERT_EQ(s->citations.size(), 4u);
  EXPECT_FALSE(s->citations[0].has_value());
  EXPECT_EQ(runs_text(*s->citations[1]), "(Doe 2019, 3)");
  EXPECT_FALSE(s->citations[2].has_value());
  // An unknown style id falls back to the default style: same citation text and same bibliography
  // as the state built with no style.
  const std::optional<CitationState> unknown = prepare_citations(library(), "no-such-style", "@[doe2019]");
  EXPECT_EQ(runs_text(*unknown->citations[0]), "(Doe 2019)");
  EXPECT_EQ(unknown->bibliography, s->bibliography);
}

// runs_to_markup escapes * inside a run before wrapping it. Square brackets are escaped only when
// the second argument is true ("[1]" stays, "[x]" becomes "\[x\]"). An italic run followed by a
// bold run yields "***" where one closes and the next opens.
TEST(Markup, RunsBecomeEscapedInlineMarkupWithEmphasisClosed) {
  EXPECT_EQ(runs_to_markup({{"Doe, ", false}, {"A *Book* [1]", true}, {" 2", false, true}}, false),
            "Doe, *A \\*Book\\* [1]*** 2**");
  EXPECT_EQ(runs_to_markup({{"see [x]", true}}, true), "*see \\[x\\]*");
  // escape_rendered escapes @, [, ^ and backslash, but not ], so rendered text cannot read as a
  // new citation or note.
  EXPECT_EQ(escape_rendered("@[a] ^[b] \\"), "\\@\\[a\\] \\^\\[b\\] \\\\");
  struct Heading {
    std::string style, heading;
  };
  // Only mla gets "Works Cited". apa, ieee, vancouver and harvard-cite-them-right get
  // "References", and every other id, including unknown ones, gets "Bibliography".
  for (const Heading& h :
       {Heading{"mla", "Works Cited"}, Heading{"apa", "References"}, Heading{"ieee", "References"},
        Heading{"vancouver", "References"}, Heading{"harvard-cite-them-right", "References"},
        Heading{"chicago-author-date", "Bibliography"}, Heading{"chicago-notes", "Bibliography"},
        Heading{"modern-humanities-research-association", "Bibliography"}, Heading{"unknown", "Bibliography"}}) {
    EXPECT_EQ(bibliography_heading(h.style), h.heading);
  }
}

// cite_for_latex puts rendered text in place of each resolved citation and leaves unresolved ones
// as written. It then appends "# <heading>" and one line per bibliography entry. Under a note
// style a body citation becomes its own ^[…] note, while one already inside a note is rendered in
// place without a second wrapper.
TEST(Rewriting, LatexReplacesCitationsAndAppendsTheBibliography) {
  const std::string text = "Body @[doe2019|p. 12] and @[missing].\n^[A note @[roe2020].]";
  const std::optional<CitationState> apa = prepare_citations(library(), "apa", text);
  EXPECT_EQ(cite_for_latex(text, *apa),
            "Body (Doe, 2019, p. 12) and @[missing].\n^[A note (Roe, 2020).]\n# References\n"
            "Doe, J. (2019). *A Book*. Penguin.\nRoe, R. (2020). An Article. *Journal*, *3*, 1–9.");
  const std::optional<CitationState> notes = prepare_citations(library(), "chicago-notes", text);
  EXPECT_EQ(cite_for_latex(text, *notes),
            "Body ^[Doe, *A Book*, 12.] and @[missing].\n^[A note Roe, “An Article.”.]\n# Bibliography\n"
            "Doe, Jane. *A Book*. Penguin, 2019.\nRoe, Rob. “An Article.” *Journal* 3 (2020): 1–9.");
  // cite_in_text keeps the keys. Under a note style it wraps each body citation, missing ones
  // included, in ^[…] and leaves citations already inside a note alone.
  EXPECT_EQ(cite_in_text(text, *notes),
            "Body ^[@[doe2019|p. 12]] and ^[@[missing]].\n^[A note @[roe2020].]\n# Bibliography\n"
            "Doe, Jane. *A Book*. Penguin, 2019.\nRoe, Rob. “An Article.” *Journal* 3 (2020): 1–9.");
  // For an author-date style cite_in_text leaves the body untouched and only appends the
  // bibliography.
  EXPECT_EQ(cite_in_text(text, *apa).substr(0, text.size()), text);
}

TEST(Rewriting, ASpanThatIsNoCitationOfTheParserKeepsItsPlaceAndTheRestStayPaired) {
  // An unclosed opener, a citation inside a figure's text and nested brackets: the parser reads one
  // citation per line here, and so does the span scanner.
  const std::string figure = "![see @[roe2020](sha256:" + std::string(64, 'a') + ")";
  const std::string text = "@[doe2019 unclosed\n" + figure + " @[doe2019]\n@[roe2020|p. [4]]";
  const std::optional<CitationState> apa = prepare_citations(library(), "apa", text);
  // Only the citation after the figure and the one with a bracketed locator count; the unclosed
  // opener and the one inside the figure's text are not citations.
  ASSERT_EQ(apa->citations.size(), 2u);
  const std::string out = cite_for_latex(text, *apa);
  // Everything up to the appended "\n# " heading is compared, so the bibliography's content does
  // not matter here.
  EXPECT_EQ(out.substr(0, out.find("\n# ")), "@[doe2019 unclosed\n" + figure + " (Doe, 2019)\n(Roe, 2020, p. [4])");
}

// cite_for_typst rewrites only page locators. chicago-author-date drops the page prefix ("pages
// 3-5" → "3-5"). apa writes "pp." for a range with - or – and "p." for a single page, including a
// bare "7". Chapter locators, empty locators, unknown keys and escaped bars in a key pass through
// unchanged.
TEST(Rewriting, TypstLocatorsFollowWhetherTheStyleLabelsPages) {
  struct Case {
    std::string style, in, out;
  };
  const Case cases[] = {
      {"chicago-author-date", "@[doe2019|pages 3-5] @[doe2019|7] @[doe2019|chap. 2] @[x] @[d\\|e|p. 1,3]",
       "@[doe2019|3-5] @[doe2019|7] @[doe2019|chap. 2] @[x] @[d\\|e|1,3]"},
      {"apa", "@[doe2019|pages 3-5] @[doe2019|7] @[doe2019|chap. 2] @[doe2019|] @[doe2019|p. 4–6]",
       "@[doe2019|pp. 3-5] @[doe2019|p. 7] @[doe2019|chap. 2] @[doe2019|] @[doe2019|pp. 4–6]"},
  };
  for (const Case& c : cases) EXPECT_EQ(cite_for_typst(c.in, c.style), c.out) << c.style;
  // cite_with_labels keeps citations of known keys and replaces each unknown key by "(key)",
  // inside notes too.
  EXPECT_EQ(cite_with_labels("@[doe2019] @[gone_x] ^[@[gone]]", library()), "@[doe2019] (gone_x) ^[(gone)]");
}

TEST(ExportStep, WarningsInOrderAndOneTextPerFormat) {
  testing::TempFolder dir;
  const std::string text = "See @[doe2019|p. 2] and @[gone] and @[gone].";
  // With no sources file the text comes back unchanged, with a single warning.
  ExportCitations none = export_citations(dir.path(), "apa", text, "tex");
  EXPECT_EQ(none.text, text);
  EXPECT_EQ(none.warnings, (std::vector<std::string>{
                               "this text cites sources, and the project has none yet, so citations show their keys"}));
  // Malformed YAML makes reading the sources fail rather than look empty.
  util::write_file(dir / "sources.yml", "a: [");
  ExportCitations broken = export_citations(dir.path(), "apa", text, "pdf");
  // Two warnings are asserted: the read failure comes first, and its message ends with the
  // parser's own detail after "sources.yml: ".
  ASSERT_EQ(broken.warnings.size(), 2u);
  EXPECT_TRUE(broken.warnings[0].starts_with(
      "this project's sources could not be read, so citations show their keys: sources.yml: "));
  // Without readable sources every key is unknown to the typesetter.
  EXPECT_EQ(broken.text, "See (doe2019) and (gone) and (gone).");
  save(dir.path(), library());
  // No style is passed, so the bibliography follows the default author-date form.
  ExportCitations docx = export_citations(dir.path(), std::nullopt, text, "docx");
  // "gone" is cited twice but warned about once.
  EXPECT_EQ(
      docx.warnings,
      (std::vector<std::string>{"@[gone] is cited but is not in this project's sources, so it is shown as its key"}));
  // For docx the citations stay as keys and only the bibliography is appended.
  EXPECT_EQ(docx.text, text + "\n# Bibliography\nDoe, Jane. 2019. *A Book*. Penguin.");
  ASSERT_TRUE(docx.state.has_value());
  // A text without citations comes back unchanged, with no bibliography added.
  EXPECT_EQ(export_citations(dir.path(), "apa", "plain\ntext", "html").text, "plain\ntext");
}

// One cited text through each export format in three styles of different kinds (author-date,
// notes, numbered), against golden files (set KESTLE_UPDATE_GOLDEN=1 to write them again after a
// deliberate change).
TEST(Rewriting, EachFormatInThreeStylesMatchesItsGoldenText) {
  testing::TempFolder dir;
  save(dir.path(),
       parse_sources("@book{doe2019, author = {Doe, Jane}, title = {A Book}, year = 2019, publisher = {Penguin},"
                     " location = {London}}\n"
                     "@article{roe2020, author = {Roe, Rob and Poe, Pat}, title = {An {RNA} Article},"
                     " journaltitle = {Journal}, year = 2020, volume = 3, number = 2, pages = {1--9}}\n"
                     "@incollection{moe2001, author = {Moe, Max}, title = {A Chapter}, booktitle = {Essays},"
                     " editor = {Eve Editor}, publisher = {P}, year = 2001, pages = {5--9}}")
           .entries);
  const std::string figure = "![see @[roe2020](sha256:" + std::string(64, 'a') + " \"caption\")";
  const std::string text =
      "# Chapter One\n"
      "Body cites @[doe2019|p. 12] and again @[doe2019|pages 13-15], then @[roe2020].\n"
      "^[A note citing @[moe2001|chap. 2] and @[gone].] Then @[moe2001|7] and @[doe2019|§ 4].\n"
      "  - A listed *point* with @[roe2020|lines 4-6], " +
      figure +
      " and \\@[not] a citation.\n"
      "Last @[gone] and @[doe2019].";
  // Nine runs, three styles by three formats, each compared against its own
  // "<style>.<format>.txt".
  for (const std::string style : {"apa", "chicago-notes", "ieee"}) {
    for (const std::string format : {"tex", "docx", "pdf"}) {
      const ExportCitations out = export_citations(dir.path(), style, text, format);
      const std::filesystem::path golden =
          std::filesystem::path(KESTLE_TEST_DATA) / "sources" / "rewritten" / (style + "." + format + ".txt");
      // When the variable is set the golden file is first rewritten from the output, so the
      // comparison below passes by construction.
      if (std::getenv("KESTLE_UPDATE_GOLDEN")) {
        std::filesystem::create_directories(golden.parent_path());
        util::write_file(golden, out.text + "\n");
      }
      // The golden files end with a newline, so one is appended to the output before comparing.
      EXPECT_EQ(out.text + "\n", util::read_file(golden)) << golden.filename();
      EXPECT_EQ(out.warnings, (std::vector<std::string>{
                                  "@[gone] is cited but is not in this project's sources, so it is shown as its key"}));
    }
  }
}

// Lines made of the pieces that trouble a scanner: escapes, notes, figures, brackets and openers
// left unclosed.
TEST(CitationSpans, FindExactlyTheCitationsTheParserReadsInTheSameOrder) {
  // The pieces are joined at random so escapes, notes, figures and unclosed openers meet in every
  // order.
  const std::vector<std::string> pieces = {"@[a]",
                                           "@[b|p. 4]",
                                           "^[",
                                           "]",
                                           "[",
                                           "\\",
                                           "\\@[x]",
                                           "@[",
                                           "@[c",
                                           "![",
                                           "](sha256:" + std::string(64, 'b') + ")",
                                           " \"t\")",
                                           "word ",
                                           "*",
                                           "|",
                                           "@[d\\]e]",
                                           "^[@[n]]",
                                           "@",
                                           "^",
                                           "!"};
  // A fixed seed makes any failing line repeat on the next run.
  std::mt19937 rng(7);
  for (int round = 0; round < 3000; ++round) {
    std::string line;
    const int n = std::uniform_int_distribution<int>(1, 10)(rng);
    for (int i = 0; i < n; ++i) line += pieces[std::uniform_int_distribution<std::size_t>(0, pieces.size() - 1)(rng)];
    std::vector<inline_marks::InlineCitation> from_spans;
    // Each span is parsed alone and only its first Citation node is taken. A span that held two
    // citations, or none, would then break the equality below.
    for (const CitationSpan& span : find_citation_spans(line)) {
      for (const inline_marks::InlineNode& node : inline_marks::parse(line.substr(span.start, span.end - span.start))) {
        if (const auto* c = std::get_if<inline_marks::Citation>(&node.value)) {
          from_spans.push_back({c->key, c->locator});
          break;
        }
      }
    }
    // The spans must yield the same keys and locators, in the same order, as the parser finds in
    // the whole line.
    EXPECT_EQ(from_spans, inline_marks::citations_in(line)) << line;
    // Stops at the first failing line so one fault does not produce thousands of reports.
    if (HasFailure()) break;
  }
}

}  // namespace
}  // namespace kestle::sources
