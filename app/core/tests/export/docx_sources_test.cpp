// The bibliography item of a DOCX export: the cited sources in Word's own schema.
#include "export/docx_sources.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "sources/sources.hpp"

namespace kestle::docx_out {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;
using ::testing::Not;

// Returns "none" when no bibliography is made; otherwise it keeps everything from the first Source
// element up to the closing Sources tag, dropping the declaration and the root.
std::string source(const json& library, std::string_view text) {
  const std::optional<std::string> xml = library_sources_xml(text, library);
  if (!xml) return "none";
  const std::size_t at = xml->find("<b:Source>");
  return xml->substr(at, xml->rfind("</b:Sources>") - at);
}

TEST(DocxBibliography, CitedKeysInOrderOfFirstCitation) {
  const json library = {{"oster", {{"type", "book"}, {"title", "Harbours"}}},
                        {"brandel", {{"type", "book"}, {"title", "Tides & Times"}}}};
  const std::optional<std::string> xml =
      library_sources_xml("@[brandel] @[oster|4]\n^[@[brandel|5]] @[nobody]", library);
  ASSERT_TRUE(xml);
  EXPECT_THAT(*xml, testing::StartsWith(
                        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><b:Sources SelectedStyle=\"\" "
                        "xmlns:b=\"http://schemas.openxmlformats.org/officeDocument/2006/bibliography\" "
                        "xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/bibliography\"><b:Source>"
                        "<b:Tag>brandel</b:Tag><b:SourceType>Book</b:SourceType><b:Title>Tides &amp; Times</b:Title>"
                        "</b:Source><b:Source><b:Tag>oster</b:Tag>"));
  // No part is made when no cited key is in the library, when there are no citations, or when the
  // library is an array instead of an object.
  EXPECT_EQ(library_sources_xml("@[nobody]", library), std::nullopt);
  EXPECT_EQ(library_sources_xml("no citations", library), std::nullopt);
  EXPECT_EQ(library_sources_xml("@[oster]", json::array()), std::nullopt);
}

TEST(DocxBibliography, EntriesAndTheirParents) {
  const struct {
    const char* what;
    json entry;
    std::string want;
  } rows[] = {
      {"an article in a newspaper",
       {{"type", "article"},
        {"title", "Low water"},
        {"volume", 9},
        {"parent", {{"type", "newspaper"}, {"title", "The Post"}, {"volume", 3}, {"issue", "12"}}}},
       "<b:SourceType>ArticleInAPeriodical</b:SourceType><b:Title>Low water</b:Title><b:PeriodicalTitle>The Post"
       "</b:PeriodicalTitle><b:Volume>3</b:Volume><b:Issue>12</b:Issue><b:Volume>9</b:Volume></b:Source>"},
      {"a chapter whose book has the publisher",
       {{"type", "chapter"},
        {"title", "Ebb"},
        {"parent",
         json::array(
             {{{"type", "book"}, {"title", "Seas"}, {"publisher", {{"name", "Gull"}, {"location", "Hull"}}}}})}},
       "<b:SourceType>BookSection</b:SourceType><b:Title>Ebb</b:Title><b:Publisher>Gull</b:Publisher><b:City>Hull"
       "</b:City><b:BookTitle>Seas</b:BookTitle></b:Source>"},
      {"an article in proceedings",
       {{"type", "article"}, {"parent", {{"type", "proceedings"}, {"title", "Conf"}}}},
       "<b:SourceType>ConferenceProceedings</b:SourceType><b:ConferenceName>Conf</b:ConferenceName></b:Source>"},
      {"an article without a parent",
       {{"type", "article"}, {"parent", json::array()}},
       "<b:SourceType>JournalArticle</b:SourceType></b:Source>"},
      {"names split at the first comma",
       {{"author", json::array({"Brandel, Ivo", "Oster", 7, "Van Hale, Zere, J."})}, {"editor", "Ed, A"}},
       "<b:SourceType>Misc</b:SourceType><b:Author><b:Author><b:NameList><b:Person><b:Last>Brandel</b:Last><b:First>"
       "Ivo</b:First></b:Person><b:Person><b:Last>Oster</b:Last></b:Person><b:Person><b:Last>Van Hale</b:Last>"
       "<b:First>Zere, J.</b:First></b:Person></b:NameList></b:Author><b:Editor><b:NameList><b:Person><b:Last>Ed"
       "</b:Last><b:First>A</b:First></b:Person></b:NameList></b:Editor></b:Author></b:Source>"},
      {"years, addresses and numbers",
       {{"type", "web"},
        {"date", "2019-05-01"},
        {"url", {{"value", "https://x.org/?a=1&b"}, {"date", "2020"}}},
        {"page-range", "4-9"},
        {"edition", 2},
        {"serial-number", {{"doi", "10.1/x"}, {"isbn", "978"}}}},
       "<b:SourceType>InternetSite</b:SourceType><b:Year>2019</b:Year><b:Pages>4-9</b:Pages><b:Edition>2</b:Edition>"
       "<b:URL>https://x.org/?a=1&amp;b</b:URL><b:DOI>10.1/x</b:DOI><b:StandardNumber>978</b:StandardNumber></"
       "b:Source>"},
      {"a short date and a serial number without doi or isbn",
       {{"type", "thesis"}, {"date", "19"}, {"serial-number", {{"issn", "1"}}}},
       "<b:SourceType>Report</b:SourceType></b:Source>"},
      {"a year of a character split at its fourth byte",
       {{"type", "case"}, {"date", "199\u00e9"}},
       "<b:SourceType>Case</b:SourceType></b:Source>"},
      {"control characters are dropped",
       {{"type", "video"},
        {"title",
         "a\x01"
         "b\x0b"}},
       "<b:SourceType>Film</b:SourceType><b:Title>ab</b:Title></b:Source>"},
      {"an entry that is not an object", "text", "<b:SourceType>Misc</b:SourceType></b:Source>"},
  };
  for (const auto& r : rows) {
    // Each entry is stored under key k and cited once, so only its Source element is compared.
    const std::string xml = source({{"k", r.entry}}, "@[k]");
    EXPECT_EQ(xml, "<b:Source><b:Tag>k</b:Tag>" + r.want) << r.what;
  }
  // A key starting with a digit is tagged with the same k- prefix as in the citation tags.
  EXPECT_THAT(source({{"2020brandel", json::object()}}, "@[2020brandel]"), HasSubstr("<b:Tag>k-2020brandel</b:Tag>"));
}

TEST(DocxBibliography, TheLibraryAsTheSourcesFileWritesIt) {
  sources::SourceLibrary library;
  sources::SourceEntry e;
  e.kind = "article";
  e.title = sources::FormattableText{"Low water", std::nullopt};
  e.author = {sources::parse_person("Brandel, Ivo")};
  e.date = sources::Date{2019, 5, 0};
  e.volume = "12";
  sources::SourceEntry p;
  p.kind = "periodical";
  p.title = sources::FormattableText{"Sea Notes", std::nullopt};
  e.parent = {p};
  library.insert("brandel", e);
  // Converts the library into the JSON this writer reads; the volume held as the text "12" comes
  // out as the number 12.
  const json v = library_value(library);
  EXPECT_EQ(v["brandel"]["volume"], 12);
  EXPECT_EQ(
      source(v, "@[brandel]"),
      "<b:Source><b:Tag>brandel</b:Tag><b:SourceType>JournalArticle</b:SourceType><b:Author><b:Author><b:NameList>"
      "<b:Person><b:Last>Brandel</b:Last><b:First>Ivo</b:First></b:Person></b:NameList></b:Author></b:Author>"
      "<b:Title>Low water</b:Title><b:Year>2019</b:Year><b:JournalName>Sea Notes</b:JournalName><b:Volume>12"
      "</b:Volume></b:Source>");
}

}  // namespace
}  // namespace kestle::docx_out
