// Whole DOCX packages: the entries and their order, content types and relationships, pictures,
// pages, running heads, notes, the bibliography, and the bytes themselves.
#include "export/docx_export.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/util.hpp"
#include "error_of.hpp"
#include "model/store.hpp"
#include "package_entries.hpp"
#include "scoped_env.hpp"
#include "sources/citations.hpp"
#include "temp_folder.hpp"

namespace kestle::docx_out {
namespace {

namespace fs = std::filesystem;
using presentation::DocxSettings;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::Package;

std::string png(std::uint32_t w, std::uint32_t h) {
  // Fixed header bytes, then the width and height, each as four big-endian bytes. For 2000 that is
  // 00 00 07 D0.
  std::string b("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
  for (std::uint32_t v : {w, h}) {
    for (int s = 24; s >= 0; s -= 8) b += static_cast<char>((v >> s) & 0xFF);
  }
  return b;
}

class DocxExport : public ::testing::Test {
 protected:
  // The font search is pointed at an empty folder, so no system fonts are found and o.fonts stays
  // empty. env_ restores the variable afterwards.
  void SetUp() override {
    fs::create_directories(project_);
    fs::create_directories(no_fonts_);
    testing::ScopedEnv::set("KESTLE_FONT_DIRS", no_fonts_.string());
  }
  static DocxSettings defaults() { return presentation::docx_defaults(std::string("Tides"), std::nullopt); }
  // Each run overwrites the same output file, so package() always reads the latest export.
  DocxOutcome run(std::string_view text, const DocxSettings& s = defaults()) {
    return export_docx(project_, text, s, out_);
  }
  Package package() const { return Package::read(out_); }
  // Stores the bytes in the project's store and returns the reference put() gives back. figure()
  // uses it as the digest.
  std::string put(std::string_view bytes) const { return store::put(store::open(project_), bytes); }
  static std::string figure(const std::string& digest, std::string_view caption = "") {
    return "![alt](sha256:" + digest + (caption.empty() ? "" : " \"" + std::string(caption) + "\"") + ")";
  }

  // Members are initialised in the order they are declared. project_, no_fonts_ and out_ are built
  // from dir_, so they must stay below it.
  testing::ScopedEnv env_{"KESTLE_FONT_DIRS"};
  testing::TempFolder dir_;
  fs::path project_ = dir_ / "book";
  fs::path no_fonts_ = dir_ / "fonts";
  fs::path out_ = dir_ / "out" / "Tides.docx";
};

TEST_F(DocxExport, APlainTextGivesTheSevenBasicParts) {
  DocxSettings s = defaults();
  // The ampersand and quotes test escaping in core.xml. In element text only & is escaped.
  s.title = "Tides & \"Times\"";
  const DocxOutcome o = run("# One\nText.\n\nMore.", s);
  const Package p = package();
  // names() lists the entries in the order they are stored, one per line.
  EXPECT_EQ(p.names(),
            "[Content_Types].xml\n_rels/.rels\ndocProps/core.xml\nword/document.xml\nword/_rels/document.xml.rels\n"
            "word/styles.xml\nword/numbering.xml\n");
  const std::string decl = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
  const std::string w = "application/vnd.openxmlformats-officedocument.wordprocessingml.";
  EXPECT_EQ(p["[Content_Types].xml"],
            decl +
                "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"><Default "
                "Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                "<Default Extension=\"xml\" ContentType=\"application/xml\"/><Override PartName=\"/word/document.xml\" "
                "ContentType=\"" +
                w + "document.main+xml\"/><Override PartName=\"/word/styles.xml\" ContentType=\"" + w +
                "styles+xml\"/><Override PartName=\"/word/numbering.xml\" ContentType=\"" + w +
                "numbering+xml\"/><Override PartName=\"/docProps/core.xml\" ContentType=\"application/"
                "vnd.openxmlformats-package.core-properties+xml\"/></Types>");
  EXPECT_EQ(p["_rels/.rels"],
            decl +
                "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship "
                "Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
                "officeDocument\" Target=\"word/document.xml\"/><Relationship Id=\"rId2\" Type=\"http://"
                "schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties\" "
                "Target=\"docProps/core.xml\"/></Relationships>");
  EXPECT_EQ(p["word/_rels/document.xml.rels"],
            decl +
                "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship "
                "Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" "
                "Target=\"styles.xml\"/><Relationship Id=\"rIdNum\" Type=\"http://schemas.openxmlformats.org/"
                "officeDocument/2006/relationships/numbering\" Target=\"numbering.xml\"/></Relationships>");
  EXPECT_THAT(p["docProps/core.xml"], HasSubstr("<dc:title>Tides &amp; \"Times\"</dc:title>"));
  EXPECT_THAT(p["word/document.xml"],
              HasSubstr("<w:sectPr><w:pgSz w:w=\"12240\" w:h=\"15840\"/><w:pgMar w:top=\"1440\" w:right=\"1440\" "
                        "w:bottom=\"1440\" w:left=\"1440\" w:header=\"720\" w:footer=\"720\" w:gutter=\"0\"/><w:cols "
                        "w:space=\"720\"/><w:docGrid w:linePitch=\"360\"/></w:sectPr></w:body></w:document>"));
  // Four lines count as four paragraphs, the blank line included.
  EXPECT_EQ(o.paragraphs, 4u);
  EXPECT_EQ(o.figures, 0u);
  EXPECT_EQ(o.bytes, fs::file_size(out_));
  EXPECT_EQ(o.path, out_);
  EXPECT_TRUE(o.warnings.empty());
  EXPECT_TRUE(o.fonts.empty());

  // Without a title, core.xml is not written and .rels drops its rId2 relationship.
  s.title.reset();
  run("x", s);
  EXPECT_FALSE(package().has("docProps/core.xml"));
  EXPECT_THAT(package()["_rels/.rels"], Not(HasSubstr("rId2")));
}

TEST_F(DocxExport, PicturesArePlacedOnceInOrderOfFirstUse) {
  const std::string gif = put(std::string("GIF89a\x40\x01\xf0\x00", 10));
  const std::string jpeg = put(std::string("\xFF\xD8\xFF\xE0\x00\x04\x00\x00\x00\x00\x00\x00", 12));  // no frame
  const std::string wide = put(png(2000, 1000));
  const std::string webp = put(std::string("RIFF\x10\0\0\0WEBPVP8 ", 16));
  const std::string missing(64, 'f');
  // Seven figure references. The second and sixth are missing, and the note reuses the GIF. Media
  // files are numbered by first use (gif, jpeg, png, webp), and missing pictures take no file.
  const std::string text = figure(gif) + figure(missing) + "\n" + figure(jpeg) + figure(wide) + "^[" + figure(gif) +
                           "]\n" + figure(missing) + figure(webp);
  const DocxOutcome o = run(text);
  EXPECT_EQ(o.figures, 7u);
  EXPECT_EQ(o.missing_images, std::vector<std::string>{missing});

  const Package p = package();
  EXPECT_THAT(p.names(),
              ::testing::EndsWith("word/footnotes.xml\nword/_rels/footnotes.xml.rels\nword/media/image1.gif\n"
                                  "word/media/image2.jpeg\nword/media/image3.png\nword/media/image4.webp\n"));
  EXPECT_EQ(p["word/media/image3.png"], png(2000, 1000));
  EXPECT_THAT(p["[Content_Types].xml"],
              HasSubstr("<Default Extension=\"gif\" ContentType=\"image/gif\"/><Default Extension=\"jpeg\" "
                        "ContentType=\"image/jpeg\"/><Default Extension=\"png\" ContentType=\"image/png\"/><Default "
                        "Extension=\"webp\" ContentType=\"image/webp\"/><Override"));
  const std::string rels = p["word/_rels/document.xml.rels"];
  // rId1 is the styles part, so pictures start at rId2 and the fourth picture (webp) is rId5.
  for (const char* target :
       {"rId2\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/image\" "
        "Target=\"media/image1.gif\"",
        "rId3\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/image\" "
        "Target=\"media/image2.jpeg\"",
        "rId5\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/image\" "
        "Target=\"media/image4.webp\""}) {
    EXPECT_THAT(rels, HasSubstr(target));
  }
  const std::string doc = p["word/document.xml"];
  // 3048000 EMUs is 320 px × 9525 EMUs per pixel.
  EXPECT_THAT(doc, HasSubstr("<wp:extent cx=\"3048000\" cy=\"2286000\"/>"));  // 320 × 240 px
  // 3657600 EMUs is 4in.
  EXPECT_THAT(doc, HasSubstr("<wp:extent cx=\"3657600\" cy=\"3657600\"/>")) << "a JPEG without a frame";
  // 5943600 EMUs is 6.5in, the width of the default page less its two 1in margins. The 2000×1000
  // picture keeps its ratio, so its height is 2971800, half the width.
  EXPECT_THAT(doc, HasSubstr("<wp:extent cx=\"5943600\" cy=\"2971800\"/>")) << "fitted to the text width";
  // Drawing ids count the GIF (1), the JPEG (2), the wide PNG (3), the note's GIF (4) and the WebP
  // (5). Missing pictures take no id.
  EXPECT_THAT(p["word/footnotes.xml"], HasSubstr("<wp:docPr id=\"4\" name=\"Figure 4\""))
      << "one drawing counter for the body and the notes";
  EXPECT_THAT(doc, HasSubstr("<wp:docPr id=\"5\" name=\"Figure 5\""));
  EXPECT_THAT(p["word/footnotes.xml"], HasSubstr("<a:blip r:embed=\"rId2\"/>"));
  const std::string note_rels = p["word/_rels/footnotes.xml.rels"];
  // The footnote part's relationships name every picture, not just the one the note uses.
  for (const char* id : {"rId2", "rId3", "rId4", "rId5"}) EXPECT_THAT(note_rels, HasSubstr(id)) << "every picture";
}

TEST_F(DocxExport, PageFromTheLooksAndTextWidthFromTheSettings) {
  DocxSettings s = defaults();
  // The page size comes from the looks: 595.3×841.9pt × 20 is 11906×16838 twips. The text width
  // still comes from the settings, 12240 − 2×1440 = 9360 twips, so the picture keeps its 6.5in
  // width.
  s.looks.page = presentation::Page{595.3f, 841.9f, false, false};
  s.footer = {"", "{page}", ""};
  run(figure(put(png(2000, 1000))), s);
  const Package p = package();
  EXPECT_THAT(p["word/document.xml"], HasSubstr("<w:pgSz w:w=\"11906\" w:h=\"16838\"/>"));
  EXPECT_THAT(p["word/document.xml"], HasSubstr("<wp:extent cx=\"5943600\" cy=\"2971800\"/>"));
  // The footer tab stops are at half the text width (4680) and at the full width (9360), both
  // taken from the settings.
  EXPECT_THAT(p["word/footer1.xml"], HasSubstr("w:pos=\"4680\"/><w:tab w:val=\"right\" w:pos=\"9360\"/>"));
}

TEST_F(DocxExport, RunningHeadsAndTheFirstPage) {
  const struct {
    const char* what;
    running::Line header, footer;
    bool omit_on_first;
    bool parts;
    std::string refs;
  } rows[] = {
      {"a header on the right only",
       {"", "", "{page}"},
       {},
       false,
       true,
       "<w:sectPr><w:headerReference w:type=\"default\" r:id=\"rIdHeader\"/><w:pgSz"},
      {"both, none on the first page",
       {"x", "", ""},
       {"", "y", ""},
       true,
       true,
       "<w:headerReference w:type=\"default\" r:id=\"rIdHeader\"/><w:footerReference w:type=\"default\" "
       "r:id=\"rIdFooter\"/><w:pgSz"},
      {"a first page to spare but nothing running", {}, {}, true, false, "<w:sectPr><w:pgSz"},
  };
  // When a header or footer line has text, both header1 and footer1 are written with their
  // relationships and content types. titlePg appears only when omit_on_first is set and there is
  // something running.
  for (const auto& r : rows) {
    DocxSettings s = defaults();
    s.header = r.header;
    s.footer = r.footer;
    s.omit_on_first = r.omit_on_first;
    run("x", s);
    const Package p = package();
    EXPECT_EQ(p.has("word/header1.xml"), r.parts) << r.what;
    EXPECT_EQ(p.has("word/footer1.xml"), r.parts) << r.what;
    EXPECT_EQ(p["word/_rels/document.xml.rels"].find("rIdFooter") != std::string::npos, r.parts) << r.what;
    EXPECT_EQ(p["[Content_Types].xml"].find("/word/footer1.xml") != std::string::npos, r.parts) << r.what;
    const std::string doc = p["word/document.xml"];
    EXPECT_THAT(doc, HasSubstr(r.refs)) << r.what;
    EXPECT_EQ(doc.find("<w:titlePg/>") != std::string::npos, r.omit_on_first && r.parts) << r.what;
  }
}

TEST_F(DocxExport, CitationsCarryTheirSourcesAsABibliography) {
  // The citation state is shared: the settings hold a pointer to it.
  auto state = std::make_shared<sources::CitationState>();
  sources::SourceEntry book;
  book.kind = "book";
  book.title = sources::FormattableText{"Tides", std::nullopt};
  state->library.insert("brandel", book);
  state->citations = {sources::Runs{{"(Brandel 2020, 4)", false, false}}, std::nullopt};
  DocxSettings s = defaults();
  s.citations = state;
  // brandel is in the library and nobody is not. Only sources that are cited and found in the
  // library go into the bibliography.
  run("As shown @[brandel|4] and @[nobody].", s);
  Package p = package();
  EXPECT_THAT(p.names(), HasSubstr("word/numbering.xml\ncustomXml/item1.xml\ncustomXml/itemProps1.xml\n"
                                   "customXml/_rels/item1.xml.rels\n"));
  const std::string item = p["customXml/item1.xml"];
  EXPECT_THAT(item, HasSubstr("<b:Tag>brandel</b:Tag><b:SourceType>Book</b:SourceType><b:Title>Tides</b:Title>"));
  // The datastore item id comes from the first 32 hex digits of the item's SHA-256, upper-cased
  // and grouped 8-4-4-4-12 in braces.
  std::string id = util::sha256_hex(item).substr(0, 32);
  for (char& c : id) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_THAT(p["customXml/itemProps1.xml"],
              HasSubstr("<ds:datastoreItem ds:itemID=\"{" + id.substr(0, 8) + "-" + id.substr(8, 4) + "-" +
                        id.substr(12, 4) + "-" + id.substr(16, 4) + "-" + id.substr(20) + "}\""));
  EXPECT_THAT(p["customXml/_rels/item1.xml.rels"],
              HasSubstr("relationships/customXmlProps\" Target=\"itemProps1.xml\""));
  EXPECT_THAT(p["[Content_Types].xml"],
              ::testing::EndsWith("<Override PartName=\"/customXml/itemProps1.xml\" ContentType=\"application/"
                                  "vnd.openxmlformats-officedocument.customXmlProperties+xml\"/></Types>"));
  EXPECT_THAT(p["word/_rels/document.xml.rels"],
              ::testing::EndsWith("relationships/customXml\" Target=\"../customXml/item1.xml\"/></Relationships>"));
  EXPECT_THAT(p["word/document.xml"], HasSubstr("(Brandel 2020, 4)"));
  EXPECT_THAT(p["word/document.xml"], HasSubstr("(nobody)"));

  // When no cited key is in the library, no customXml parts or content types are written.
  run("Only @[nobody] here.", s);
  p = package();
  EXPECT_THAT(p.names(), Not(HasSubstr("customXml")));
  EXPECT_THAT(p["[Content_Types].xml"], Not(HasSubstr("customXml")));
}

TEST_F(DocxExport, TheSameTextGivesTheSameBytesInAnyTimeZone) {
  const std::string text = "# One\nA note^[here] and " + figure(put(png(10, 10)), "cap");
  // TZ is restored afterwards. The two zones are far apart in offset, so any local-time stamp
  // written into the package would make the bytes differ.
  testing::ScopedEnv tz{"TZ"};
  testing::ScopedEnv::set("TZ", "Pacific/Kiritimati");
  run(text);
  const std::string first = util::read_file(out_);
  testing::ScopedEnv::set("TZ", "America/Adak");
  run(text);
  EXPECT_TRUE(util::read_file(out_) == first);
}

TEST_F(DocxExport, AnOutputThatCannotBeWrittenFailsWithTheSystemsError) {
  // A folder with the output's name means the write fails. The error text from the system mentions
  // the directory, and the folder is left in place.
  fs::create_directories(dir_ / "taken" / "Tides.docx");  // a folder stands where the file should go
  EXPECT_THAT(testing::error_of([&] { export_docx(project_, "x", defaults(), dir_ / "taken" / "Tides.docx"); }),
              HasSubstr("directory"));
  EXPECT_TRUE(fs::is_directory(dir_ / "taken" / "Tides.docx"));
  util::write_file(dir_ / "plain", "");
  // An ordinary file used as the parent folder also fails.
  EXPECT_NE(testing::error_of([&] { export_docx(project_, "x", defaults(), dir_ / "plain" / "a.docx"); }),
            "(no error)");
  run("first");
  const std::string before = util::read_file(out_);
  run("second");
  EXPECT_NE(util::read_file(out_), before) << "exporting again replaces the file";
}

std::string golden_text(const std::string& file, const std::string& actual) {
  const fs::path path = fs::path(KESTLE_TEST_DATA) / "export" / file;
  // With KESTLE_UPDATE_GOLDEN set, the actual text is first written over the golden file, so the
  // comparison passes and the file's difference is what is read afterwards.
  if (std::getenv("KESTLE_UPDATE_GOLDEN")) util::write_file(path, actual);
  return util::read_file(path);
}

// Regenerate with KESTLE_UPDATE_GOLDEN=1 after a deliberate change, and read the difference.
TEST_F(DocxExport, ASmallDocumentMatchesItsGoldenParts) {
  // Settings and text are chosen to cover a scene break, centred marks, a bullet and a lettered
  // marker, front matter, right alignment, a note, a citation with no state, a line separator, a
  // captioned picture and a page break.
  DocxSettings s = defaults();
  s.scene_break = "* * *";
  s.center_scene_marks = true;
  s.looks.markers[0] = presentation::Marker{"bullet", "\u2013"};
  s.looks.looks[0].front = true;
  s.looks.looks[5].marker = presentation::Marker{"lowerLetter", "%1)"};
  s.looks.looks[7].align = presentation::Align::Right;
  run("# Tides\n"
      "It began with *one* __word__^[A note, **bold**.] and @[brandel|p. 4].\n"
      "\f\n"
      "# One\n"
      "- a bullet\n"
      "1. a letter\n"
      "\n"
      "Right-aligned \u2028 with a break.\n"
      "![a gull](sha256:" +
          put(png(800, 600)) +
          " \"The gull\")\n"
          "~ ~ ~",
      s);
  const Package p = package();
  // Only document, styles and numbering are compared with golden files. The other parts are
  // checked exactly in the tests above.
  for (const char* part : {"document", "styles", "numbering"}) {
    const std::string actual = p["word/" + std::string(part) + ".xml"];
    EXPECT_EQ(actual, golden_text(std::string("small.") + part + ".xml", actual)) << part;
  }
}

}  // namespace
}  // namespace kestle::docx_out
