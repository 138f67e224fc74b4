// "exportselection" and "pagescut" through the request road: the typeset chosen, running heads filled
// with the author's surname, spaces closed, citations resolved, every format written, dry runs, the
// refusals, and the search for what fits on so many pages with a stand-in typesetter whose page
// count grows with the text.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "base/util.hpp"
#include "model/checkpoint.hpp"
#include "package_entries.hpp"
#include "saved_states_scenario.hpp"

namespace kestle::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// Fixture for exporting a selection: it saves "Tides" as the manuscript and "Notes" as a plain
// tab, and points KESTLE_TYPST at the built typst binary.
class Selection : public SavedStates {
 protected:
  void SetUp() override {
    SavedStates::SetUp();
    ScopedEnv::set("KESTLE_TYPST", std::string(KESTLE_BIN_DIR) + "/typst");
    const checkpoint::TabToSave tabs[] = {{"Tides", "prose", "# One\nSaved words."}, {"Notes", "prose", "idea"}};
    checkpoint::SaveOptions options;
    options.manuscripts = std::vector<std::string>{"Tides"};
    checkpoint::save(project(), tabs, options);
  }
  // The caller's "more" may set any option, but tab, paragraphs and format are always overwritten.
  // "out" defaults to temp/out/sel only when the caller did not give one.
  json request(json paragraphs, std::string format, json more = json::object(), std::string tab_name = "Tides") {
    more["tab"] = tab_name;
    more["paragraphs"] = std::move(paragraphs);
    more["format"] = std::move(format);
    if (!more.contains("out")) more["out"] = (temp() / "out" / "sel").string();
    return on_project("exportselection", std::move(more));
  }
  static json text(std::initializer_list<const char*> lines) {
    json out = json::array();
    for (const char* l : lines) out.push_back(para(l));
    return out;
  }
  // Reads the running head from the word/header1.xml entry of the DOCX that the reply points to.
  std::string header_of(const json& reply) {
    return Package::read(reply["path"].get<std::string>())["word/header1.xml"];
  }
  // The typst_ member ties the KESTLE_TYPST setting to this fixture's lifetime.
  ScopedEnv typst_{"KESTLE_TYPST"};
};

// An unknown typeset is refused before the project is opened, so the "nowhere" folder is never
// created.
TEST_F(Selection, TheTypesetIsFoundBeforeTheProjectOpens) {
  const json missing = {{"cmd", "exportselection"}, {"project", (temp() / "nowhere").string()},
                        {"tab", "Tides"},           {"paragraphs", text({"x"})},
                        {"format", "docx"},         {"out", "x"},
                        {"typeset", "mine"}};
  EXPECT_EQ(fails(missing), "no typeset \"mine\"");
  EXPECT_FALSE(fs::exists(temp() / "nowhere"));
  // Paragraphs holding only blanks count as nothing selected, even in a dry run. Emptiness is
  // checked before the format: "PDF" with empty text gives "nothing selected", but with "x" it
  // gives "unknown format". A tab outside the manuscripts is listed without a role.
  expect_refusals({
      {request(text({"  ", ""}), "docx"), "nothing selected to export"},
      {request(text({""}), "docx", {{"dry_run", true}}), "nothing selected to export"},
      {request(text({""}), "PDF"), "nothing selected to export"},
      {request(text({"x"}), "PDF"), "unknown format \"PDF\"; expected pdf, docx, tex, html or epub"},
      {request(text({"x"}), "docx", {}, "Nope"), "no tab named \"Nope\". This project has: Tides (manuscript), Notes"},
  });
}

