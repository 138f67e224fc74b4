// Pasted CSL-JSON and Word bibliographies read into the source model.
#include "sources/import.hpp"

#include <gtest/gtest.h>

#include "base/util.hpp"
#include "temp_folder.hpp"

namespace kestle::sources {
namespace {

// Joins "key:kind " for each entry in the library's iteration order, so the expected strings below
// check both which keys exist and their order. For example, a library holding only zeta as a book
// gives "zeta:book ".
std::string keys(const SourceLibrary& lib) {
  std::string out;
  for (const auto& [k, e] : lib.items()) out += k + ":" + e.kind + " ";
  return out;
}

// The paste starts with a byte order mark and blank lines before the array, and both must be
// skipped. The expected key string is sorted, not in paste order. Duplicate "zeta" keeps the later
// record, "citation-key" serves as a key, a numeric id 42 becomes the key "42", "article-journal"
// maps to article, and a record with no type becomes misc.
TEST(CslJson, ReadsKeysTypesAndProblemsAsTheAuthorPastedThem) {
  const ParseResult r = parse_sources(
      "\xef\xbb\xbf\n\n  [{\"id\": \"zeta\", \"type\": \"book\", \"title\": \"Second\"},"
      " {\"id\": \"zeta\", \"type\": \"book\", \"title\": \"Later wins\"},"
      " {\"citation-key\": \"alpha\", \"type\": \"article-journal\"},"
      " {\"title\": \"no key\"},"
      " {\"id\": 42, \"type\": \"speech\"},"
      " {\"id\": \"plain\"},"
      " \"not an object\"]");
  EXPECT_EQ(keys(r.entries), "42:misc alpha:article plain:misc zeta:book ");
  EXPECT_EQ(r.entries.find("zeta")->title->value, "Later wins");
  // Records without an id are reported by their 1-based position: the fourth record has no key,
  // and the seventh is the bare string. The unsupported "speech" type is imported as misc, with a
  // problem naming its key.
  EXPECT_EQ(r.problems, (std::vector<std::string>{"CSL-JSON record 4 has no id, so nothing could cite it",
                                                  "42: a CSL “speech” is read as a general reference",
                                                  "CSL-JSON record 7 has no id, so nothing could cite it"}));
}

TEST(CslJson, DatesFollowTheirPartsAndABadOneEmptiesTheBatch) {
  struct Case {
    std::string issued;
    std::optional<Date> want;
  };
  // Traced cases: a string year "2020" followed by "spring" keeps only the year. A fourth part (9)
  // after the day is dropped. Empty date-parts falls back to "raw" "1999". Of two ranges, only the
  // first, [2020, 1], is kept. A numeric "raw" gives no date.
  const Case cases[] = {
      {R"({"date-parts": [[2020, 5, 7]]})", Date{2020, 5, 7}},
      {R"({"date-parts": [["2020", "spring"]]})", Date{2020}},
      {R"({"date-parts": [[33]]})", Date{33}},
      {R"({"date-parts": [["-44", 3, 15, 9]]})", Date{-44, 3, 15}},
      {R"({"date-parts": [], "raw": "1999"})", Date{1999}},
      {R"({"date-parts": [[2020, 1], [2021, 2]]})", Date{2020, 1}},
      {R"({"raw": 2020})", std::nullopt},
  };
  // For the no-date case the test accepts either outcome: the entry is dropped, or it is kept with
  // an empty date.
  for (const Case& c : cases) {
    const ParseResult r = parse_csl_json(R"([{"id": "a", "issued": )" + c.issued + "}]");
    if (c.want) {
      ASSERT_EQ(r.entries.size(), 1u) << c.issued;
      EXPECT_EQ(r.entries.find("a")->date, c.want) << c.issued;
    } else if (!r.entries.empty()) {
      EXPECT_FALSE(r.entries.find("a")->date.has_value()) << c.issued;
    }
  }
  // A month of 13 refuses the whole batch, so the valid "ok" record is dropped too. The single
  // problem names the key, the model field "date" and the rendered value.
  const ParseResult bad = parse_csl_json(R"([{"id": "ok"}, {"id": "b", "issued": {"date-parts": [[2020, 13]]}}])");
  EXPECT_TRUE(bad.entries.empty());
  EXPECT_EQ(bad.problems, (std::vector<std::string>{"CSL-JSON: b: “date” is not a date: “2020-13”"}));
  // A single object is accepted in place of an array. A URL without a scheme is reported under the
  // model's field name "url", not the CSL spelling.
  const ParseResult url = parse_csl_json(R"({"id": "w", "URL": "example.org"})");
  EXPECT_EQ(url.problems, (std::vector<std::string>{"CSL-JSON: w: “url” is not an absolute address: “example.org”"}));
  // Truncated JSON yields exactly one problem, prefixed like the other CSL-JSON messages.
  EXPECT_EQ(parse_csl_json("[1,").problems.size(), 1u);
  EXPECT_TRUE(parse_csl_json("[1,").problems[0].starts_with("CSL-JSON: "));
}

TEST(CslJson, ContainersBecomeParentsByKind) {
  // Records here are wrapped in an object under "items" rather than given as a bare array.
  const ParseResult r = parse_csl_json(R"({"items": [
      {"id": "art", "type": "article-journal", "container-title": "Nature", "volume": 12, "issue": "3",
       "publisher": "NPG", "publisher-place": "London", "container-author": [{"family": "Ed", "given": "A"}],
       "DOI": "10.1/x", "doi": "ignored", "page": "1-5",
       "author": [{"family": "Doe", "given": "Jane"}, {"literal": "Acme, Inc."}, {"given": "no family"}]},
      {"id": "bk", "type": "book", "container-title": "Series", "volume": "2", "issue": "9",
       "publisher-place": "Nowhere"}]})");
  ASSERT_TRUE(r.problems.empty()) << r.problems.front();
  // For an article-journal, container-title, volume, issue, publisher, place and container-author
  // all move onto a single "periodical" parent, and the entry's own volume stays empty.
  const SourceEntry& art = *r.entries.find("art");
  ASSERT_EQ(art.parent.size(), 1u);
  EXPECT_EQ(art.parent[0].kind, "periodical");
  EXPECT_EQ(art.parent[0].title->value, "Nature");
  EXPECT_EQ(art.parent[0].volume, "12");
  EXPECT_EQ(art.parent[0].issue, "3");
  EXPECT_EQ(art.parent[0].publisher, (Publisher{{"NPG"}, FormattableText{"London"}}));
  EXPECT_EQ(art.parent[0].author, (std::vector<Person>{{"Ed", "A"}}));
  EXPECT_FALSE(art.volume.has_value());
  // The upper-case "DOI" is read and the lower-case "doi" is ignored, so exactly one serial number
  // results.
  EXPECT_EQ(art.serial_number, (std::vector<SerialNumber>{{"doi", "10.1/x"}}));
  // A literal name is kept whole, and an author with only a given name is dropped.
  EXPECT_EQ(art.author, (std::vector<Person>{{"Doe", "Jane"}, {"Acme, Inc."}}));
  // For a book, volume stays on the entry and issue is dropped. A place without a publisher gives
  // no publisher. The container becomes a bare misc parent carrying only its title.
  const SourceEntry& bk = *r.entries.find("bk");
  EXPECT_EQ(bk.volume, "2");
  EXPECT_FALSE(bk.issue.has_value());
  EXPECT_FALSE(bk.publisher.has_value());
  ASSERT_EQ(bk.parent.size(), 1u);
  EXPECT_EQ(bk.parent[0], (SourceEntry{.kind = "misc", .title = FormattableText{"Series"}}));
}

