// "exportdocx" through the request road on a project with headings, front matter, lists with their
// own markers, notes, captions, pictures of three kinds and one missing, and a face of its own; the
// package is then read by outside programs as an author's reader would.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/util.hpp"
#include "command_output.hpp"
#include "docx_packages.hpp"
#include "model/canonical.hpp"
#include "model/checkpoint.hpp"
#include "model/store.hpp"
#include "package_entries.hpp"
#include "saved_states_scenario.hpp"

namespace kestle::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using ::testing::HasSubstr;
using ::testing::Not;

// A picture as ImageMagick draws it, so every reader can decode it.
std::string picture(const std::string& format, int w, int h) {
  // This draws a solid-coloured picture of the given size and format and writes it to standard
  // output, which output_of returns as bytes.
  return output_of("convert -size " + std::to_string(w) + "x" + std::to_string(h) + " xc:'#336699' " + format + ":-");
}

class ExportDocx : public SavedStates {
 protected:
  void SetUp() override {
    SavedStates::SetUp();
    // The machine's EB Garamond files, found the way the fonts tests find them.
    const std::string file = output_of("fc-list --format '%{file}\\n' ':family=EB Garamond' | sort | head -1");
    garamond_dir_ = fs::path(file.substr(0, file.find('\n'))).parent_path();
    ScopedEnv::set("KESTLE_FONT_DIRS", garamond_dir_.string());
  }

  // "Tides" (the manuscript) and "Notes", saved with looks, list markers and a page.
  void save_fixture() {
    const store::Store st = store::open(project());
    // The three pictures go into the project's store. The fourth hash below is never stored, so it
    // is the missing image.
    const std::string png = store::put(st, picture("png", 64, 48));
    const std::string jpeg = store::put(st, picture("jpeg", 32, 24));
    const std::string gif = store::put(st, picture("gif", 16, 12));
    const std::string missing(64, 'e');
    // The text has twelve lines, numbered 0 to 11: the dedication heading and its line, the
    // page-break line, the chapter heading, and so on, up to "Set in its own face." at 11. The
    // sheet entries below refer to these numbers.
    text_ =
        "# Dedication\n"
        "For the sea.\n"
        "\f\n"
        "# One\n"
        "It began at dawn^[A harbour note.] on the *quay*.\n"
        "![a gull](sha256:" +
        gif +
        " \"The gull^[Seen at noon.]\")\n"
        "- first item\n"
        "- second item\n"
        "1. ordered item\n"
        "\n"
        "![a boat](sha256:" +
        png + ") ![a net](sha256:" + jpeg + ") ![lost](sha256:" + missing +
        ")\n"
        "Set in its own face.";
    const auto hashes = canonical::paragraph_hashes(text_);
    auto entry = [&hashes](std::size_t para, presentation::Look look) {
      // A sheet entry ties a look to both the paragraph's hash and its index. The hash is
      // dereferenced, so each listed paragraph must have one.
      return presentation::Entry{*hashes[para], para, std::move(look)};
    };
    presentation::Sheet sheet;
    sheet.page = presentation::Page{595.3f, 841.9f, false, false};
    sheet.markers[0] = presentation::Marker{"bullet", "\u2013"};
    // Paragraphs 0 and 1 are front matter, paragraph 8 (the ordered item) gets its own marker, and
    // paragraph 11 gets the EB Garamond face.
    sheet.entries = {entry(0, {.front = true}), entry(1, {.front = true}),
                     entry(8, {.marker = presentation::Marker{"upperRoman", "%1)"}}),
                     entry(11, {.face = presentation::Face{"EB Garamond", true}})};
    checkpoint::SaveOptions options;
    options.manuscripts = std::vector<std::string>{"Tides"};
    options.note = "fixture";
    options.presentation = presentation::Presentation{{"Tides", sheet}};
    const checkpoint::TabToSave tabs[] = {{"Tides", "prose", text_}, {"Notes", "prose", "# Ideas\nA ship."}};
    checkpoint::save(project(), tabs, options);
  }

  // The key is a parameter, so a test can name the tab as "manuscript" instead of "tab".
  json export_tab(const std::string& tab, const fs::path& out, std::string key = "tab") {
    return ok(on_project("exportdocx", {{key, tab}, {"out", out.string()}}));
  }

  fs::path garamond_dir_;
  std::string text_;
  ScopedEnv fonts_{"KESTLE_FONT_DIRS"};
};