TEST_F(Selection, DryRunsReportTheTypesetAndTheSpacesItCloses) {
  // The default typeset "as-written" leaves double spaces alone, so spaces_closed is 0.
  EXPECT_EQ(ok(request(text({"a  b   c"}), "docx", {{"dry_run", true}})),
            json({{"dry_run", true},
                  {"spaces_closed", 0},
                  {"typeset", {{"id", "as-written"}, {"name", "As written"}}},
                  {"warnings", json::array()},
                  {"words", 3}}));
  // manuscript_format picks the "manuscript" typeset. Only runs between words are closed: "a  b",
  // "b   c" and "d  e" make 3. The spaces at the end of the first paragraph and the start of the
  // second are not counted.
  const json manuscript =
      ok(request(text({"a  b   c  ", "  d  e @[nobody]"}), "docx", {{"dry_run", true}, {"manuscript_format", true}}));
  EXPECT_EQ(manuscript["spaces_closed"], 3);
  EXPECT_EQ(manuscript["typeset"]["id"], "manuscript");
  EXPECT_EQ(manuscript["warnings"].back(),
            "\u201cStandard manuscript\u201d set 3 double spaces as one; the manuscript keeps them as typed");
  // A dry run writes nothing, so an unknown citation key raises no warning and the out folder is
  // never made.
  EXPECT_THAT(manuscript["warnings"].dump(), Not(HasSubstr("nobody"))) << "citation warnings only come with a file";
  EXPECT_FALSE(fs::exists(temp() / "out"));
}

TEST_F(Selection, RunningHeadsCarryTheTitleAndTheAuthorsSurname) {
  // Each pair is an author and the header text expected for it. Particles before the last name
  // stay with it ("Le Brandel", "de la Cruz", "St. Clair"), but a leading "St. John" does not. A
  // blank author leaves only the title.
  const std::pair<const char*, const char*> authors[] = {
      {"Ivo J. Le Brandel", "Le Brandel / Tides / "},
      {"Maria de la Cruz", "de la Cruz / Tides / "},
      {"St. John Smith", "Smith / Tides / "},
      {"Ann St. Clair", "St. Clair / Tides / "},
      {"Oster", "Oster / Tides / "},
      {"  ", "Tides / "},
  };
  for (auto [author, shown] : authors) {
    const json reply = ok(request(text({"x"}), "docx", {{"author", author}}));
    // Matching with ">" and "</w:t>" on both sides makes the whole text run equal the expected
    // head, not merely contain it.
    EXPECT_THAT(header_of(reply), HasSubstr(">" + std::string(shown) + "</w:t>")) << author;
  }
  // The plain "Notes" tab gets a footer with a tab and then a PAGE field, and no titlePg. The
  // manuscript tab gets titlePg, which gives it a separate first page.
  const json material = ok(request(text({"x"}), "docx", {}, "Notes"));
  const Package p = Package::read(material["path"].get<std::string>());
  EXPECT_THAT(p["word/footer1.xml"], HasSubstr("<w:tab/></w:r><w:fldSimple w:instr=\" PAGE \">"));
  EXPECT_THAT(p["word/document.xml"], Not(HasSubstr("<w:titlePg/>")));
  EXPECT_THAT(Package::read(ok(request(text({"x"}), "docx"))["path"].get<std::string>())["word/document.xml"],
              HasSubstr("<w:titlePg/>"));
}

