// The source commands driven as the page drives them, on a fresh project folder.
#include <gmock/gmock.h>

#include <cstdlib>

#include "api_scenario.hpp"
#include "base/util.hpp"

namespace kestle::testing {
namespace {

using nlohmann::json;

// Each test gets a fresh, empty project folder named "novel" inside the scenario's temp directory.
class SourcesScenario : public Scenario {
 protected:
  std::string project() const { return (temp() / "novel").native(); }
  void SetUp() override {
    Scenario::SetUp();
    std::filesystem::create_directories(project());
  }
  json import(const std::string& text) {
    // The reply comes back through ok, the scenario helper used here for commands expected to
    // succeed.
    return ok({{"cmd", "importsources"}, {"project", project()}, {"text", text}});
  }
  std::string file() const { return util::read_file(std::filesystem::path(project()) / "sources.yml"); }
  // Top-level keys in sources.yml are the lines that do not start with a space. Each is cut at its
  // first colon, so a quoted key would keep its quotes.
  std::string keys_in_file() const {
    std::string out;
    const std::string text = file();
    util::Lines lines{text};
    while (auto line = util::next_line(lines)) {
      if (!line->empty() && line->front() != ' ') out += std::string(line->substr(0, line->find(':'))) + " ";
    }
    return out;
  }
};

TEST_F(SourcesScenario, ImportsABibLaTeXLibraryAndCslJsonThenReplacesOnReimport) {
  const std::string bib = util::read_file(std::string(KESTLE_TEST_DATA) + "/sources/library.bib");
  const json first = import(bib);
  // The fixture yields 40 entries with no problems, and the reply has exactly the fields added,
  // problems and updated.
  EXPECT_EQ(first["added"].size(), 40u);
  EXPECT_EQ(first["added"][0], "knuth1984");
  EXPECT_EQ(first["updated"], json::array());
  EXPECT_EQ(first["problems"], json::array());
  EXPECT_EQ(keys_of(first), "added problems updated ");

  // An existing key from another format goes under "updated", not "added". The replaced knuth1984
  // is written at the end, followed by the new zz.
  const json csl =
      import(R"([{"id": "zz", "type": "book", "title": "Z"}, {"id": "knuth1984", "type": "article-journal"}])");
  EXPECT_EQ(csl, json::parse(R"({"added": ["zz"], "problems": [], "updated": ["knuth1984"]})"));
  EXPECT_THAT(keys_in_file(), ::testing::StartsWith("beethoven1802 "));
  EXPECT_THAT(keys_in_file(), ::testing::EndsWith("knuth1984 zz "));

  // Re-importing the same BibLaTeX reports all 40 as updated. zz, absent from that file, stays
  // first in the file.
  const json again = import(bib);
  EXPECT_EQ(again["updated"].size(), 40u);
  EXPECT_EQ(again["added"], json::array());
  EXPECT_THAT(keys_in_file(), ::testing::StartsWith("zz knuth1984 beethoven1802 "));
}

TEST_F(SourcesScenario, HostileOrBrokenTextImportsNothingAndWritesNothing) {
  std::string bomb = "@string{a = \"xxxxxxxxxxxxxxxx\"}\n";
  for (char c = 'b'; c <= 'z'; ++c)
    bomb += std::string("@string{") + c + " = " + char(c - 1) + " # " + char(c - 1) + "}\n";
  bomb += "@book{k, title = z}\n";
  // The title's own brace plus 100 more gives 101 levels, past the limit of 64. The 101 closing
  // braces and the final one keep the text balanced.
  std::string deep = "@book{k, title = {" + std::string(100, '{') + std::string(101, '}') + "}";
  struct Case {
    std::string text;
    json problems;
  };
  const Case cases[] = {
      {"@book{a, crossref = {b}}\n@book{b, crossref = {a}}",
       {"BibTeX: line 2: crossref goes round in a circle: a → b → a"}},
      {bomb, {"BibTeX: line 18: a value grows past 1 MiB"}},
      {deep, {"BibTeX: line 1: braces nested deeper than 64"}},
      {"", json::array()},
      {"  \n ", json::array()},
      {"[{\"title\": \"no id\"}]", {"CSL-JSON record 1 has no id, so nothing could cite it"}},
  };
  // For every case, nothing is added and no library file is created.
  for (const Case& c : cases) {
    const json reply = import(c.text);
    EXPECT_EQ(reply["added"], json::array());
    EXPECT_EQ(reply["problems"], c.problems) << c.text.substr(0, 60);
    EXPECT_FALSE(util::path_exists(std::filesystem::path(project()) / "sources.yml"));
  }
}

TEST_F(SourcesScenario, RemovingTwiceAnswersTrueThenFalse) {
  import("@book{a, title = {A}}\n@book{b, title = {B}}\n@book{c, title = {C}}");
  const json remove = {{"cmd", "removesource"}, {"project", project()}, {"key", "b"}};
  EXPECT_EQ(ok(remove), json::parse(R"({"removed": true})"));
  // The same removal answers true, then false once the key is gone. Only a and c remain in the
  // file.
  EXPECT_EQ(ok(remove), json::parse(R"({"removed": false})"));
  EXPECT_EQ(keys_in_file(), "a c ");
}

TEST_F(SourcesScenario, UnreadableLibraryOrMissingFolderFailsWithItsMessage) {
  // With a broken library, both import and remove refuse with the parse message.
  util::write_file(std::filesystem::path(project()) / "sources.yml", "a:\n  type: book\n  colour: red\n");
  const std::string want = "sources.yml: unknown field “colour” at line 3, column 3";
  expect_refusals({
      {{{"cmd", "importsources"}, {"project", project()}, {"text", "@book{x, title = {X}}"}}, want},
      {{{"cmd", "removesource"}, {"project", project()}, {"key", "a"}}, want},
  });
  // For a missing folder, removal answers false and blank text adds nothing. Real text fails with
  // the system's not-found message.
  const std::string missing = (temp() / "nowhere").native();
  EXPECT_EQ(ok({{"cmd", "removesource"}, {"project", missing}, {"key", "a"}}), json::parse(R"({"removed": false})"));
  EXPECT_EQ(ok({{"cmd", "importsources"}, {"project", missing}, {"text", "  "}})["added"], json::array());
  EXPECT_EQ(fails({{"cmd", "importsources"}, {"project", missing}, {"text", "@book{x, title = {X}}"}}),
            "No such file or directory (os error 2)");
}

TEST_F(SourcesScenario, ListsSourcesSortedWithTitlesYearsAndOneReferenceEach) {
  // An empty project and a missing folder both list as an empty array.
  EXPECT_EQ(ok({{"cmd", "sources"}, {"project", project()}}), json::array());
  EXPECT_EQ(ok({{"cmd", "sources"}, {"project", (temp() / "nowhere").native()}}), json::array());
  import(
      "@article{art, author = {Doe, Jane}, title = {An {RNA} Article}, journaltitle = {Nature}, volume = 12,"
      " number = 3, pages = {12--34}, year = 2020}\n"
      "@book{bk, author = {Doe, Jane}, title = {A Book}, publisher = {Penguin}, location = {London}, year = 2018}\n"
      "@incollection{ch, author = {Roe, Rob}, title = {A Chapter}, booktitle = {Essays}, editor = {Eve Editor},"
      " publisher = {P}, year = 2001, pages = {5--9}}\n"
      "@online{web, title = {A Page on the Web}, url = {https://example.org}, urldate = {2021-02-03}}\n"
      "@thesis{th, author = {Smith, Sam}, title = {A Thesis}, institution = {MIT}, type = {PhD thesis}, year = 1999}\n"
      "@report{rep, author = {smith, al}, title = {A Report}, institution = {NASA}, year = 2005}\n"
      "@misc{misc, title = {Untitled Work with $x^2$}}");
  const json list = ok({{"cmd", "sources"}, {"project", project()}});
  std::string rows;
  for (const json& row : list) {
    EXPECT_EQ(keys_of(row), "authors key kind reference title year ");
    rows += row["key"].get<std::string>() + " | " + row["kind"].get<std::string>() + " | " +
            row["title"].get<std::string>() + " | " + row["authors"].get<std::string>() + " | " +
            (row["year"].is_null() ? "null" : std::to_string(row["year"].get<int>())) + " | " +
            row["reference"].get<std::string>() + "\n";
  }
  // Entries without authors come first. The rest are ordered by author family name, then year,
  // with lower-case "smith" after "Smith". Brace protection is stripped from titles ("{RNA}"
  // becomes "RNA"). incollection maps to anthos, and online to web. The authors column holds
  // family names only, and year is null when none is given.
  EXPECT_EQ(
      rows,
      "misc | misc | Untitled Work with $x^2$ |  | null | “Untitled Work with $x^2$.” n.d.\n"
      "web | web | A Page on the Web |  | null | “A Page on the Web.” n.d. Accessed February 3, 2021. "
      "https://example.org.\n"
      "bk | book | A Book | Doe | 2018 | Doe, Jane. 2018. A Book. London: Penguin.\n"
      "art | article | An RNA Article | Doe | 2020 | Doe, Jane. 2020. “An RNA Article.” Nature 12 (3): 12–34.\n"
      "ch | anthos | A Chapter | Roe | 2001 | Roe, Rob. 2001. “A Chapter.” In Essays, edited by Eve Editor, 5–9. P.\n"
      "th | thesis | A Thesis | Smith | 1999 | Smith, Sam. 1999. “A Thesis.” PhD thesis, MIT.\n"
      "rep | report | A Report | smith | 2005 | smith, al. 2005. “A Report.” NASA.\n");
  // A broken library makes the listing fail with a message prefixed by the file name.
  util::write_file(std::filesystem::path(project()) / "sources.yml", "x: [");
  EXPECT_THAT(fails({{"cmd", "sources"}, {"project", project()}}), ::testing::StartsWith("sources.yml: "));
}

// Every kind of the source model listed with its one-line reference, against a golden file (set
// KESTLE_UPDATE_GOLDEN=1 to write it again after a deliberate change).
TEST_F(SourcesScenario, EveryKindListsWithItsReference) {
  const std::filesystem::path data = std::filesystem::path(KESTLE_TEST_DATA) / "sources";
  std::filesystem::copy_file(data / "every-kind.yml", std::filesystem::path(project()) / "sources.yml");
  std::string rows;
  for (const json& row : ok({{"cmd", "sources"}, {"project", project()}})) {
    rows += row["key"].get<std::string>() + " | " + row["kind"].get<std::string>() + " | " +
            row["title"].get<std::string>() + " | " + row["authors"].get<std::string>() + " | " +
            (row["year"].is_null() ? "null" : std::to_string(row["year"].get<int>())) + " | " +
            row["reference"].get<std::string>() + "\n";
  }
  const std::filesystem::path golden = data / "every-kind.sources.txt";
  // With the variable set, the golden file is rewritten before the comparison, so that run cannot
  // fail on content.
  if (std::getenv("KESTLE_UPDATE_GOLDEN")) util::write_file(golden, rows);
  EXPECT_EQ(rows, util::read_file(golden));
}

TEST_F(SourcesScenario, CitationStylesAnswerTheEightStylesWithOneDefault) {
  // Compared as dumped text, so both the order of the eight styles and the order of keys within
  // each one are checked. Only the first style is the default.
  EXPECT_EQ(util::json::dump(ok({{"cmd", "citationstyles"}})),
            R"j([{"default":true,"id":"chicago-author-date","name":"Chicago (author–date)"},)j"
            R"j({"default":false,"id":"chicago-notes","name":"Chicago (notes and bibliography)"},)j"
            R"j({"default":false,"id":"apa","name":"APA"},{"default":false,"id":"mla","name":"MLA"},)j"
            R"j({"default":false,"id":"harvard-cite-them-right","name":"Harvard"},)j"
            R"j({"default":false,"id":"modern-humanities-research-association","name":"MHRA (notes)"},)j"
            R"j({"default":false,"id":"ieee","name":"IEEE (numbered)"},)j"
            R"j({"default":false,"id":"vancouver","name":"Vancouver (numbered)"}])j");
}

}  // namespace
}  // namespace kestle::testing
