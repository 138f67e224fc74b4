// "exporttypst" through the request road with our real `typst` command: the reply's pages and faces
// against poppler's reading of the PDF, escaped text coming back as typed, every citation style
// compiling, and the project's "fonts" folder handed over.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>

#include "base/util.hpp"
#include "command_output.hpp"
#include "docx_packages.hpp"
#include "export/typst.hpp"
#include "model/canonical.hpp"
#include "model/checkpoint.hpp"
#include "model/store.hpp"
#include "saved_states_scenario.hpp"
#include "sources/citations.hpp"

namespace kestle::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using ::testing::HasSubstr;

// Fixture for exporting to PDF with typst: it points KESTLE_TYPST at the built typst binary and
// saves a single manuscript tab.
class ExportTypst : public SavedStates {
 protected:
  void SetUp() override {
    SavedStates::SetUp();
    ScopedEnv::set("KESTLE_TYPST", std::string(KESTLE_BIN_DIR) + "/typst");
  }
  void save(const std::string& text) {
    const checkpoint::TabToSave tabs[] = {{"Tides", "prose", text}};
    checkpoint::SaveOptions options;
    options.manuscripts = std::vector<std::string>{"Tides"};
    checkpoint::save(project(), tabs, options);
  }
  json export_pdf(const fs::path& out) {
    return ok(on_project("exporttypst", {{"manuscript", "Tides"}, {"out", out.string()}}));
  }
  ScopedEnv typst_{"KESTLE_TYPST"};
};

// pdffonts' names with the subset tag and the encoding suffix taken off, each once, sorted.
std::vector<std::string> poppler_fonts(const fs::path& pdf) {
  std::istringstream lines(output_of("pdffonts " + shell_quote(pdf)));
  std::set<std::string> names;
  std::string line;
  // The first two lines of pdffonts' output are the column heading and its rule, so they are
  // skipped.
  std::getline(lines, line);
  std::getline(lines, line);
  while (std::getline(lines, line)) {
    std::string name = line.substr(0, line.find(' '));
    // A subset tag is six characters and a '+', so "ABCDEF+Name" becomes "Name". The size check
    // keeps short names intact.
    if (name.size() > 7 && name[6] == '+') name.erase(0, 7);
    // "-Identity-H" is 11 characters long.
    if (name.ends_with("-Identity-H")) name.resize(name.size() - 11);
    names.insert(name);
  }
  return {names.begin(), names.end()};
}

TEST_F(ExportTypst, TheReplyTellsWhatPopplerReads) {
  const std::string png = store::put(store::open(project()), output_of("convert -size 40x30 xc:'#336699' png:-"));
  // The "\f" between the two chapters gives the 2 pages that pdfinfo must also report.
  save("# One\nA *first* chapter^[With a note.] and a picture:\n![A square](sha256:" + png +
       " \"A caption\")\n- an item\n\f\n# Two\n**Bold** words.");
  const fs::path pdf = temp() / "out" / "tides.pdf";
  const json reply = export_pdf(pdf);
  EXPECT_EQ(keys_of(reply), "bytes figures fonts missing_images pages pdf warnings ");
  EXPECT_EQ(reply["pdf"], pdf.string());
  EXPECT_EQ(reply["bytes"], fs::file_size(pdf));
  EXPECT_EQ(reply["figures"], 1);
  const std::string info = output_of("pdfinfo " + shell_quote(pdf));
  const std::size_t at = info.find("Pages:");
  ASSERT_NE(at, std::string::npos);
  // "Pages:" is 6 characters long, and stoi skips the spaces after it.
  EXPECT_EQ(reply["pages"], std::stoi(info.substr(at + 6)));
  EXPECT_EQ(reply["pages"], 2);
  EXPECT_EQ(reply["fonts"], json(poppler_fonts(pdf)));
  // Warnings from typst reach the reply as typst printed them.
  EXPECT_THAT(reply["warnings"].dump(), HasSubstr("warning: unknown font family: solitreo"));
  EXPECT_THAT(output_of("pdftotext " + shell_quote(pdf) + " -"), HasSubstr("With a note."));
}

