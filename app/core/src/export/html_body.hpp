#pragma once
// The XHTML body that the HTML and EPUB exports share: headings with ids, paragraphs, nested
// lists, scene and page breaks, figures, footnotes and citation spans, with the classes of the
// author's paragraph looks; and the images the body points at, as data: URLs or archive files.
//
// The markup is XHTML: every element closed, empty ones as "<x />", attributes double-quoted, and
// characters XML 1.0 forbids dropped, so an EPUB reader's XML parser accepts whatever an imported
// text carried. Problems in the text never fail: they become replacement text and a warning.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "export/settings.hpp"
#include "model/inline_marks.hpp"

namespace kestle::html {

// Element content: & < > as entities, quotes kept.
std::string escape_text(std::string_view text);
// Attribute values: as escape_text, and " as &quot;, ' as &#39;.
std::string escape_attribute(std::string_view text);

struct HtmlImage {
  std::string src;                  // a data: URL (HTML) or "images/{digest}.{ext}" (EPUB)
  std::optional<std::string> path;  // the archive path, EPUB only
  std::string media_type;
};

struct HtmlImages {
  std::vector<std::string> warnings;
  std::map<std::string, HtmlImage> sources;        // by digest
  std::map<std::string, std::string> image_bytes;  // by digest; EPUB only
};

// The images of the figures, each digest prepared once. Only PNG, JPEG, GIF, WebP and SVG are
// carried; any other type warns (once per reference, since each further reference tries again)
// and is left out like an object the store cannot read, so the body shows replacement text.
// `embed`: data: URLs for a single HTML file; else archive paths and the bytes. Never fails.
HtmlImages image_item(const std::filesystem::path& project, std::span<const inline_marks::Figure> figures, bool embed);

struct NavHeading {
  std::string id;     // "h{n}"
  std::string title;  // plain text, "Untitled section" when empty
  std::uint64_t level = 1;
};

struct HtmlBody {
  std::string html;                         // what goes between the body tags
  std::vector<NavHeading> headings;         // numbered headings, in order
  std::vector<std::string> missing_images;  // digests, sorted, each once
  std::vector<std::string> warnings;        // each once
  std::uint64_t figures = 0;
};

// The body of one tab's canonical text. Front-matter headings get no id and no number and take
// no part in the heading-level checks. A pending page break goes to the next paragraph, heading
// or scene break, never to a list item. Notes are numbered as their references are met, a note
// before the notes inside it. Never fails.
HtmlBody write_body(std::string_view text, const presentation::HtmlSettings& settings, const HtmlImages& images);

}  // namespace kestle::html
