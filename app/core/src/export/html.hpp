#pragma once
// HTML and EPUB exports of one tab of a saved state.
//
// HTML is one self-contained XHTML file: the style sheet in a `style` element and every image a
// data: URL, so it opens anywhere without companions. EPUB is an EPUB 3 archive: package
// document, navigation document built from the numbered headings, the text as one XHTML document,
// the style sheet and the images as files. Both are reproducible (same text and settings, same
// bytes: the modification date is fixed, ZIP entries are dated 1980-01-01) and both replace the
// output through a temporary sibling, so a failed export keeps the previous file.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "export/html_body.hpp"
#include "export/settings.hpp"
#include "model/checkpoint.hpp"

namespace kestle::html {

struct HtmlMeta {
  std::string title;       // the tab's name
  std::string language;    // "en"
  std::string identifier;  // "urn:sha256:" and the SHA-256 of the exported text
  std::string modified;    // "1970-01-01T00:00:00Z": never the clock
};

struct HtmlResult {
  std::string path;  // the output path as given
  std::vector<std::string> missing_images;
  std::vector<std::string> warnings;
  std::uint64_t bytes = 0;
  std::uint64_t figures = 0;
  std::uint64_t headings = 0;  // numbered headings only
};

// The metadata and settings of a tab of `state`: the defaults, the document's own first-line
// indent ("{n}pt", or "0" for none), line height (its line spacing, at least 0.1, times 1.2 in
// 32 bits) and indenting after headings when the state keeps a page set-up, the tab's looks
// placed on `text`, and a page break before each chapter for a manuscript tab. Never fails.
std::pair<HtmlMeta, presentation::HtmlSettings> export_settings(const checkpoint::Manifest& state,
                                                                const checkpoint::TabRef& tab, std::string_view text);

// Writes `out` (missing folders made). Problems in the text or its images are warnings; only the
// file system's errors fail.
HtmlResult export_html(const std::filesystem::path& project, std::string_view text, const HtmlMeta& meta,
                       const presentation::HtmlSettings& settings, const std::filesystem::path& out);
HtmlResult export_epub(const std::filesystem::path& project, std::string_view text, const HtmlMeta& meta,
                       const presentation::HtmlSettings& settings, const std::filesystem::path& out);

// ---- The EPUB's documents ----

// Its accessibility metadata follows whether there are images and whether the body warned that
// one has no description.
std::string package_opf(const HtmlMeta& meta, const HtmlImages& images, std::span<const std::string> body_warnings);
// Headings nest by level without empty lists: levels 1, 3, 2 give one item holding two.
std::string nav_xhtml(const HtmlMeta& meta, std::span<const NavHeading> headings);
std::string text_xhtml(const HtmlMeta& meta, std::string_view body);

// ---- Shared pieces ----

// `<html ...>` with the XHTML namespace, the epub: namespace when `epub`, and the language.
std::string html_open_tag(std::string_view language, bool epub);
// `<head>` with the charset, the title and `extra` as it is.
std::string head(std::string_view title, std::string_view extra);
// The script-coverage warnings for the faces of `font_family` (split at commas), naming the export
// `what` ("HTML file", "EPUB").
std::vector<std::string> coverage_warnings(std::string_view text, const presentation::HtmlSettings& settings,
                                           std::string_view what);

}  // namespace kestle::html