TEST_F(ExportTypst, EscapedTextComesBackAsTyped) {
  // Each row pairs what the author typed with what the PDF must show. Two hyphens become an en
  // dash and three an em dash, but four stay as typed.
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"1. One", "1. One"},
      {"12. May", "12. May"},
      {"- item", "- item"},
      {"= Title", "= Title"},
      {"+ x", "+ x"},
      {"a + b = c", "a + b = c"},
      {"// note", "// note"},
      {"a - b", "a - b"},
      {"a/b", "a/b"},
      {"a//b", "a//b"},
      {"a/*b", "a/*b"},
      {"...", "..."},
      {"#tag *x* _y_ <z>", "#tag *x* _y_ <z>"},
      {"@k $m [a] `c` ~t \\", "@k $m [a] `c` ~t \\"},
      {"a--b", "a\u2013b"},
      {"a---b", "a\u2014b"},
      {"a----b", "a----b"},
      {"well-?", "well-?"},
      {"pages 3-5", "pages 3-5"},
      {"x-y", "x-y"},
      {"50% & \"q\", 'r' (s)", "50% & \"q\", 'r' (s)"},
  };
  std::vector<canonical::ParaInput> paras;
  // Each typed row is escaped with docx::escape_markup before rendering, so the PDF should show
  // the characters rather than treat them as markup.
  for (const auto& [typed, shown] : rows) paras.push_back({0, std::nullopt, docx::escape_markup(typed)});
  save(canonical::render(paras));
  const fs::path pdf = temp() / "escapes.pdf";
  export_pdf(pdf);
  // pdftotext guesses blanks from the glyphs' places, so blanks are compared aside.
  auto no_blanks = [](std::string t) {
    std::erase_if(t, [](char c) { return c == ' '; });
    return t;
  };
  const std::string text = no_blanks(output_of("pdftotext " + shell_quote(pdf) + " -"));
  for (const auto& [typed, shown] : rows) EXPECT_THAT(text, HasSubstr(no_blanks(shown))) << typed;
}

TEST_F(ExportTypst, EveryCitationStyleCompiles) {
  // This test calls typst::export_pdf directly for each style in kCitationStyles, with one book in
  // the library, instead of going through the request road.
  sources::SourceLibrary library;
  sources::SourceEntry book;
  book.kind = "book";
  book.title = sources::FormattableText{"Tides and Times", std::nullopt};
  book.author = {sources::parse_person("Brandel, Ivo")};
  book.date = sources::Date{2020, 0, 0};
  book.publisher = sources::Publisher{{"Gull Press", std::nullopt}, std::nullopt};
  library.insert("brandel2020", book);
  const std::string text = "As shown @[brandel2020|4] and again @[brandel2020].";
  for (const sources::CitationStyle& style : sources::kCitationStyles) {
    auto settings = presentation::typst_defaults(std::string("Cited"), std::nullopt);
    const auto state = sources::prepare_citations(library, style.id, text);
    ASSERT_TRUE(state) << style.id;
    settings.citations = std::make_shared<const sources::CitationState>(*state);
    const fs::path pdf = temp() / (std::string(style.id) + ".pdf");
    const typst::TypstExport r = typst::export_pdf(project(), text, settings, pdf, {});
    // pages is optional, and value_or(0) makes a missing count fail the check.
    EXPECT_GE(r.pages.value_or(0), 1u) << style.id;
    EXPECT_THAT(output_of("pdftotext " + shell_quote(pdf) + " -"), HasSubstr("Tides and Times")) << style.id;
  }
}

TEST_F(ExportTypst, TheProjectsFontsFolderIsHandedOver) {
  save("x");
  // The script writes each of its arguments to "args", one per line, and writes "%PDF-1.7" to its
  // last argument, which is the output path.
  const fs::path fake = temp() / "fake-typst";
  util::write_file(fake, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + (temp() / "args").string() +
                             "'\nprintf '%s' '%PDF-1.7' > \"$(eval echo \\${$#})\"\n");
  ::chmod(fake.c_str(), 0755);
  ScopedEnv::set("KESTLE_TYPST", fake.string());
  export_pdf(temp() / "a.pdf");
  // Without a fonts folder, no --font-path is passed. Once the folder exists, it is passed as the
  // next argument.
  EXPECT_THAT(util::read_file(temp() / "args"), ::testing::Not(HasSubstr("--font-path")));
  fs::create_directories(fs::path(project()) / "fonts");
  export_pdf(temp() / "a.pdf");
  EXPECT_THAT(util::read_file(temp() / "args"), HasSubstr("--font-path\n" + project() + "/fonts\n"));
}

}  // namespace
}  // namespace kestle::testing