TEST_F(ExportDocx, AManuscriptBecomesAPackageThatOtherProgramsRead) {
  save_fixture();
  const fs::path out = temp() / "exports" / "Tides.docx";
  const json reply = export_tab("Tides", out, "manuscript");
  // keys_of gives the reply's keys in order, each followed by a space.
  EXPECT_EQ(keys_of(reply), "bytes docx figures missing_images paragraphs warnings ");
  EXPECT_EQ(reply["docx"], out.string());
  EXPECT_EQ(reply["bytes"], fs::file_size(out));
  // There are four picture references in the text (gull, boat, net and the missing one), and all
  // four count as figures.
  EXPECT_EQ(reply["figures"], 4);
  EXPECT_EQ(reply["missing_images"], json::array({std::string(64, 'e')}));
  EXPECT_EQ(reply["paragraphs"], 13) << "twelve lines and one caption paragraph";
  EXPECT_EQ(reply["warnings"], json::array());

  const Package p = Package::read(out);
  // The entry list is compared in full, including its order and one media file for each picture
  // that was found.
  EXPECT_EQ(p.names(),
            "[Content_Types].xml\n_rels/.rels\ndocProps/core.xml\nword/document.xml\nword/_rels/document.xml.rels\n"
            "word/styles.xml\nword/numbering.xml\nword/footnotes.xml\nword/_rels/footnotes.xml.rels\n"
            "word/settings.xml\nword/fontTable.xml\nword/_rels/fontTable.xml.rels\nword/fonts/font1.odttf\n"
            "word/media/image1.gif\nword/media/image2.png\nword/media/image3.jpeg\n");
  p.expect_well_formed(temp().path());
  const std::string listing = output_of("zipinfo -T '" + out.string() + "'");
  // This counts the entries that zipinfo lists with the same fixed timestamp; the test expects
  // every entry to carry it.
  std::size_t dated = 0;
  for (std::size_t at = listing.find(" 19800101.000000 "); at != std::string::npos;
       at = listing.find(" 19800101.000000 ", at + 1)) {
    ++dated;
  }
  EXPECT_EQ(dated, p.entries.size()) << listing;

  const std::string doc = p["word/document.xml"];
  // The first match is the dedication heading, marked as front matter. The second is the chapter
  // heading after the page-break line, whose properties end right after pageBreakBefore.
  EXPECT_THAT(doc,
              HasSubstr("<w:pStyle w:val=\"Heading1\"/><w:pageBreakBefore w:val=\"0\"/><w:outlineLvl w:val=\"9\"/>"));
  EXPECT_THAT(doc, HasSubstr("<w:pStyle w:val=\"Heading1\"/><w:pageBreakBefore w:val=\"0\"/></w:pPr>"))
      << "the chapter after the page-break line breaks no second time";
  // The page size in points times 20 gives these values: 595.3 × 20 = 11906 and 841.9 × 20 =
  // 16838.
  EXPECT_THAT(doc, HasSubstr("<w:pgSz w:w=\"11906\" w:h=\"16838\"/>"));
  EXPECT_THAT(doc, HasSubstr("<w:numId w:val=\"3\"/>"));
  EXPECT_THAT(doc, HasSubstr("<w:numId w:val=\"4\"/>"));
  EXPECT_THAT(doc, HasSubstr("<w:rFonts w:ascii=\"EB Garamond\""));
  EXPECT_THAT(p["word/numbering.xml"], HasSubstr("<w:numFmt w:val=\"upperRoman\"/><w:lvlText w:val=\"%2)\"/>"));
  EXPECT_THAT(p["word/styles.xml"], HasSubstr("<w:pageBreakBefore/>")) << "a manuscript's chapters start pages";

  // The embedded face de-obfuscated with its GUID is the family's regular file, byte for byte.
  const std::string table = p["word/fontTable.xml"];
  const std::size_t at = table.find("w:fontKey=\"{");
  ASSERT_NE(at, std::string::npos);
  std::string hex;
  // The 12 characters skipped are w:fontKey= followed by a quote and a brace. The next 36 are the
  // GUID, whose four hyphens are dropped to leave 32 hex digits.
  for (char c : table.substr(at + 12, 36)) {
    if (c != '-') hex += c;
  }
  std::string font = p["word/fonts/font1.odttf"];
  // The first 32 bytes of the embedded file are XORed with the GUID's bytes taken from the last
  // pair backwards. For example, bytes 0 and 16 both use hex digits 30 to 31.
  for (std::size_t i = 0; i < 32 && i < font.size(); ++i) {
    const std::size_t pair = 15 - (i % 16);  // the GUID's bytes from its last pair to its first
    font[i] = static_cast<char>(static_cast<unsigned char>(font[i]) ^ std::stoul(hex.substr(pair * 2, 2), nullptr, 16));
  }
  bool regular = false;
  for (const auto& entry : fs::directory_iterator(garamond_dir_)) {
    const std::string name = entry.path().filename().string();
    // Any file in the family's directory whose name contains "Regular" may match; the test passes
    // if at least one matches byte for byte.
    if (name.find("Regular") != std::string::npos) regular = regular || font == util::read_file(entry.path());
  }
  EXPECT_TRUE(regular) << "not one of the family's regular files";

  // Outside readers: LibreOffice renders it, pandoc and python-docx read it.
  const fs::path lo = temp() / "lo";
  run_command("soffice -env:UserInstallation=file://" + (lo / "profile").string() +
              " --headless --convert-to pdf --outdir " + shell_quote(lo) + " " + shell_quote(out) + " 2>&1");
  const std::string pdf_text = output_of("pdftotext " + shell_quote(lo / "Tides.pdf") + " -");
  // The footnote text and the caption must both survive LibreOffice's conversion to PDF.
  for (const char* words : {"For the sea.", "It began at dawn", "The gull", "ordered item", "A harbour note."}) {
    EXPECT_THAT(pdf_text, HasSubstr(words));
  }
  const std::string plain = output_of("pandoc -f docx -t plain " + shell_quote(out));
  for (const char* words : {"Dedication", "on the quay.", "Seen at noon.", "second item", "Set in its own face."}) {
    EXPECT_THAT(plain, HasSubstr(words));
  }
  // For the missing image, the placeholder shows the first twelve characters of its hash.
  EXPECT_THAT(plain, HasSubstr("[image not in this copy of the store: eeeeeeeeeeee]"));
  // python-docx must report the same 13 paragraphs as the reply, and the tab name as the document
  // title.
  EXPECT_EQ(output_of("/usr/bin/python3 -c \"import docx, sys; d = docx.Document(sys.argv[1]); "
                      "print(len(d.paragraphs), d.core_properties.title)\" " +
                      shell_quote(out)),
            "13 Tides\n");
}