TEST(CslJson, NamesReadFromLiteralOrFamily) {
  using nlohmann::json;
  // "literal" wins over "family". Family and given join as "Doe, J". A non-string given is
  // ignored. A missing family or a non-object gives no name.
  EXPECT_EQ(csl_name(json{{"literal", "WHO"}, {"family", "x"}}), "WHO");
  EXPECT_EQ(csl_name(json{{"family", "Doe"}, {"given", "J"}}), "Doe, J");
  EXPECT_EQ(csl_name(json{{"family", "Doe"}, {"given", 3}}), "Doe");
  EXPECT_EQ(csl_name(json{{"given", "J"}}), std::nullopt);
  EXPECT_EQ(csl_name(json("Doe")), std::nullopt);
}

TEST(PastedText, BlankTextAndBibTeXErrorsImportNothing) {
  // Blank text gives neither entries nor problems.
  EXPECT_TRUE(parse_sources("").entries.empty());
  EXPECT_TRUE(parse_sources(" \n\t").problems.empty());
  // The unterminated second entry discards the valid first one too. The single problem names the
  // line and the last field read.
  const ParseResult r = parse_sources("@book{a, title = {A}}\n@book{b, title = {B}");
  EXPECT_TRUE(r.entries.empty());
  EXPECT_EQ(r.problems, (std::vector<std::string>{"BibTeX: line 2: expected “,” or “}” after the field title"}));
}