TEST_F(Selection, EachFormatAnswersWithItsOwnFacts) {
  // Saves a typeset "heads" whose footer's left part is the {author} placeholder, so each format
  // must either fill it in or warn that it cannot.
  ok({{"cmd", "savetypeset"},
      {"project", project()},
      {"typeset", {{"id", "heads"}, {"name", "Heads"}, {"running", {{"footer", {{"left", "{author}"}}}}}}}});
  const json paragraphs = text({"# One", "Some  words @[nobody] here."});
  const json docx = ok(request(
      paragraphs, "docx", {{"typeset", "heads"}, {"author", "Ivo Brandel"}, {"out", (temp() / "a.docx").string()}}));
  EXPECT_EQ(keys_of(docx), "bytes figures fonts missing_images path typeset warnings words ");
  // "# One" gives 2 words and "Some  words @[nobody] here." gives 4, so the reply reports 6.
  EXPECT_EQ(docx["words"], 6) << "the heading mark counts, as in the exported text";
  EXPECT_THAT(docx["warnings"].dump(), HasSubstr("this text cites sources, and the project has none yet"));
  EXPECT_THAT(Package::read(temp() / "a.docx")["word/footer1.xml"], HasSubstr(">Ivo Brandel</w:t>"));

  const json tex = ok(request(paragraphs, "tex", {{"typeset", "heads"}, {"out", (temp() / "a.tex").string()}}));
  EXPECT_EQ(keys_of(tex), "bytes figures missing_images paragraphs path typeset warnings words ");
  // LaTeX cannot carry the footer, so it warns. In this reply missing_images is the number 0.
  EXPECT_THAT(tex["warnings"].dump(), HasSubstr("LaTeX cannot carry a running head from \u201cHeads\u201d"));
  EXPECT_EQ(tex["missing_images"], 0);

  const json pdf = ok(request(paragraphs, "pdf", {{"typeset", "heads"}, {"out", (temp() / "a.pdf").string()}}));
  // The PDF reply has pages instead of missing_images, and no running-head warning, because the
  // PDF carries the footer.
  EXPECT_EQ(keys_of(pdf), "bytes figures fonts pages path typeset warnings words ");
  EXPECT_EQ(pdf["pages"], 1);
  EXPECT_THAT(pdf["warnings"].dump(), Not(HasSubstr("cannot carry a running head")));

  for (const char* format : {"html", "epub"}) {
    // The web formats are sent the heading through para's flag rather than a "# " mark, and they
    // report their heading count.
    const json web = ok(request({para("One", true), para("Some  words @[nobody] here.")}, format,
                                {{"typeset", "heads"}, {"out", (temp() / (std::string("a.") + format)).string()}}));
    EXPECT_EQ(keys_of(web), "bytes headings path typeset warnings words ") << format;
    EXPECT_EQ(web["headings"], 1) << format;
    EXPECT_EQ(web["words"], 6) << format;
    EXPECT_THAT(web["warnings"].dump(), HasSubstr(std::string(format == std::string("html") ? "HTML" : "EPUB") +
                                                  " cannot carry a running head from \u201cHeads\u201d"));
    EXPECT_THAT(web["warnings"].dump(), HasSubstr("this text cites sources, and the project has none yet"));
    EXPECT_GT(web["bytes"].get<std::uint64_t>(), 0u);
  }
}

TEST_F(Selection, WebPagesCarryRenderedCitationsAndTheirBibliography) {
  // Imports a single BibTeX entry, so orwell1949 resolves and nobody does not.
  ok({{"cmd", "importsources"},
      {"project", project()},
      {"text", "@book{orwell1949, author = {Orwell, George}, title = {Nineteen Eighty-Four}, year = {1949}}"}});
  const json paragraphs = {para("One", true), para("As told @[orwell1949|p. 3] and @[nobody].")};
  const json reply = ok(request(paragraphs, "html", {{"out", (temp() / "c.html").string()}}));
  const std::string page = util::read_file(temp() / "c.html");
  // The cited key is rendered as author, year and page, and it never appears raw in the page. The
  // unknown key is shown as its key, with a warning.
  EXPECT_THAT(page, HasSubstr("(Orwell 1949, 3)"));
  EXPECT_THAT(page, HasSubstr("Bibliography"));
  EXPECT_THAT(page, HasSubstr("Nineteen Eighty-Four"));
  EXPECT_THAT(page, Not(HasSubstr("orwell1949")));
  EXPECT_THAT(reply["warnings"].dump(),
              HasSubstr("@[nobody] is cited but is not in this project's sources, so it is shown as its key"));
  EXPECT_EQ(reply["headings"], 2) << "the bibliography's heading is a heading of the page";

  const json epub = ok(request(paragraphs, "epub", {{"out", (temp() / "c.epub").string()}}));
  std::string chapters;
  // Every EPUB entry is joined into one string, so the checks do not depend on how the chapters
  // are split into files.
  for (const auto& [name, body] : Package::read(temp() / "c.epub").entries) chapters += body;
  EXPECT_THAT(chapters, HasSubstr("Nineteen Eighty-Four"));
  EXPECT_THAT(chapters, HasSubstr("(Orwell 1949, 3)"));
}

