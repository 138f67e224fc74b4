/*
 * Checks docx::read end to end on packages zipped into a temporary folder. The body is cut into
 * parts at Title paragraphs, and media are listed with their digests but resolve only through
 * relationships to stored media. Fonts are listed by file name and size, comments are placed by
 * part, line and anchor, sections are counted and a page setup is read. Failure cases pin the
 * message each layer reports, from an absent file to size limits, and the bibliography is taken
 * from the first readable customXml item that holds one.
 */
#include "docx/docx.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/util.hpp"
#include "docx_packages.hpp"
#include "error_of.hpp"
#include "model/inline_marks.hpp"
#include "temp_folder.hpp"

namespace kestle::docx {
namespace {

using testing::error_of;
using testing::ZipBuilder;

// A minimal document part around the given paragraphs.
std::string body(const std::string& paragraphs) {
  return "<?xml version=\"1.0\"?><w:document><w:body>" + paragraphs + "</w:body></w:document>";
}
// A one-run paragraph, styled when a style is given; the text goes in unescaped.
std::string para(const std::string& text, const std::string& style = "") {
  const std::string props = style.empty() ? "" : "<w:pPr><w:pStyle w:val=\"" + style + "\"/></w:pPr>";
  return "<w:p>" + props + "<w:r><w:t xml:space=\"preserve\">" + text + "</w:t></w:r></w:p>";
}

// Holds a temporary folder with the path a.docx in it; read_with writes the zip there and reads it
// back.
struct Package {
  testing::TempFolder folder;
  std::filesystem::path path = folder / "a.docx";

