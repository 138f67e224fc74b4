// "exporthtml" and "exportepub" through the request road on a fixture project, checked by outside
// peers (epubcheck, xmllint, headless Chromium) and by our own reading of the archive.
#include <gtest/gtest.h>
#include <zip.h>
#include <pugixml.hpp>

#include <filesystem>
#include <string>
#include <vector>

#include "api_scenario.hpp"
#include "base/util.hpp"
#include "model/checkpoint.hpp"
#include "model/inline_marks.hpp"
#include "model/store.hpp"
#include "run_program.hpp"

namespace kestle::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using presentation::Face;
using presentation::Marker;

// One archive entry as our reader sees it.
struct ZipEntry {
  std::string name;
  std::string bytes;
  // True when the entry's compression method is ZIP_CM_STORE, meaning it is stored uncompressed.
  bool stored = false;
};

std::vector<ZipEntry> read_zip(const fs::path& path) {
  int err = 0;
  // ZIP_CHECKCONS makes libzip check the archive's consistency on open. A failure is recorded as a
  // test failure and an empty list is returned, so the callers' size assertions fail instead of
  // the loop dereferencing null.
  zip_t* za = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &err);
  EXPECT_NE(za, nullptr) << "libzip error " << err;
  std::vector<ZipEntry> out;
  if (za == nullptr) return out;
  // Entries are read in central-directory index order, so the tests below can check the order in
  // which the writer placed them.
  for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i) {
    zip_stat_t st;
    zip_stat_index(za, static_cast<zip_uint64_t>(i), 0, &st);
    // The buffer is sized to the entry's uncompressed size first, so one zip_fread fills it and
    // can be checked against that size.
    ZipEntry e{st.name, std::string(st.size, '\0'), st.comp_method == ZIP_CM_STORE};
    zip_file_t* f = zip_fopen_index(za, static_cast<zip_uint64_t>(i), 0);
    EXPECT_EQ(zip_fread(f, e.bytes.data(), st.size), static_cast<zip_int64_t>(st.size));
    zip_fclose(f);
    out.push_back(std::move(e));
  }
  zip_close(za);
  return out;
}

// A linear search for the first entry with that name, returning nullptr when there is none.
const ZipEntry* entry(const std::vector<ZipEntry>& entries, std::string_view name) {
  for (const ZipEntry& e : entries) {
    if (e.name == name) return &e;
  }
  return nullptr;
}

// ImageMagick's convert draws a 6x4 single-colour picture in the format given by the extension.
// Each call overwrites pic.<type> and returns its bytes, which are then stored.
std::string image_file(const TempFolder& dir, const std::string& type) {
  const fs::path path = dir / ("pic." + type);
  run_program({"convert", "-size", "6x4", "xc:#c33", path.string()});
  return util::read_file(path);
}

class HtmlExport : public Scenario {
 protected:
  // Every request and save in these tests uses the same "book" folder under the temporary
  // directory.
  std::string project() const { return (temp() / "book").string(); }

  json request(std::string cmd, std::string tab, const fs::path& out) const {
    return {{"cmd", std::move(cmd)}, {"project", project()}, {"tab", std::move(tab)}, {"out", out.string()}};
  }

  // Saves the tabs with their looks and the document's set-up, as an import would.
  std::string save(const std::vector<std::pair<std::string, std::string>>& tabs, presentation::Presentation looks,
                   std::optional<std::string> parent = std::nullopt) const {
    // Every tab is saved as "prose", and only the first tab is listed as a manuscript. The refusal
    // text "Book (manuscript), Notes" depends on that. The parent links this state to an earlier
    // one, and the returned id can be passed back as the "id" of a request.
    std::vector<checkpoint::TabToSave> list;
    for (const auto& [name, text] : tabs) list.push_back({name, "prose", text});
    checkpoint::SaveOptions options;
    options.manuscripts = std::vector<std::string>{tabs.front().first};
    options.page = presentation::PageSetup{18.0f, 1.5f, 0.0f, false, std::nullopt, std::nullopt};
    options.presentation = std::move(looks);
    options.parent = std::move(parent);
    return checkpoint::save(project(), list, options).id;
  }

  // Headless Chromium with a profile of its own; what it prints on standard output.
  std::string chromium(const std::vector<std::string>& args) const {
    // A profile folder under the temporary directory keeps runs from sharing browser state.
    // run_program returns what Chromium printed.
    std::vector<std::string> all = {"chromium", "--headless", "--no-sandbox", "--disable-gpu",
                                    "--user-data-dir=" + (temp() / "chromium").string()};
    all.insert(all.end(), args.begin(), args.end());
    return run_program(all);
  }

