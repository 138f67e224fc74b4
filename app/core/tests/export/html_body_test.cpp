// The XHTML body of HTML and EPUB exports: blocks, lists, breaks, inline marks, figures, notes,
// and the warnings in the order the author reads them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/util.hpp"
#include "export/html_body.hpp"
#include "export/html_style.hpp"
#include "model/store.hpp"
#include "temp_folder.hpp"

namespace kestle::html {
namespace {

using presentation::Align;
using presentation::Face;
using presentation::Marker;

// Keys are 64 characters long, like the store's hashes. kPic has an image file and kGone is absent
// from images(), so it exercises the missing-figure path.
const std::string kPic(64, 'a');   // in the images
const std::string kGone(64, 'b');  // not in the store
// kBlank differs from kPic in every character. Warnings quote only a key's first 12 characters,
// which here are "cccccccccccc".
const std::string kBlank = std::string(63, 'c') + "d";

// Two kinds of source are set up. kPic is a packaged file whose src and path are the same, and
// kBlank is an inline data URI with no path.
HtmlImages images() {
  HtmlImages im;
  im.sources[kPic] = HtmlImage{"images/" + kPic + ".png", "images/" + kPic + ".png", "image/png"};
  im.sources[kBlank] = HtmlImage{"data:image/gif;base64,R0lG", std::nullopt, "image/gif"};
  return im;
}

// Builds figure markup. The caption goes in quotes after the key and is left out entirely when
// empty.
std::string fig(const std::string& hash, const std::string& alt, const std::string& caption = "") {
  return "![" + alt + "](sha256:" + hash + (caption.empty() ? "" : " \"" + caption + "\"") + ")";
}

// Every field of the settings stays at its default except the looks.
HtmlBody body(std::string_view text, presentation::PlacedSheet looks = {}) {
  presentation::HtmlSettings s;
  s.looks = std::move(looks);
  return write_body(text, s, images());
}

TEST(HtmlBody, BlocksBreaksAndListsAsMarkup) {
  struct Case {
    std::string text;
    std::string html;
  };
  const std::string img = "<img src=\"images/" + kPic + ".png\" alt=\"A map\" />";
  // A blank line becomes a scene-break rule, and so does a trailing newline. "\f\n" gives the next
  // paragraph the page-break class, or the rule when a blank line follows. Four spaces of indent
  // put an item two levels deep. Control characters and U+FFFF are dropped, U+2028 becomes <br />,
  // and quotes in text stay unescaped. A missing figure in a list item with empty alt is replaced
  // by text naming the first 12 characters of its key.
  const Case cases[] = {
      {"", ""},
      {"A\n\nB", "<p dir=\"auto\">A</p>\n<hr class=\"scene-break\" />\n<p dir=\"auto\">B</p>\n"},
      {"A\n", "<p dir=\"auto\">A</p>\n<hr class=\"scene-break\" />\n"},
      {"\f\nA", "<p class=\"page-break\" dir=\"auto\">A</p>\n"},
      {"\f\n\nA", "<hr class=\"scene-break page-break\" />\n<p dir=\"auto\">A</p>\n"},
      // A list item leaves the page break to the next paragraph.
      {"\f\n- item\nB", "<ul>\n<li dir=\"auto\">item</li></ul>\n<p class=\"page-break\" dir=\"auto\">B</p>\n"},
      // A skipped level is opened with a bare item.
      {"- a\n    - b\n- c",
       "<ul>\n<li dir=\"auto\">a<ul>\n<li><ul>\n<li dir=\"auto\">b</li></ul>\n</li></ul>\n</li><li "
       "dir=\"auto\">c</li></ul>\n"},
      // A change of kind inside the open outer item.
      {"- a\n  - b\n  1. c\n2. d",
       "<ul>\n<li dir=\"auto\">a<ul>\n<li dir=\"auto\">b</li></ul>\n<ol>\n<li dir=\"auto\">c</li></ol>\n</li></ul>\n"
       "<ol>\n<li dir=\"auto\">d</li></ol>\n"},
      {"***__x__*** ~~s~~ a<b&c\x01\"'\u2028y\xEF\xBF\xBF",
       "<p dir=\"auto\"><strong><em><u>x</u></em></strong> <s>s</s> a&lt;b&amp;c\"'<br />y</p>\n"},
      {"See @[smith | p. <4>] and @[doe].",
       "<p dir=\"auto\">See <span class=\"citation\" data-key=\"smith\" data-locator=\"p. &lt;4&gt;\"></span> and "
       "<span class=\"citation\" data-key=\"doe\"></span>.</p>\n"},
      // Figures split a paragraph; the page break goes to the first piece only.
      {"\f\nBefore " + fig(kPic, "A map", "The *coast*") + " after",
       "<p class=\"page-break\" dir=\"auto\">Before </p>\n<figure>\n" + img +
           "\n<figcaption dir=\"auto\">The <em>coast</em></figcaption>\n</figure>\n<p dir=\"auto\"> after</p>\n"},
      {fig(kPic, "A map"), "<figure>\n" + img + "\n</figure>\n"},
      // A piece that is only a line break is dropped.
      {fig(kPic, "A map") + "\u2028", "<figure>\n" + img + "\n</figure>\n"},
      {"- " + fig(kGone, "") + " x",
       "<ul>\n<li dir=\"auto\">[image not in this copy of the store: bbbbbbbbbbbb] x</li></ul>\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(body(c.text).html, c.html) << c.text;
}

TEST(HtmlBody, HeadingsAreNumberedAndCheckedForLevels) {
  struct Case {
    std::string text;
    std::vector<std::string> ids;
    std::vector<std::string> warnings;
  };
  const std::string long_title(50, 'x');
  // Ids are numbered by position among the numbered headings. Only an upward jump of more than one
  // level warns, so going down from 3 to 1 is silent. The quoted title is cut to 40 characters and
  // is built from plain text with the note's marks removed, as "B note text" shows.
  const Case cases[] = {
      {"# A\n## B\n### C", {"h1", "h2", "h3"}, {}},
      {"## " + long_title,
       {"h1"},
       {"the first heading is level 2, not level 1 (\"" + long_title.substr(0, 40) + "\")"}},
      {"# A\n### B ^[note *text*]",
       {"h1", "h2"},
       {"heading level jumps from 1 to 3 (\"B note text\"); assistive technology reads that as a missing level"}},
      {"### A\n# B\n## C", {"h1", "h2", "h3"}, {"the first heading is level 3, not level 1 (\"A\")"}},
  };
  for (const Case& c : cases) {
    const HtmlBody b = body(c.text);
    std::vector<std::string> ids;
    for (const NavHeading& h : b.headings) ids.push_back(h.id);
    EXPECT_EQ(ids, c.ids) << c.text;
    EXPECT_EQ(b.warnings, c.warnings) << c.text;
  }
}

TEST(HtmlBody, FrontMatterAndLooksCarryTheirClasses) {
  // Looks are indexed by paragraph position from 0. Front matter gets no id and keeps its
  // space-after class. A face set over the whole paragraph (true) becomes a kestle-face class, and
  // a partial one (false) only adds a warning. Marker classes are numbered from 1 in the order
  // they are used.
  presentation::PlacedSheet looks;
  looks.looks[0].front = true;
  looks.looks[0].space_after = 2;
  looks.looks[2].align = Align::Center;
  looks.looks[2].space_after = 1;  // never on a body paragraph
  looks.looks[3].face = Face{"Garamond", true};
  looks.looks[4].face = Face{"Inline", false};
  looks.markers[0] = Marker{"bullet", "\u25CB"};
  looks.looks[6].marker = Marker{"upperRoman", std::nullopt};
  const HtmlBody b = body("# Title page\n# One\nCentred\nSet\nPartly\n- a\n- b\n\f\n## Two", looks);
  EXPECT_EQ(
      b.html,
      "<h1 class=\"front space-after-2\" dir=\"auto\">Title page</h1>\n"
      "<h1 id=\"h1\" dir=\"auto\">One</h1>\n"
      "<p class=\"align-center\" dir=\"auto\">Centred</p>\n"
      "<p class=\"kestle-face-1\" dir=\"auto\">Set</p>\n"
      "<p dir=\"auto\">Partly</p>\n"
      "<ul>\n<li class=\"kestle-marker-1\" dir=\"auto\">a</li><li class=\"kestle-marker-2\" dir=\"auto\">b</li></ul>\n"
      "<h2 id=\"h2\" class=\"page-break\" dir=\"auto\">Two</h2>\n");
  // Front matter is not counted, so "One" and "Two" are the only headings.
  ASSERT_EQ(b.headings.size(), 2u);
  EXPECT_EQ(b.headings[1].title, "Two");
  EXPECT_EQ(b.warnings, (std::vector<std::string>{
                            "1 paragraph carries a typeface (Inline) over only part of its text; that is a range and "
                            "this export sets faces per paragraph, so those passages are set in the body face"}));
}

TEST(HtmlBody, NotesAreNumberedAsMetWithTheirFiguresInside) {
  // Notes are numbered 1, 2, 3 in reading order, across paragraphs and headings. Their bodies go
  // to one section at the end. A figure inside a note splits it, which puts the back link in a
  // paragraph of its own. U+2028 inside a note becomes <br />.
  const HtmlBody b = body("One^[First " + fig(kPic, "A map") + "] two^[Second\u2028line]\n# ^[In heading]");
  EXPECT_EQ(
      b.html,
      "<p dir=\"auto\">One<sup class=\"footnote-ref\"><a href=\"#fn1\" id=\"fnref1\" role=\"doc-noteref\">1</a>"
      "</sup> two<sup class=\"footnote-ref\"><a href=\"#fn2\" id=\"fnref2\" role=\"doc-noteref\">2</a></sup></p>\n"
      "<h1 id=\"h1\" dir=\"auto\"><sup class=\"footnote-ref\"><a href=\"#fn3\" id=\"fnref3\" "
      "role=\"doc-noteref\">3</a></sup></h1>\n"
      "<section class=\"footnotes\" role=\"doc-endnotes\">\n<hr />\n<ol>\n"
      "<li id=\"fn1\"><p dir=\"auto\">First </p>\n<figure>\n<img src=\"images/" +
          kPic +
          ".png\" alt=\"A map\" />\n</figure>\n"
          "<p dir=\"auto\"><a href=\"#fnref1\" class=\"footnote-back\" role=\"doc-backlink\">\u21A9</a></p>\n</li>\n"
          "<li id=\"fn2\"><p dir=\"auto\">Second<br />line<a href=\"#fnref2\" class=\"footnote-back\" "
          "role=\"doc-backlink\">\u21A9</a></p>\n</li>\n"
          "<li id=\"fn3\"><p dir=\"auto\">In heading<a href=\"#fnref3\" class=\"footnote-back\" "
          "role=\"doc-backlink\">\u21A9</a></p>\n</li>\n"
          "</ol>\n</section>\n");
  // The figure inside the note counts toward the body's total.
  EXPECT_EQ(b.figures, 1u);
  // A heading whose only content is a note takes the note's text as its navigation title.
  EXPECT_EQ(b.headings[0].title, "In heading");
}

TEST(HtmlBody, WarningsComeInTheirOrderEachOnce) {
  presentation::PlacedSheet looks;
  looks.markers[0] = Marker{"bullet", "\u2605"};
  // An unplaced look has no paragraph to attach to. It adds the warnings that unplaced_warnings
  // gives, which the count below relies on.
  looks.unplaced.push_back({std::string(64, 'e'), 3, presentation::Look{Align::Center, {}, {}, {}, {}}});
  // kGone is referenced twice, and kBlank twice, once with a space-only alt and once with an empty
  // one. Each yields a single warning and a single missing_images entry, yet figures counts all
  // four references.
  const std::string text = "## Start\n" + fig(kGone, "gone") + "\n" + fig(kBlank, " ") + "\n" + fig(kBlank, "") + "\n" +
                           fig(kGone, "again") + "\n#### Deep";
  const HtmlBody b = body(text, looks);
  EXPECT_EQ(b.missing_images, std::vector<std::string>{kGone});
  EXPECT_EQ(b.figures, 4u);
  ASSERT_GE(b.warnings.size(), 5u);
  // The first three warnings follow reading order. The missing-figure warning comes after them
  // even though its figure appears earlier in the text, the unplaced-look warnings follow, and the
  // marker warning comes last.
  EXPECT_EQ(b.warnings[0], "the first heading is level 2, not level 1 (\"Start\")");
  EXPECT_EQ(b.warnings[1], "figure cccccccccccc has no description, so a reader who cannot see it is told nothing");
  EXPECT_EQ(b.warnings[2],
            "heading level jumps from 2 to 4 (\"Deep\"); assistive technology reads that as a missing level");
  EXPECT_EQ(b.warnings[3],
            "figure bbbbbbbbbbbb is not in this copy of the store; replacement text was written in its place");
  EXPECT_EQ(b.warnings.back(),
            "the list marker \"\u2605\" has no CSS keyword, so it is written as a literal string — some EPUB "
            "readers ignore that and draw a disc");
  EXPECT_EQ(b.warnings.size(), 4u + presentation::unplaced_warnings(looks).size() + 1u);
  // A missing figure standing alone becomes a paragraph that quotes its alt text, unlike the key
  // prefix used when the alt text is empty.
  EXPECT_NE(b.html.find("<p class=\"missing-image\">[image not in this copy of the store: gone]</p>"),
            std::string::npos);
}

TEST(HtmlImageItem, OnlyFiveTypesAreCarried) {
  testing::TempFolder dir;
  const store::Store st = store::open(dir.path());
  // store::put returns the key that figures refer to. The tiff bytes, and the 64 'f' key that is
  // never stored, test the two ways a reference can fail.
  const std::string png = store::put(st, std::string("\x89PNG\r\n\x1a\n", 8) + "pixels");
  const std::string jpeg = store::put(st, "\xFF\xD8\xFF\xE0jpeg");
  const std::string svg = store::put(st, "<svg xmlns=\"http://www.w3.org/2000/svg\"/>");
  const std::string tiff = store::put(st, "II*\0tiff");
  const std::string missing(64, 'f');
  const std::vector<inline_marks::Figure> figures = {
      {png, "p", std::nullopt},     {tiff, "t", std::nullopt}, {jpeg, "j", std::nullopt}, {png, "p", std::nullopt},
      {missing, "m", std::nullopt}, {tiff, "t", std::nullopt}, {svg, "s", std::nullopt}};

  // Judging by the variable names, false asks for the EPUB layout. Only png, jpeg and svg become
  // sources. The missing key is left out silently, and each of the two tiff references gets its
  // own warning.
  const HtmlImages epub = image_item(dir.path(), figures, false);
  EXPECT_EQ(epub.sources.size(), 3u);
  EXPECT_EQ(epub.sources.at(jpeg).src, "images/" + jpeg + ".jpg");
  EXPECT_EQ(epub.sources.at(jpeg).path, "images/" + jpeg + ".jpg");
  EXPECT_EQ(epub.sources.at(svg).media_type, "image/svg+xml");
  // In this layout the image bytes are kept, keyed by hash, so the files can be written into the
  // archive.
  EXPECT_EQ(epub.image_bytes.at(png), std::string("\x89PNG\r\n\x1a\n", 8) + "pixels");
  const std::string unusable = "figure " + tiff.substr(0, 12) +
                               " is not an image format EPUB can carry (application/octet-stream); replacement text "
                               "was written in its place";
  EXPECT_EQ(epub.warnings, (std::vector<std::string>{unusable, unusable})) << "once per reference";

  // With true, the images are inlined: no bytes are kept, there is no path, and src is a base64
  // data URI.
  const HtmlImages html = image_item(dir.path(), figures, true);
  EXPECT_TRUE(html.image_bytes.empty());
  EXPECT_EQ(html.sources.at(jpeg).src, "data:image/jpeg;base64,/9j/4GpwZWc=");
  EXPECT_FALSE(html.sources.at(jpeg).path);
}

}  // namespace
}  // namespace kestle::html