  DocxDocument read_with(const ZipBuilder& zip) {
    zip.write(path);
    return docx::read(path);
  }
};

// Each part's name and text, for comparing how the body was cut.
std::vector<std::pair<std::optional<std::string>, std::string>> names_and_texts(const DocxDocument& d) {
  std::vector<std::pair<std::optional<std::string>, std::string>> out;
  for (const DocxPart& p : d.parts) out.emplace_back(p.name, p.text);
  return out;
}

// An empty body still yields exactly one unnamed part with empty text, and every other field of
// the document stays empty, false or zero.
TEST(DocxRead, ABodyWithNothingIsOneEmptyUnnamedPart) {
  Package p;
  const DocxDocument d = p.read_with(ZipBuilder().add("word/document.xml", body("")));
  ASSERT_EQ(d.parts.size(), 1u);
  EXPECT_EQ(d.parts[0], (DocxPart{"empty", "", std::nullopt}));
  EXPECT_TRUE(d.images.empty());
  EXPECT_TRUE(d.comments.empty());
  EXPECT_TRUE(d.fonts.empty());
  EXPECT_FALSE(d.bibliography);
  EXPECT_FALSE(d.setup);
  EXPECT_TRUE(d.sheets.empty());
  EXPECT_EQ(d.sections, 0u);
}

// Only the exact style Title starts a part; its trimmed text names the part and is not part text,
// and a blank title is named (untitled). Text before the first title forms an unnamed part, which
// is left out when the body opens with a title. Two titles in a row, or a title last, give an
// empty part. A page break before a title stays in the part before, so that part exists with empty
// text.
TEST(DocxRead, TheBodyIsCutAtTitleParagraphs) {
  using Parts = std::vector<std::pair<std::optional<std::string>, std::string>>;
  struct Case {
    const char* name;
    std::string paragraphs;
    Parts want;
  };
  const std::vector<Case> cases = {
      {"opening with a title there is no unnamed part", para("One", "Title") + para("a"), Parts{{"One", "a"}}},
      {"text before the first title is the unnamed part", para("a") + para("One", "Title") + para("b"),
       Parts{{std::nullopt, "a"}, {"One", "b"}}},
      {"two titles in a row give an empty part", para("One", "Title") + para("Two", "Title") + para("b"),
       Parts{{"One", ""}, {"Two", "b"}}},
      {"a blank title is untitled, a title is trimmed",
       para(" \u00A0", "Title") + para("a") + para("  Chapter One ", "Title"),
       Parts{{"(untitled)", "a"}, {"Chapter One", ""}}},
      {"other styles are ordinary paragraphs", para("x", "title") + para("y", "Title2"), Parts{{std::nullopt, "x\ny"}}},
      {"a title at the end gives an empty last part", para("a") + para("End", "Title"),
       Parts{{std::nullopt, "a"}, {"End", ""}}},
      {"a page break before a title stays in the part before",
       "<w:p><w:pPr><w:pStyle w:val=\"Title\"/><w:pageBreakBefore/></w:pPr><w:r><w:t>One</w:t></w:r></w:p>" + para("a"),
       Parts{{std::nullopt, ""}, {"One", "a"}}},
  };
  // A fresh package per case.
  for (const Case& c : cases) {
    Package p;
    EXPECT_EQ(names_and_texts(p.read_with(ZipBuilder().add("word/document.xml", body(c.paragraphs)))), c.want)
        << c.name;
  }
}

// rId1 is relative to word/ and rId2 is an absolute /word/ path, and both resolve. rId3 climbs out
// of word/ and rId4 is External, so neither resolves, and their paragraphs keep their fallback
// words.
TEST(DocxRead, ImagesAreListedAndOnlyMediaRelationshipsResolve) {
  const std::string png = "\x89PNG fake one";
  const std::string other = "\x89PNG fake two";
  const auto picture = [](const std::string& id) {
    return "<w:p><w:r><w:drawing><wp:docPr id=\"1\" descr=\"pic\"/><a:blip r:embed=\"" + id +
           "\"/></w:drawing></w:r><w:r><w:t>fallback " + id + "</w:t></w:r></w:p>";
  };
  Package p;
  ZipBuilder()
      .add("word/document.xml", body(picture("rId1") + picture("rId2") + picture("rId3") + picture("rId4")))
      .add("word/_rels/document.xml.rels",
           R"(<Relationships><Relationship Id="rId1" Target="media/image1.png"/>)"
           R"(<Relationship Id="rId2" Target="/word/media/image2.png"/>)"
           R"(<Relationship Id="rId3" Target="../media/image1.png"/>)"
           R"(<Relationship Id="rId4" TargetMode="External" Target="http://example.invalid/a.png"/>)"
           R"(</Relationships>)")
      .add("word/media/image1.png", png)
      .add("word/media/image2.png", other)
      .add("word/media/unused.png", png)
      .add("word/media/imageX.png", other)  // to become a later entry of the same path
      .add("word/fonts/Font1.odttf", std::string(1234, 'f'))
      .add("word/fonts/sub/Font2.odttf", "")
      .write(p.path);
  // Renaming leaves the archive with two entries named word/media/image1.png; both are listed, and
  // the pictures link to the later entry's digest.
  testing::rename_entries(p.path, "word/media/imageX.png", "word/media/image1.png");
  const DocxDocument d = docx::read(p.path);
  ASSERT_EQ(d.images.size(), 4u);
  // Images come in archive order with paths relative to word/, including media that no
  // relationship uses.
  EXPECT_EQ(d.images[0], (DocxImage{"media/image1.png", util::sha256_hex(png), png}));
  EXPECT_EQ(d.images[2].path, "media/unused.png");
  EXPECT_EQ(d.images[3], (DocxImage{"media/image1.png", util::sha256_hex(other), other}));
  EXPECT_EQ(d.parts[0].text, "![pic](sha256:" + util::sha256_hex(other) +
                                 ")\n![pic](sha256:" + util::sha256_hex(other) + ")\nfallback rId3\nfallback rId4");
  // Fonts are the entries under word/fonts, subfolders included, each named by its file name
  // alone, with its size in bytes.
  EXPECT_EQ(d.fonts, (std::vector<DocxFont>{{"Font1.odttf", 1234}, {"Font2.odttf", 0}}));
}

TEST(DocxRead, CommentsArePlacedWhereTheirMarksAre) {
  // A paragraph whose text is wrapped in a comment range and followed by the comment's mark,
  // styled when a style is given.
  const auto marked = [](const std::string& text, const std::string& id, const std::string& style = "") {
    const std::string props = style.empty() ? "" : "<w:pPr><w:pStyle w:val=\"" + style + "\"/></w:pPr>";
    return "<w:p>" + props + "<w:commentRangeStart w:id=\"" + id + "\"/><w:r><w:t>" + text +
           "</w:t></w:r><w:commentRangeEnd w:id=\"" + id + "\"/><w:r><w:commentReference w:id=\"" + id +
           "\"/></w:r></w:p>";
  };
  // Five comments parse. The author is taken as written, entity included, while the text has its
  // runs joined by a space, its entities decoded and its ends trimmed. A comment without an author
  // reads with an empty author, and the self-closing comment 9 is skipped.
  const std::string comments =
      R"(<w:comments><w:comment w:id="1" w:author="A &amp; B"><w:p><w:r><w:t>Hel</w:t></w:r><w:r><w:t>lo</w:t></w:r></w:p></w:comment>)"
      R"(<w:comment w:id="2" w:author="C"><w:p><w:r><w:t> &lt;b&gt; </w:t></w:r></w:p></w:comment>)"
      R"(<w:comment w:id="3"><w:p><w:r><w:t>in a title</w:t></w:r></w:p></w:comment>)"
      R"(<w:comment w:id="4" w:author="D"><w:p><w:r><w:t>no mark</w:t></w:r></w:p></w:comment>)"
      R"(<w:comment w:author="E"><w:p><w:r><w:t>no id</w:t></w:r></w:p></w:comment>)"
      R"(<w:comment w:id="9" w:author="F"/></w:comments>)";
  Package p;
  const DocxDocument d = p.read_with(
      ZipBuilder()
          .add("word/document.xml", body(marked("first", "1") + para("x") + marked("Chapter Two", "3", "Title") +
                                         para("a") + para("b") + marked("third", "2")))
          .add("word/comments.xml", comments));
  ASSERT_EQ(d.comments.size(), 5u);  // the empty element of id 9 is no match
  // A comment without w:id keeps its author and text and gets no placement.
  const WordComment unplaced_e{"", "E", "no id", std::nullopt, std::nullopt, std::nullopt, std::nullopt};
  EXPECT_EQ(d.comments[0],
            (WordComment{"1", "A &amp; B", "Hel lo", std::nullopt, 0, inline_marks::text_hash("first"), "first"}));
  EXPECT_EQ(d.comments[1], (WordComment{"2", "C", "<b>", "Chapter Two", 2, inline_marks::text_hash("third"), "third"}));
  // A mark in a title belongs to the part before it, one past its last record.
  EXPECT_EQ(d.comments[2], (WordComment{"3", "", "in a title", std::nullopt, 2, inline_marks::text_hash("Chapter Two"),
                                        "Chapter Two"}));
  // Comment 4 has no mark in the body, so it keeps only its id, author and text.
  EXPECT_EQ(d.comments[3], (WordComment{"4", "D", "no mark", std::nullopt, std::nullopt, std::nullopt, std::nullopt}));
  EXPECT_EQ(d.comments[4], unplaced_e);
}

// Three sections are expected: the sectPr in a paragraph's properties, the body's final sectPr and
// the sectPrChange element. The page comes from pgSz in twentieths of a point, so 12240 by 15840
// gives 612 by 792, a Letter page. A setup with line spacing 1 is read from a package holding only
// the document part.
TEST(DocxRead, SectionsAndSetUp) {
  Package p;
  const std::string letter = R"(<w:pgSz w:w="12240" w:h="15840"/>)";
  const DocxDocument d = p.read_with(ZipBuilder().add(
      "word/document.xml", body(para("a") + "<w:p><w:pPr><w:sectPr>" + letter + "</w:sectPr></w:pPr></w:p>" +
                                para("b") + "<w:sectPr>" + letter + "</w:sectPr><w:sectPrChange/>")));
  EXPECT_EQ(d.sections, 3u);
  ASSERT_TRUE(d.setup);
  EXPECT_EQ(d.setup->line_spacing, 1.0f);
  ASSERT_EQ(d.sheets.size(), 1u);
  EXPECT_EQ(d.sheets.at("(main)").page, (presentation::Page{612, 792, false, false}));
}

// ---- Packages that cannot be read ------------------------------------------------------------------

TEST(DocxReadFailures, EachLayerSaysWhatWentWrong) {
  // The one valid body used by every failure case that needs a document.
  const std::string doc = body(para("a"));
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path&)> make;
    std::string want;
  };
  // Each layer reports its own message: a document entry absent or differing in case, a bad
  // checksum, a file that is not a zip, invalid UTF-8 in styles or comments, and an absent file.
  // The size checks use each entry's declared size. One entry over 256 MiB is refused before
  // anything is read. A running total over 1 GiB is refused at the entry that crosses it: four 250
  // MiB entries make 1000 MiB and the fifth makes 1250, so 4.png is named.
  const std::vector<Case> cases = {
      {"no document", [&](const auto& path) { ZipBuilder().add("word/other.xml", doc).write(path); },
       "specified file not found in archive"},
      {"the document's name differs in case",
       [&](const auto& path) { ZipBuilder().add("word/Document.xml", doc).write(path); },
       "specified file not found in archive"},
      {"a bad checksum",
       [&](const auto& path) {
         // Patching the stored text after writing leaves the recorded checksum wrong, which the
         // read reports.
         ZipBuilder().add("word/document.xml", doc, true).write(path);
         testing::patch_file(path, "<w:t xml:space=\"preserve\">a", "<w:t xml:space=\"preserve\">b");
       },
       "Invalid checksum"},
      {"styles not UTF-8",
       [&](const auto& path) {
         ZipBuilder().add("word/document.xml", doc).add("word/styles.xml", "<w:styles>\xC3(</w:styles>").write(path);
       },
       "stream did not contain valid UTF-8"},
      {"comments not UTF-8",
       [&](const auto& path) {
         ZipBuilder().add("word/document.xml", doc).add("word/comments.xml", "\xFF").write(path);
       },
       "stream did not contain valid UTF-8"},
      {"a bad checksum in a picture",
       [&](const auto& path) {
         ZipBuilder().add("word/document.xml", doc).add("word/media/a.png", "PNGDATA", true).write(path);
         // Media entries are read and checked as well as the XML parts.
         testing::patch_file(path, "PNGDATA", "PNGDATB");
       },
       "Invalid checksum"},
      {"not a zip", [](const auto& path) { util::write_file(path, "this is no archive at all, just text"); },
       "invalid Zip archive: Not a zip archive"},
      {"an empty file", [](const auto& path) { util::write_file(path, ""); }, "invalid Zip archive: Not a zip archive"},
      {"no file", [](const auto&) {}, "No such file or directory (os error 2)"},
      {"an entry declaring 300 MiB is refused before anything is read",
       [&](const auto& path) {
         ZipBuilder().add("word/document.xml", doc).add("word/media/big.png", "small", true).write(path);
         // 300u << 20 is 300 MiB declared for the entry, over the 256 MiB limit.
         testing::declare_size(path, "word/media/big.png", 300u << 20);
       },
       "the entry \"word/media/big.png\" is larger than the 256 MiB an entry may hold"},
      {"entries adding up to more than 1 GiB",
       [&](const auto& path) {
         ZipBuilder b;
         b.add("word/document.xml", doc);
         for (int i = 0; i < 5; ++i) b.add("word/media/" + std::to_string(i) + ".png", "x", true);
         b.write(path);
         for (int i = 0; i < 5; ++i)
           testing::declare_size(path, "word/media/" + std::to_string(i) + ".png", 250u << 20);
       },
       "the entries read hold more than the 1 GiB a file may hold, counting up to \"word/media/4.png\""},
      {"an entry holding more than it declares",
       [&](const auto& path) {
         ZipBuilder().add("word/document.xml", doc).add("word/media/a.png", std::string(5000, 'z')).write(path);
         // Declares 10 bytes for an entry that holds 5000, so the read fails, naming the declared
         // size.
         testing::declare_size(path, "word/media/a.png", 10);
       },
       "the entry \"word/media/a.png\" holds more than the 10 bytes it declares"},
  };
  // A fresh folder per case, so no case sees another's file.
  for (const Case& c : cases) {
    testing::TempFolder folder;
    const auto path = folder / "a.docx";
    c.make(path);
    EXPECT_EQ(error_of([&] { docx::read(path); }), c.want) << c.name;
  }
}