// ---- Word ----

std::string word_source(const std::string& inner) { return "<b:Source>" + inner + "</b:Source>"; }

TEST(WordSources, ReadFieldsNamesAndParentsByType) {
  // One level of entity is decoded, so "&amp;lt;" becomes "&lt;", and surrounding spaces are
  // trimmed. An empty element gives "", while an unclosed one gives no value.
  EXPECT_EQ(word_field("<b:Title> A &amp;lt; B </b:Title>", "Title"), "A &lt; B");
  EXPECT_EQ(word_field("<b:Title></b:Title>", "Title"), "");
  EXPECT_EQ(word_field("<b:Title>open", "Title"), std::nullopt);
  // The named role is found inside the Author wrapper, and each person is written as "Last,
  // First". An empty First leaves just "Roe", and a person with no Last is skipped.
  EXPECT_EQ(word_names("<b:Author><b:Editor><b:NameList><b:Person><b:Last>Doe</b:Last><b:First>Jane</b:First>"
                       "</b:Person><b:Person><b:Last>Roe</b:Last><b:First></b:First></b:Person>"
                       "<b:Person><b:First>Nobody</b:First></b:Person></b:NameList></b:Editor></b:Author>",
                       "Editor"),
            (std::vector<std::string>{"Doe, Jane", "Roe"}));

  // A library saved beforehand with the key "kept" checks that merging never overwrites an
  // existing entry.
  testing::TempFolder dir;
  SourceLibrary mine;
  mine.insert("kept", SourceEntry{.kind = "book", .title = FormattableText{"Mine"}});
  save(dir.path(), mine);
  const std::string bibliography =
      "<?xml version=\"1.0\"?><b:Sources>" +
      word_source(
          "<b:Tag>sec</b:Tag><b:SourceType>BookSection</b:SourceType><b:Title>Tom &amp; Jerry</b:Title>"
          "<b:BookTitle>Collected Essays</b:BookTitle><b:Volume>2</b:Volume><b:Issue>7</b:Issue>"
          "<b:Publisher>Penguin</b:Publisher><b:City>London</b:City><b:Year>2019</b:Year>"
          "<b:Author><b:Author><b:NameList><b:Person><b:Last>Doe</b:Last></b:Person></b:NameList>"
          "</b:Author></b:Author>") +
      word_source(
          "<b:Tag>jour</b:Tag><b:SourceType>JournalArticle</b:SourceType><b:JournalName>J</b:JournalName>"
          "<b:Issue>4</b:Issue><b:DOI>10.1/y</b:DOI><b:StandardNumber>123</b:StandardNumber>") +
      word_source(
          "<b:Tag>bk</b:Tag><b:SourceType>Book</b:SourceType><b:Issue>4</b:Issue><b:Volume>3</b:Volume>"
          "<b:City>Nowhere</b:City>") +
      word_source("<b:Tag>kept</b:Tag><b:SourceType>Film</b:SourceType><b:Title>Theirs</b:Title>") +
      word_source("<b:Tag>dup</b:Tag><b:Title>First</b:Title>") +
      word_source("<b:Tag>dup</b:Tag><b:SourceType>Unknown</b:SourceType><b:Title>Second</b:Title>") +
      word_source("<b:Title>No tag</b:Title>") + "</b:Sources>";
  // The merge reads the saved library, adds the Word sources and writes it back. BookSection
  // becomes chapter with a book parent carrying BookTitle, Volume, Issue, Publisher and City.
  // JournalArticle becomes article, with its Issue moved to the periodical parent. Book drops
  // Issue, and City without Publisher gives no publisher.
  merge_word_sources(dir.path(), bibliography);
  const SourceLibrary lib = load(dir.path());
  // The existing "kept" stays first and keeps its own book kind and title. New keys follow in
  // sorted order. The later "dup", of unknown type, wins as misc. The untagged source is skipped.
  EXPECT_EQ(keys(lib), "kept:book bk:book dup:misc jour:article sec:chapter ");
  EXPECT_EQ(lib.find("kept")->title->value, "Mine");
  EXPECT_EQ(lib.find("dup")->title->value, "Second");
  const SourceEntry& sec = *lib.find("sec");
  EXPECT_EQ(sec.title->value, "Tom & Jerry");
  EXPECT_EQ(sec.date, (Date{2019}));
  EXPECT_EQ(sec.author, (std::vector<Person>{{"Doe"}}));
  ASSERT_EQ(sec.parent.size(), 1u);
  EXPECT_EQ(sec.parent[0], (SourceEntry{.kind = "book",
                                        .title = FormattableText{"Collected Essays"},
                                        .publisher = Publisher{{"Penguin"}, FormattableText{"London"}},
                                        .issue = "7",
                                        .volume = "2"}));
  EXPECT_EQ(lib.find("jour")->parent[0].issue, "4");
  // DOI and StandardNumber become "doi" and "isbn" serial numbers, in that order.
  EXPECT_EQ(lib.find("jour")->serial_number, (std::vector<SerialNumber>{{"doi", "10.1/y"}, {"isbn", "123"}}));
  EXPECT_FALSE(lib.find("bk")->issue.has_value());
  EXPECT_EQ(lib.find("bk")->volume, "3");
  EXPECT_FALSE(lib.find("bk")->publisher.has_value());
}