  // The project's store is opened on each call. The return value is the key that figure markup
  // uses.
  std::string put(std::string_view bytes) const { return store::put(store::open(project()), bytes); }

  // The fixture: front matter, headings at levels 1, 3, 2, lists that skip levels and change kind, a note
  // that tries to hold a note, four kinds of picture (one without alt text) and one that is missing,
  // faces and markers.
  void fixture() {
    // The four stored pictures are real files of their formats. The 64 '7' key is never stored, so
    // it is reported as missing.
    const std::string png = put(image_file(temp(), "png"));
    const std::string jpeg = put(image_file(temp(), "jpg"));
    const std::string gif = put(image_file(temp(), "gif"));
    const std::string svg =
        put("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"40\" height=\"20\"><rect width=\"40\" height=\"20\" "
            "fill=\"#36c\"/></svg>");
    const std::string gone(64, '7');
    const std::string text =
        "# The Salt Road\n"
        "# Chapter One\n"
        "It began with *salt* and __rope__.^[A note that tries ^[to hold another] note.] Then a citation "
        "@[smith | p. 4].\n"
        "![A red square](sha256:" +
        png +
        " \"The *red* square\")\n"
        "### A deep section\n"
        "- first item\n"
        "    - a skipped level\n"
        "  1. a changed kind\n"
        "- back out\n"
        "\n"
        "## Section two\n"
        "A picture without words ![](sha256:" +
        jpeg + ") and one that is gone ![the gone one](sha256:" + gone +
        ").\n"
        "![A gif](sha256:" +
        gif + ") ![An svg](sha256:" + svg +
        ")\n"
        "\f\n"
        "Set in its own face, & centred <here>.";
    presentation::Sheet sheet;
    sheet.markers[0] = Marker{"bullet", "\u2022"};
    sheet.markers[1] = Marker{"bullet", "\u2605"};
    sheet.markers[2] = Marker{"lowerRoman", std::nullopt};
    presentation::Look front;
    front.front = true;
    // Sheet entries are keyed by the hash of a paragraph's exact text. The strings here must match
    // the fixture's lines character for character, or the looks end up unplaced.
    sheet.entries.push_back({*inline_marks::text_hash("The Salt Road"), 0, front});
    presentation::Look look;
    look.align = presentation::Align::Center;
    look.face = Face{"EB Garamond", true};
    look.space_after = 1;
    sheet.entries.push_back({*inline_marks::text_hash("Set in its own face, & centred <here>."), 14, look});
    // The looks are attached only to the "Book" tab, and "Notes" keeps none.
    save({{"Book", text}, {"Notes", "Plain notes."}}, {{"Book", sheet}});
    pictures_ = {png, jpeg, gif, svg};
  }

  std::vector<std::string> pictures_;
};