// A package holding only the document and a font entry still reads, with the heading rendered as #
// b.
TEST(DocxReadFailures, MissingOptionalPartsAreTolerated) {
  Package p;
  const DocxDocument d = p.read_with(
      ZipBuilder().add("word/document.xml", body(para("a") + para("b", "Heading1"))).add("word/fonts/f.ttf", "xx"));
  EXPECT_EQ(d.parts[0].text, "a\n# b");
}

// ---- The Word bibliography ---------------------------------------------------------------------------

TEST(DocxBibliography, TheFirstReadableItemThatIsOne) {
  // A minimal bibliography Sources document with one tag.
  const std::string bib = R"(<?xml version="1.0"?><b:Sources xmlns:b="http://schemas.openxmlformats.org/)"
                          R"(officeDocument/2006/bibliography"><b:Source><b:Tag>Smi20</b:Tag></b:Source></b:Sources>)";
  const std::string doc = body(para("a"));
  struct Case {
    const char* name;
    ZipBuilder zip;
    std::optional<std::string> want;
  };
  std::vector<Case> cases;
  // item1 mentions the bibliography namespace text but has no sources and is passed over, and
  // itemProps2 is not an item; item2's text is returned as it is.
  cases.push_back({"in the second item",
                   ZipBuilder()
                       .add("word/document.xml", doc)
                       .add("customXml/item1.xml", "<root>2006/bibliography but no sources</root>")
                       .add("customXml/itemProps2.xml", bib)
                       .add("customXml/item2.xml", bib),
                   bib});
  // Invalid UTF-8 makes item1 skipped; the trailing space kept from item2 shows that the text is
  // returned untrimmed.
  cases.push_back({"an unreadable item is passed over",
                   ZipBuilder()
                       .add("word/document.xml", doc)
                       .add("customXml/item1.xml", "\xFF" + bib)
                       .add("customXml/item2.xml", bib + " "),
                   bib + " "});
  // Archive order decides, not the number in the name: item9 was added first.
  cases.push_back({"the first of two in directory order",
                   ZipBuilder()
                       .add("word/document.xml", doc)
                       .add("customXml/item9.xml", bib + "9")
                       .add("customXml/item1.xml", bib + "1"),
                   bib + "9"});
  // Nothing matches a lower-case customxml folder, an upper-case XML extension or a file in a
  // subfolder, so no bibliography is found.
  cases.push_back({"names outside the rule",
                   ZipBuilder()
                       .add("word/document.xml", doc)
                       .add("customxml/item1.xml", bib)
                       .add("customXml/item1.XML", bib)
                       .add("customXml/items/Props.xml", bib),
                   std::nullopt});
  for (const Case& c : cases) {
    Package p;
    EXPECT_EQ(p.read_with(c.zip).bibliography, c.want) << c.name;
  }
}

}  // namespace
}  // namespace kestle::docx