TEST(WordSources, OneRefusedValueCarriesNothingAndKnownTagsWriteNothing) {
  testing::TempFolder dir;
  // The year "n.d." is refused, so nothing is written, not even the valid source "a".
  merge_word_sources(dir.path(),
                     word_source("<b:Tag>a</b:Tag>") + word_source("<b:Tag>b</b:Tag><b:Year>n.d.</b:Year>"));
  EXPECT_FALSE(util::path_exists(dir / "sources.yml"));
  // A bibliography with no sources creates no file.
  merge_word_sources(dir.path(), "<b:Sources></b:Sources>");
  EXPECT_FALSE(util::path_exists(dir / "sources.yml"));
  merge_word_sources(dir.path(), word_source("<b:Tag>a</b:Tag>"));
  const std::string before = util::read_file(dir / "sources.yml");
  // A tag already in the library is not replaced, so re-merging "a" with a new title leaves the
  // file byte-for-byte unchanged.
  merge_word_sources(dir.path(), word_source("<b:Tag>a</b:Tag><b:Title>changed</b:Title>"));
  EXPECT_EQ(util::read_file(dir / "sources.yml"), before);
  // An unreadable library is left as it is.
  util::write_file(dir / "sources.yml", "a: [");
  // The call returns without throwing even though the library cannot be parsed.
  merge_word_sources(dir.path(), word_source("<b:Tag>new</b:Tag>"));
  EXPECT_EQ(util::read_file(dir / "sources.yml"), "a: [");
}

}  // namespace
}  // namespace kestle::sources