TEST_F(HtmlExport, OutsideCheckersAcceptTheHtmlFileAndTheEpub) {
  fixture();
  const fs::path html = temp() / "out" / "book.html";
  const json reply = ok(request("exporthtml", "Book", html));
  // keys_of lists the reply's keys in sorted order with a trailing space each.
  EXPECT_EQ(keys_of(reply), "bytes figures headings missing_images path warnings ");
  EXPECT_EQ(reply["path"], html.string());
  EXPECT_EQ(reply["bytes"], fs::file_size(html));
  EXPECT_EQ(reply["headings"], 3) << "front matter is not numbered";
  // The figure count includes the missing picture: png, jpeg, the missing one, gif and svg.
  EXPECT_EQ(reply["figures"], 5);
  EXPECT_EQ(reply["missing_images"], json::array({std::string(64, '7')}));
  const std::vector<std::string> warnings = reply["warnings"];
  EXPECT_TRUE(util::list_contains(warnings,
                                  "heading level jumps from 1 to 3 (\"A deep section\"); assistive "
                                  "technology reads that as a missing level"))
      << reply;
  // xmllint checks that the HTML file is well-formed XML.
  run_program({"xmllint", "--noout", html.string()});

  const fs::path epub = temp() / "out" / "book.epub";
  const json epub_reply = ok(request("exportepub", "Book", epub));
  EXPECT_EQ(epub_reply["bytes"], fs::file_size(epub));
  // The EPUB is written from the same body, so its warnings must equal the HTML file's exactly.
  EXPECT_EQ(epub_reply["warnings"], reply["warnings"]);
  // Debian installs the checker as a bare jar, so Java runs it.
  run_program({"java", "-jar", "/usr/share/java/epubcheck.jar", "--quiet", epub.string()});

  const std::vector<ZipEntry> entries = read_zip(epub);
  ASSERT_GE(entries.size(), 10u);
  EXPECT_EQ(entries[0].name, "mimetype");
  EXPECT_TRUE(entries[0].stored);
  // Following the ZIP format's 30-byte local header, a stored entry with no extra field puts its
  // name and its contents side by side. Finding them at offset 30 shows that mimetype is the very
  // first local entry.
  EXPECT_EQ(util::read_file(epub).substr(30, 28), "mimetypeapplication/epub+zip") << "nothing precedes it";
  const std::vector<std::string> first = {"mimetype",       "META-INF/container.xml", "EPUB/package.opf",
                                          "EPUB/nav.xhtml", "EPUB/text.xhtml",        "EPUB/style.css"};
  for (std::size_t i = 0; i < first.size(); ++i) EXPECT_EQ(entries[i].name, first[i]);
  std::size_t images = 0;
  // Raster pictures are stored uncompressed and only the SVG is compressed. Four pictures are
  // carried, including the jpeg that has no alt text, while the missing one adds no file.
  for (const ZipEntry& e : entries) {
    if (!e.name.starts_with("EPUB/images/")) continue;
    ++images;
    EXPECT_EQ(e.stored, !e.name.ends_with(".svg")) << e.name;
  }
  EXPECT_EQ(images, 4u);
  // Each XHTML entry is written out under its own file name so that xmllint can check it on its
  // own.
  for (const ZipEntry& e : entries) {
    if (!e.name.ends_with(".xhtml")) continue;
    const fs::path copy = temp() / fs::path(e.name).filename();
    util::write_file(copy, e.bytes);
    run_program({"xmllint", "--noout", copy.string()});
  }

  // The package says an image lacks a description; the navigation nests 1 > 3, 2 without empty lists.
  pugi::xml_document opf;
  ASSERT_TRUE(opf.load_string(entry(entries, "EPUB/package.opf")->bytes.c_str()));
  // "visual" is added because one picture lacks a description. The webp test below, whose picture
  // has alt text, expects "textual" alone.
  EXPECT_STREQ(opf.select_node("//meta[@property='schema:accessModeSufficient']").node().text().get(),
               "textual,visual");
  EXPECT_EQ(opf.select_nodes("//manifest/item").size(), 7u);
  pugi::xml_document nav;
  ASSERT_TRUE(nav.load_string(entry(entries, "EPUB/nav.xhtml")->bytes.c_str()));
  // The front-matter heading is excluded, so Chapter One is the only top-level item. The level-3
  // and level-2 headings sit as its two children, with no empty list made for the skipped level,
  // which leaves two ol elements in all. h3 is the third numbered heading, "Section two".
  EXPECT_EQ(nav.select_nodes("//ol").size(), 2u);
  EXPECT_EQ(nav.select_nodes("//nav/ol/li").size(), 1u);
  EXPECT_EQ(nav.select_nodes("//nav/ol/li/ol/li").size(), 2u);
  EXPECT_STREQ(nav.select_node("//nav/ol/li/ol/li[2]/a").node().attribute("href").value(), "text.xhtml#h3");

  // Headless Chromium draws the HTML file; the picture is kept with the build's artefacts.
  const fs::path shots = fs::path(KESTLE_BIN_DIR).parent_path() / "artefacts";
  fs::create_directories(shots);
  const fs::path shot = shots / "html-export.png";
  fs::remove(shot);
  chromium({"--window-size=900,1400", "--screenshot=" + shot.string(), "file://" + html.string()});
  EXPECT_GT(fs::file_size(shot), 1000u);
}

TEST_F(HtmlExport, TwoExportsGiveTheSameBytes) {
  fixture();
  // Each format is exported twice, to different paths, and the bytes must match. Anything varying
  // between runs would break this.
  for (const std::string cmd : {"exporthtml", "exportepub"}) {
    ok(request(cmd, "Book", temp() / "a"));
    ok(request(cmd, "Book", temp() / "b"));
    EXPECT_EQ(util::read_file(temp() / "a"), util::read_file(temp() / "b")) << cmd;
  }
}