class PagesCut : public Selection {
 protected:
  // A stand-in typesetter: one page for every ten "zz" in the source.
  void SetUp() override {
    Selection::SetUp();
    // The script keeps the last two arguments: typ is the Typst source and out is the PDF. It
    // counts "zz", sets pages to ceil(n/10) with a minimum of 1, and writes a bare PDF with that
    // /Count. "%%" in printf gives "%".
    const fs::path fake = temp() / "fake-typst";
    util::write_file(fake,
                     "#!/bin/sh\nfor a; do typ=$out; out=$a; done\n"
                     "n=$(grep -o zz \"$typ\" | wc -l)\npages=$(( (n + 9) / 10 ))\n"
                     "[ \"$pages\" -lt 1 ] && pages=1\n"
                     "printf '%%PDF-1.7 << /Type /Pages /Count %s >>' \"$pages\" > \"$out\"\n");
    ::chmod(fake.c_str(), 0755);
    ScopedEnv::set("KESTLE_TYPST", fake.string());
  }
  // Asks pagescut how much of the paragraphs fits in the given number of pages and returns the
  // successful reply.
  json cut(json paragraphs, std::size_t pages) {
    return ok(on_project("pagescut", {{"tab", "Tides"}, {"paragraphs", std::move(paragraphs)}, {"pages", pages}}));
  }
  // Five "zz" a paragraph: two paragraphs a page.
  static json paragraphs(std::size_t n, std::size_t heading_at = SIZE_MAX) {
    json out = json::array();
    for (std::size_t i = 0; i < n; ++i)
      out.push_back(para("p" + std::to_string(i) + " zz zz zz zz zz", i == heading_at));
    return out;
  }
};

TEST_F(PagesCut, TheLongestRunThatFitsEndingOnABodyParagraph) {
  // 4 paragraphs have 20 "zz", which is 2 pages, so everything fits after one render. Each
  // paragraph has 6 words, making 24.
  EXPECT_EQ(cut(paragraphs(4), 2), json({{"keep", 4},
                                         {"of", 4},
                                         {"words", 24},
                                         {"pages", 2},
                                         {"whole", true},
                                         {"next_begins", nullptr},
                                         {"renders", 1}}));
  // With 9 paragraphs, 4 give 20 "zz" (2 pages) but 5 give 25 (3 pages), so 4 are kept. "p4"
  // begins the rest, and the search took 4 renders.
  const json some = cut(paragraphs(9), 2);
  EXPECT_EQ(some["keep"], 4);
  EXPECT_EQ(some["whole"], false);
  EXPECT_EQ(some["next_begins"], "p4 zz zz zz zz zz");
  EXPECT_EQ(some["renders"], 4);
  // Paragraph index 3 is a heading, so keeping 4 would end on it. The cut falls back to 3.
  const json before_heading = cut(paragraphs(9, 3), 2);
  EXPECT_EQ(before_heading["keep"], 3) << "a heading is never the last kept paragraph";
  // An empty selection is answered without rendering and reports a single page.
  EXPECT_EQ(cut(json::array(), 1), json({{"keep", 0},
                                         {"of", 0},
                                         {"words", 0},
                                         {"pages", 1},
                                         {"whole", true},
                                         {"next_begins", nullptr},
                                         {"renders", 0}}));
  // A request for zero pages is refused.
  EXPECT_EQ(fails(on_project("pagescut", {{"tab", "Tides"}, {"paragraphs", paragraphs(2)}, {"pages", 0}})),
            "zero pages");
  // No "kestle-pagescut-" scratch folder holding a rendered cut may be left in the temp directory.
  for (const auto& e : fs::directory_iterator(fs::temp_directory_path())) {
    EXPECT_FALSE(e.path().filename().string().starts_with("kestle-pagescut-") && fs::exists(e.path() / "cut-1.pdf"));
  }
}

}  // namespace
}  // namespace kestle::testing