TEST_F(ExportDocx, OnlyAManuscriptsChaptersStartNewPages) {
  save_fixture();
  // The Notes tab is material, so its export gets no page breaks before chapters and no embedded
  // font.
  export_tab("Notes", temp() / "notes.docx");
  const Package p = Package::read(temp() / "notes.docx");
  EXPECT_THAT(p["word/styles.xml"], Not(HasSubstr("pageBreakBefore")));
  EXPECT_THAT(p["docProps/core.xml"], HasSubstr("<dc:title>Notes</dc:title>"));
  EXPECT_FALSE(p.has("word/fontTable.xml")) << "the body face is no open-licence family";
}

TEST_F(ExportDocx, TheLatestSavedStateOrTheOneNamed) {
  const json first = ok(checkpoint_req(json::array({tab("Tides", {para("Old words.")})}), std::nullopt, "one"));
  ok(checkpoint_req(json::array({tab("Tides", {para("New words.")})}), first["id"].get<std::string>(), "two"));
  // An unsaved working copy is stored, but the export below still takes the newest saved state and
  // not that copy.
  ok(on_project("saveworking", {{"copy",
                                 {{"head", first["id"]},
                                  {"saved_ms", 1700000000123u},
                                  {"tabs", json::array({tab("Tides", {para("Unsaved words.")})})}}}}));
  const fs::path out = temp() / "t.docx";
  export_tab("Tides", out);
  EXPECT_THAT(Package::read(out)["word/document.xml"], HasSubstr("New words."));
  // Naming an id exports that state instead of the latest one, writing over the same output file.
  ok(on_project("exportdocx", {{"tab", "Tides"}, {"out", out.string()}, {"id", first["id"]}}));
  EXPECT_THAT(Package::read(out)["word/document.xml"], HasSubstr("Old words."));
}

TEST_F(ExportDocx, Refusals) {
  const std::string out = (temp() / "x.docx").string();
  // With no saved state, the export is refused before any tab is looked up.
  EXPECT_EQ(fails(on_project("exportdocx", {{"tab", "Tides"}, {"out", out}})), "no saved state yet");
  save_fixture();
  // The refusal lists the project's tabs and marks which of them are manuscripts, and no output
  // file is written.
  EXPECT_EQ(fails(on_project("exportdocx", {{"tab", "Nope"}, {"out", out}})),
            "no tab named \"Nope\". This project has: Tides (manuscript), Notes");
  EXPECT_FALSE(fs::exists(out));
}

}  // namespace
}  // namespace kestle::testing