TEST_F(HtmlExport, AWebpPictureTravelsAsAFileOfItsOwnType) {
  const std::string webp = put(image_file(temp(), "webp"));
  save({{"Pictures", "![A red square](sha256:" + webp + ")"}}, {});
  const fs::path epub = temp() / "w.epub";
  const json reply = ok(request("exportepub", "Pictures", epub));
  EXPECT_EQ(reply["figures"], 1);
  EXPECT_EQ(reply["missing_images"], json::array());
  const std::vector<ZipEntry> entries = read_zip(epub);
  // The entry is named by hash with the extension of its detected type, and is stored uncompressed
  // like the other rasters.
  const ZipEntry* picture = entry(entries, "EPUB/images/" + webp + ".webp");
  ASSERT_NE(picture, nullptr);
  EXPECT_TRUE(picture->stored);
  pugi::xml_document opf;
  ASSERT_TRUE(opf.load_string(entry(entries, "EPUB/package.opf")->bytes.c_str()));
  EXPECT_STREQ(opf.select_node("//manifest/item[@id='img-0']").node().attribute("media-type").value(), "image/webp");
  EXPECT_STREQ(opf.select_node("//meta[@property='schema:accessModeSufficient']").node().text().get(), "textual");
  pugi::xml_document nav;
  ASSERT_TRUE(nav.load_string(entry(entries, "EPUB/nav.xhtml")->bytes.c_str()));
  // With no headings, the navigation has a single entry that links to the text file without a
  // fragment.
  EXPECT_STREQ(nav.select_node("//nav/ol/li/a").node().attribute("href").value(), "text.xhtml");

  const fs::path html = temp() / "w.html";
  ok(request("exporthtml", "Pictures", html));
  // The HTML file inlines the picture. The test checks only the start of the base64 data.
  EXPECT_NE(util::read_file(html).find("src=\"data:image/webp;base64,UklGR"), std::string::npos);
}

TEST_F(HtmlExport, AHostileFaceNameCannotRunAScript) {
  presentation::Sheet sheet;
  presentation::Look look;
  // The face name is markup that would close the style element and open a script. Checking
  // Chromium's parsed DOM shows it stayed inside the stylesheet.
  look.face = Face{"</style><script>document.title='x'</script>", true};
  sheet.entries.push_back({*inline_marks::text_hash("Only words."), 0, look});
  save({{"Hostile", "Only words."}}, {{"Hostile", sheet}});
  const fs::path html = temp() / "hostile.html";
  ok(request("exporthtml", "Hostile", html));
  const std::string dom = chromium({"--dump-dom", "file://" + html.string()});
  // The title comes from the tab name. An intact title, no script element and the face class still
  // on the paragraph together show the name did not break out of the CSS.
  EXPECT_NE(dom.find("<title>Hostile</title>"), std::string::npos) << dom;
  EXPECT_EQ(dom.find("<script"), std::string::npos) << dom;
  EXPECT_NE(dom.find("<p class=\"kestle-face-1\" dir=\"auto\">Only words.</p>"), std::string::npos) << dom;
}

TEST_F(HtmlExport, RefusalsNameWhatIsMissingAndLeaveNothingBehind) {
  // Before any save, the request is refused with the reason given here.
  expect_refusals({{request("exporthtml", "Book", temp() / "x.html"), "no saved state yet"}});
  save({{"Book", "Words."}, {"Notes", "More."}}, {});
  expect_refusals({{request("exportepub", "Draft", temp() / "x.epub"),
                    "no tab named \"Draft\". This project has: Book (manuscript), Notes"}});
  // Writing over a folder fails with the system's reason; no temporary file is left beside it.
  fs::create_directories(temp() / "taken" / "inside");
  const std::string error = fails(request("exporthtml", "Book", temp() / "taken"));
  EXPECT_FALSE(error.empty());
  std::size_t siblings = 0;
  // The export's temporary file would be a sibling whose name starts with ".taken". None may
  // remain after the failure, and the folder and its contents must be left as they were.
  for (const auto& e : fs::directory_iterator(temp().path()))
    siblings += e.path().filename().string().starts_with(".taken");
  EXPECT_EQ(siblings, 0u);
  EXPECT_TRUE(fs::is_directory(temp() / "taken" / "inside"));
}

TEST_F(HtmlExport, AnEarlierStateIsExportedWhenNamed) {
  const std::string first = save({{"Book", "# First words"}}, {});
  // The second save names the first as its parent. A request with "id" exports that earlier state,
  // and one without it exports the latest.
  save({{"Book", "# Second words"}}, {}, first);
  const fs::path out = temp() / "first.html";
  ok({{"cmd", "exporthtml"}, {"project", project()}, {"tab", "Book"}, {"out", out.string()}, {"id", first}});
  EXPECT_NE(util::read_file(out).find("First words"), std::string::npos);
  ok(request("exporthtml", "Book", out));
  EXPECT_NE(util::read_file(out).find("Second words"), std::string::npos);
}

}  // namespace
}  // namespace kestle::testing
