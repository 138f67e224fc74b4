// The CSL processor on the built-in styles: items made from the source model, references and
// citations in each style, positions and disambiguation, and entries no processor may choke on.
#include "sources/csl.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "base/util.hpp"
#include "sources/citations.hpp"
#include "sources/import.hpp"

namespace kestle::csl {
namespace {

// Fails the test on any parse problem, reporting the first one, so a typo in test data cannot pass
// unnoticed.
sources::SourceLibrary library(std::string_view bib) {
  sources::ParseResult r = sources::parse_sources(bib);
  EXPECT_TRUE(r.problems.empty()) << (r.problems.empty() ? "" : r.problems.front());
  return r.entries;
}

// smith2019a and smith2019b share author and year, and smith2020 shares only the family name. They
// drive the disambiguation test, while the braced {DNA} and the particle "van" test title casing
// and name parts.
const char* const kBib = R"(
@article{knuth1984, author = {Donald E. Knuth}, title = {Literate Programming}, journaltitle = {The Computer Journal},
  volume = {27}, number = {2}, pages = {97--111}, date = {1984}, doi = {10.1093/comjnl/27.2.97}}
@book{beethoven1802, author = {Ludwig van Beethoven}, title = {Letters on {DNA} and music}, publisher = {Oxford University Press},
  location = {New York}, year = 1802}
@book{smith2019a, author = {Smith, Jane}, title = {First Book}, year = 2019, publisher = {P}}
@book{smith2019b, author = {Smith, Jane}, title = {Second Book}, year = 2019, publisher = {P}}
@book{smith2020, author = {Smith, Adam}, title = {Wealth}, year = 2020, publisher = {P}}
)";

// Brackets are left unescaped so the expected strings stay readable.
std::string markup(const sources::Runs& runs) { return sources::runs_to_markup(runs, false); }

// item_from_entry maps an article to "article-journal", journaltitle to container-title, number to
// issue and the date to issued. The page range "97--111" becomes "97-111".
TEST(CslItems, MapKindsParentsAndIdentifiers) {
  const sources::SourceLibrary lib = library(kBib);
  const Item a = item_from_entry("knuth1984", *lib.find("knuth1984"));
  EXPECT_EQ(a.type, "article-journal");
  EXPECT_EQ(a.vars.at("container-title"), "The Computer Journal");
  EXPECT_EQ(a.vars.at("volume"), "27");
  EXPECT_EQ(a.vars.at("issue"), "2");
  EXPECT_EQ(a.vars.at("page"), "97-111");
  EXPECT_EQ(a.vars.at("DOI"), "10.1093/comjnl/27.2.97");
  EXPECT_EQ(a.dates.at("issued"), (DateValue{1984}));
  const Item b = item_from_entry("beethoven1802", *lib.find("beethoven1802"));
  // The particle "van" is kept as a non-dropping particle, so it still leads the name in citations
  // ("van Beethoven").
  EXPECT_EQ(b.names.at("author").front().non_dropping_particle, "van");
  // A braced word in the title becomes a nocase span, so title casing cannot change it.
  EXPECT_EQ(item_to_json(b)["title"], "Letters on <span class=\"nocase\">DNA</span> and music");
  sources::SourceEntry approximate{.kind = "book", .date = sources::Date{1990, 0, 0, true}};
  // A date whose fourth field is true marks the issued date as circa.
  EXPECT_TRUE(item_from_entry("x", approximate).dates.at("issued").circa);
}

// One citation of knuth1984 at "p. 12" per style. apa keeps "p.", chicago-author-date drops it,
// and ieee turns the citation into a number.
TEST(CslRender, EachStyleGivesItsReferenceAndCitation) {
  const sources::SourceLibrary lib = library(kBib);
  struct Case {
    std::string style;
    std::string citation;
    std::string reference;
  };
  const Case cases[] = {
      {"apa", "(Knuth, 1984, p. 12)",
       "Knuth, D. E. (1984). Literate Programming. *The Computer Journal*, *27*(2), 97–111. "
       "https://doi.org/10.1093/comjnl/27.2.97"},
      {"chicago-author-date", "(Knuth 1984, 12)",
       "Knuth, Donald E. 1984. “Literate Programming.” *The Computer Journal* 27 (2): 97–111. "
       "https://doi.org/10.1093/comjnl/27.2.97."},
      // This style's notes are short notes beside a full bibliography.
      {"chicago-notes", "Knuth, “Literate Programming,” 12.",
       "Knuth, Donald E. “Literate Programming.” *The Computer Journal* 27, no. 2 (1984): 97–111. "
       "https://doi.org/10.1093/comjnl/27.2.97."},
      {"ieee", "[1, p. 12]",
       "[1] D. E. Knuth, “Literate Programming,” *The Computer Journal*, vol. 27, no. 2, pp. 97–111, 1984, doi: "
       "10.1093/comjnl/27.2.97."},
  };
  for (const Case& c : cases) {
    const inline_marks::InlineCitation cite{"knuth1984", "p. 12"};
    const sources::RenderedCitations r = sources::render_citations(lib, c.style, std::span(&cite, 1));
    ASSERT_EQ(r.citations.size(), 1u);
    ASSERT_TRUE(r.citations[0].has_value());
    EXPECT_EQ(markup(*r.citations[0]), c.citation) << c.style;
    // One cited entry must give exactly one bibliography entry.
    ASSERT_EQ(r.bibliography.size(), 1u) << c.style;
    EXPECT_EQ(markup(r.bibliography[0].second), c.reference) << c.style;
  }
}

// In chicago-notes the first note is full. An immediate repeat of the same source and locator
// shortens to "Knuth, 3.". beethoven1802, cited again after knuth1984, gets the short form with
// its title.
TEST(CslRender, NoteStylesShortenRepeatsAndNumberedStylesNumberByFirstCitation) {
  const sources::SourceLibrary lib = library(kBib);
  const std::vector<inline_marks::InlineCitation> cites = {
      {"beethoven1802", std::nullopt}, {"knuth1984", "p. 3"}, {"knuth1984", "p. 3"}, {"beethoven1802", "p. 9"}};
  const sources::RenderedCitations notes = sources::render_citations(lib, "chicago-notes", cites);
  EXPECT_TRUE(notes.note_style);
  // The title "Letters on DNA and music" comes out as "Music": title case is applied, but the
  // nocase "DNA" is untouched.
  EXPECT_EQ(markup(*notes.citations[0]), "van Beethoven, *Letters on DNA and Music*.");
  EXPECT_EQ(markup(*notes.citations[2]), "Knuth, 3.");
  EXPECT_EQ(markup(*notes.citations[3]), "van Beethoven, *Letters on DNA and Music*, 9.");
  const sources::RenderedCitations ieee = sources::render_citations(lib, "ieee", cites);
  // ieee numbers by first citation, so beethoven1802 is [1] and also heads the bibliography.
  EXPECT_EQ(markup(*ieee.citations[0]), "[1]");
  EXPECT_EQ(markup(*ieee.citations[1]), "[2, p. 3]");
  EXPECT_EQ(ieee.bibliography[0].first, "beethoven1802");
}

// The year letters do not follow citation order: smith2019b, cited first, still gets "b". The
// initials J. and A. appear because two Smiths share a family name.
TEST(CslRender, SameAuthorAndYearGetLettersAndSameFamilyNamesGetInitials) {
  const sources::SourceLibrary lib = library(kBib);
  const std::vector<inline_marks::InlineCitation> cites = {
      {"smith2019b", std::nullopt}, {"smith2019a", std::nullopt}, {"smith2020", std::nullopt}};
  const sources::RenderedCitations apa = sources::render_citations(lib, "apa", cites);
  EXPECT_EQ(markup(*apa.citations[0]), "(J. Smith, 2019b)");
  EXPECT_EQ(markup(*apa.citations[1]), "(J. Smith, 2019a)");
  EXPECT_EQ(markup(*apa.citations[2]), "(A. Smith, 2020)");
}

// Cases where an earlier version went wrong against the styles' intent: given names only as far as they
// tell people apart, the substitute dash that keeps its role label, punctuation that meets other
// punctuation, groups made only of terms, English-only title case, and short notes that read alike.
TEST(CslRender, StyleDetailsAcrossStyles) {
  const sources::SourceLibrary lib = library(R"(
@book{anne2011, author = {Smith, Anne}, title = {A Book without an Author}, year = 2011, publisher = {P}}
@book{adam2011, author = {Smith, Adam}, title = {Wealth}, year = 2011, publisher = {P}}
@book{jane2019, author = {Smith, Jane}, title = {Jane's Book}, year = 2019, publisher = {P}}
@article{dal2018, author = {d'Alembert, Jean}, title = {Which Comma?}, journaltitle = {Annals}, date = {2018-09-02}}
@dataset{data2017, author = {Dan Data}, title = {A Data Set}, year = {2017}, url = {https://data.example.org/set}}
@book{undated, author = {Nobody, Nora}, title = {Krieg und Frieden}, langid = {german}, publisher = {T}}
@article{hop1952, author = {Hopper, Grace}, title = {The Education of a Computer}, journaltitle = {J}, year = 1952}
@book{hop1952b, author = {Hopper, Grace}, title = {A Manual}, publisher = {R}, year = 1952}
@proceedings{hopconf, editor = {Hopper, Grace}, title = {Proceedings}, publisher = {ACM}, year = 2015}
)");
  // Every entry is cited once, then hop1952 once more with a line locator. The indices and the
  // numbers 5 and 7 in the cases rely on items() yielding entries in the order they were written.
  std::vector<inline_marks::InlineCitation> cites;
  for (const auto& [key, entry] : lib.items()) cites.push_back({key, std::nullopt});
  cites.push_back({"hop1952", "lines 4-6"});
  // Index of that final repeated citation.
  const std::size_t repeat = cites.size() - 1;
  struct Case {
    std::string style;
    std::size_t citation;  // the citation's index, or npos for the bibliography item of `key`
    std::string key, want;
  };
  // npos in the citation field selects a bibliography case.
  constexpr std::size_t bib = std::string::npos;
  const Case cases[] = {
      {"chicago-author-date", 0, "", "(Anne Smith 2011)"},
      {"chicago-author-date", 2, "", "(J. Smith 2019)"},
      {"apa", 0, "", "(A. Smith, 2011a)"},
      {"chicago-author-date", repeat, "", "(Hopper 1952b, ll. 4–6)"},
      {"modern-humanities-research-association", repeat, "", "Hopper, ‘The Education of a Computer’, ll. 4–6."},
      {"chicago-author-date", bib, "hopconf", "———, ed. 2015. *Proceedings*. ACM."},
      {"chicago-author-date", bib, "dal2018", "d’Alembert, Jean. 2018. “Which Comma?” *Annals*, September."},
      {"chicago-author-date", bib, "anne2011", "Smith, Anne. 2011. *A Book without an Author*. P."},
      {"chicago-author-date", bib, "undated", "Nobody, Nora. n.d. *Krieg und Frieden*. T."},
      {"apa", bib, "undated", "Nobody, N. (n.d.). *Krieg und Frieden*. T."},
      {"ieee", bib, "data2017", "[5] D. Data, “A Data Set.” 2017. [Online]. Available: https://data.example.org/set"},
      {"vancouver", bib, "hop1952", "7. Hopper G. The Education of a Computer. J. 1952;"},
  };
  for (const Case& c : cases) {
    const sources::RenderedCitations r = sources::render_citations(lib, c.style, cites);
    if (c.citation != bib) {
      ASSERT_TRUE(r.citations.at(c.citation).has_value());
      EXPECT_EQ(markup(*r.citations[c.citation]), c.want) << c.style << " " << c.citation;
      continue;
    }
    // Bibliography entries are found by key, so the cases do not depend on bibliography order.
    auto item =
        std::find_if(r.bibliography.begin(), r.bibliography.end(), [&](const auto& b) { return b.first == c.key; });
    ASSERT_NE(item, r.bibliography.end()) << c.key;
    EXPECT_EQ(markup(item->second), c.want) << c.style << " " << c.key;
  }
}

// Empty names, year zero, 2000 authors, an entry with no fields and a two-level parent chain. Each
// is cited with "§§ 4" in every built-in style, and each style must return one result per
// citation.
TEST(CslRender, NoEntryOfTheModelMakesItThrow) {
  sources::SourceEntry empty_names{.kind = "book"};
  empty_names.author = {sources::Person{""}, sources::Person{"", std::string("Given")}};
  sources::SourceEntry year_zero{.kind = "article", .date = sources::Date{0}};
  sources::SourceEntry many{.kind = "book", .title = sources::FormattableText{"Many"}};
  for (int i = 0; i < 2000; ++i) many.author.push_back(sources::Person{"Author" + std::to_string(i), "A."});
  sources::SourceEntry nothing{.kind = "misc"};
  sources::SourceEntry parents{.kind = "chapter"};
  parents.parent = {sources::SourceEntry{.kind = "book", .parent = {sources::SourceEntry{.kind = "book"}}}};
  sources::SourceLibrary lib;
  lib.insert("a", empty_names);
  lib.insert("b", year_zero);
  lib.insert("c", many);
  lib.insert("d", nothing);
  lib.insert("e", parents);
  std::vector<inline_marks::InlineCitation> cites;
  for (const auto& [k, e] : lib.items()) cites.push_back({k, std::string("§§ 4")});
  for (std::string_view style : style_ids()) {
    const sources::RenderedCitations r = sources::render_citations(lib, style, cites);
    EXPECT_EQ(r.citations.size(), cites.size()) << style;
  }
  const sources::RenderedCitations apa = sources::render_citations(lib, "apa", cites);
  // Entry "c" with 2000 authors collapses to "et al.", its missing date shows as "n.d." and "§§ 4"
  // becomes "sec. 4".
  EXPECT_EQ(markup(*apa.citations[2]), "(Author0 et al., n.d., sec. 4)");
}

// Every id in style_ids must resolve, and only chicago-notes and
// modern-humanities-research-association count as note styles. A style that is not built in, such
// as "nature", gives a null pointer.
TEST(CslStyles, EveryBuiltInStyleIsFoundAndOnlyTheNoteStylesAreNotes) {
  for (std::string_view id : style_ids()) {
    const Style* s = find_style(id);
    ASSERT_NE(s, nullptr) << id;
    EXPECT_EQ(is_note_style(*s), id == "chicago-notes" || id == "modern-humanities-research-association") << id;
  }
  EXPECT_EQ(find_style("nature"), nullptr);
}

}  // namespace
}  // namespace kestle::csl
