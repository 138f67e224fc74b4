// Whole packages as LibreOffice writes them, converted from the .fodt sources in tests/data/docx during the
// test run and read back: parts, kinds, texts and sheets against golden files, comments placed, image
// digests equal to what sha256sum says of the media, A4 and Letter pages.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "base/util.hpp"
#include "base/util_json.hpp"
#include "docx/docx.hpp"
#include "docx_packages.hpp"
#include "temp_folder.hpp"

namespace kestle::docx {
namespace {

namespace json = util::json;

// The document as text: what a reviewer can read in a golden file and compare line by line.
std::string describe(const DocxDocument& d) {
  std::ostringstream out;
  for (const DocxPart& p : d.parts) {
    out << "part " << (p.name ? json::quoted_for_message(*p.name) : "(main)") << " " << p.kind << "\n";
    std::istringstream lines(p.text);
    for (std::string line; std::getline(lines, line);) out << "| " << json::quoted_for_message(line) << "\n";
  }
  json::Writer sheets(json::Layout::pretty);
  presentation::write_presentation(sheets, d.sheets);
  out << "sheets " << sheets.take() << "\n";
  for (const WordComment& c : d.comments) {
    out << "comment " << c.id << " by " << json::quoted_for_message(c.author) << ": "
        << json::quoted_for_message(c.text) << "\n  part " << (c.part ? json::quoted_for_message(*c.part) : "none")
        << " para " << (c.para ? std::to_string(*c.para) : "none") << " anchor " << c.anchor.value_or("none")
        << " quote " << (c.quote ? json::quoted_for_message(*c.quote) : "none") << "\n";
  }
  for (const DocxImage& i : d.images) out << "image " << i.path << " " << i.hash << " " << i.bytes.size() << " bytes\n";
  for (const DocxFont& f : d.fonts) out << "font " << f.name << " " << f.size << "\n";
  out << "bibliography " << (d.bibliography ? "present" : "none") << "\n";
  if (d.setup) {
    json::Writer setup;
    presentation::write_page_setup(setup, *d.setup);
    out << "setup " << setup.take() << "\n";
  } else {
    out << "setup none\n";
  }
  out << "sections " << d.sections << "\n";
  return out.str();
}

std::string golden(const std::string& name) {
  return util::read_file(std::filesystem::path(KESTLE_TEST_DATA) / "docx" / name);
}

TEST(DocxLibreOffice, ConvertedDocumentsReadToTheirGoldenFiles) {
  testing::TempFolder folder;
  const auto made = testing::libreoffice_docx(folder.path(), {"story.fodt", "letter.fodt"});

  const DocxDocument story = docx::read(made[0]);
  EXPECT_EQ(describe(story), golden("story.golden.txt"));
  ASSERT_EQ(story.images.size(), 1u);
  const std::string sum =
      testing::run_command("unzip -p " + testing::shell_quote(made[0]) + " word/media/image1.png | sha256sum");
  EXPECT_EQ(story.images[0].hash, sum.substr(0, 64));
  EXPECT_EQ(story.sheets.at("(main)").page, (presentation::Page{595.3f, 841.9f, false, false}));

  const DocxDocument letter = docx::read(made[1]);
  EXPECT_EQ(describe(letter), golden("letter.golden.txt"));
  EXPECT_EQ(letter.sheets.at("(main)").page, (presentation::Page{612, 792, false, false}));
}

}  // namespace
}  // namespace kestle::docx
