/*
 * Turns one text into either a standalone HTML file or an EPUB archive. Both exporters first
 * resolve the figures' images from the project store and then render the body with them (prepare).
 * They then wrap that body in one of two ways: inline in a single document with the style sheet
 * embedded, or as separate package, navigation, text, style and image entries zipped together.
 * export_settings derives the metadata and style settings that both exporters take. result_of
 * gathers the body's, the images' and the font-coverage warnings into the result returned to the
 * caller.
 */
#include "export/html.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>

#include "base/error.hpp"
#include "base/util.hpp"
#include "export/fonts.hpp"
#include "export/html_style.hpp"
#include "export/zip_out.hpp"
#include "model/inline_marks.hpp"

namespace kestle::html {
namespace {

constexpr std::string_view kXhtml = "http://www.w3.org/1999/xhtml";
constexpr std::string_view kOps = "http://www.idpf.org/2007/ops";
// A relative link, resolved beside text.xhtml and nav.xhtml; it matches the EPUB/style.css entry
// that export_epub writes.
constexpr std::string_view kStyleLink = "<link rel=\"stylesheet\" type=\"text/css\" href=\"style.css\" />\n";
constexpr std::string_view kXmlDeclaration = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";

// The shortest digits that read back as the same 32-bit number, without exponent (18, 17.5).
std::string shortest_f32(float v) {
  // Fixed notation with no precision yields the shortest round-trip digits, and a float's fixed
  // form fits in 64 bytes. For example, 18.0f gives "18" and 17.5f gives "17.5".
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  return std::string(buf, res.ptr);
}

// Everything but the written file: the images and the body.
struct Prepared {
  HtmlImages images;
  HtmlBody body;
};

// Images are resolved first because the body writes each figure's src from them. `embed` true
// gives data: URLs for a single HTML file; false gives archive paths, with the bytes kept for the
// EPUB entries.
Prepared prepare(const std::filesystem::path& project, std::string_view text,
                 const presentation::HtmlSettings& settings, bool embed) {
  Prepared p;
  const std::vector<inline_marks::Figure> figures = inline_marks::figures_in(text);
  p.images = image_item(project, figures, embed);
  p.body = write_body(text, settings, p.images);
  return p;
}

// Warnings keep the order body, images, then font coverage. `p` is consumed: its missing list and
// body warnings are moved out, so it must not be read afterwards.
HtmlResult result_of(const std::filesystem::path& out, Prepared&& p, std::uint64_t bytes, std::string_view text,
                     const presentation::HtmlSettings& settings, std::string_view what) {
  HtmlResult r;
  r.path = util::path_text(out);
  r.missing_images = std::move(p.body.missing_images);
  r.warnings = std::move(p.body.warnings);
  r.warnings.insert(r.warnings.end(), p.images.warnings.begin(), p.images.warnings.end());
  for (std::string& w : coverage_warnings(text, settings, what)) r.warnings.push_back(std::move(w));
  r.bytes = bytes;
  r.figures = p.body.figures;
  r.headings = p.body.headings.size();
  return r;
}

// One list of the navigation document, for headings from `at` while their level is at least `level`.
void nav_list(std::string& out, std::span<const NavHeading> headings, std::size_t& at, std::uint64_t level) {
  out += "<ol>\n";
  while (at < headings.size() && headings[at].level >= level) {
    const NavHeading& h = headings[at++];
    out += "<li><a href=\"text.xhtml#" + escape_attribute(h.id) + "\">" + escape_text(h.title) + "</a>";
    // Only a deeper next heading opens a sublist, so no empty <ol> is ever written.
    if (at < headings.size() && headings[at].level > h.level) {
      out += "\n";
      nav_list(out, headings, at, h.level + 1);
    }
    out += "</li>\n";
  }
  out += "</ol>\n";
}

}  // namespace

std::pair<HtmlMeta, presentation::HtmlSettings> export_settings(const checkpoint::Manifest& state,
                                                                const checkpoint::TabRef& tab, std::string_view text) {
  // The identifier hashes the text and the modification time is fixed, so exporting the same text
  // again gives the same bytes.
  HtmlMeta meta{tab.name, "en", "urn:sha256:" + util::sha256_hex(text), "1970-01-01T00:00:00Z"};
  presentation::HtmlSettings s;
  s.scene_break = "* * *";
  s.font_family = "Georgia, 'Iowan Old Style', 'Times New Roman', serif";
  s.first_line_indent = "1.5em";
  s.max_width = "36em";
  s.line_height = 1.5;
  if (state.page) {
    const presentation::PageSetup& page = *state.page;
    // A positive indent of 18 becomes "18pt". Zero, negative or NaN gives "0", since NaN > 0 is
    // false.
    s.first_line_indent = page.first_line_indent_pt > 0 ? shortest_f32(page.first_line_indent_pt) + "pt" : "0";
    // NaN and values under 0.1 are raised to 0.1. A spacing of 1.0 gives 1.2f, which widens to
    // about 1.2000000477, keeping the float's rounding rather than the double 1.2.
    const float spacing = std::isnan(page.line_spacing) ? 0.1f : std::max(page.line_spacing, 0.1f);
    const float height = spacing * 1.2f;  // in 32 bits, as the document measures it
    s.line_height = static_cast<double>(height);
    s.indent_after_heading = page.indent_after_heading;
  }
  s.looks = presentation::place_tab(state, tab.name, text);
  // Only manuscript tabs get a page break before chapters.
  s.chapter_page_break = tab.role == checkpoint::kManuscript;
  return {std::move(meta), std::move(s)};
}

HtmlResult export_html(const std::filesystem::path& project, std::string_view text, const HtmlMeta& meta,
                       const presentation::HtmlSettings& settings, const std::filesystem::path& out) {
  Prepared p = prepare(project, text, settings, true);
  // Unlike the EPUB documents, this one has no XML declaration. The style sheet goes inline so the
  // file needs no companions.
  std::string file = "<!DOCTYPE html>\n" + html_open_tag(meta.language, false);
  file += head(meta.title, "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\" />\n<style>\n" +
                               presentation::stylesheet(settings) + "</style>\n");
  file += "<body>\n";
  file += p.body.html;
  file += "</body>\n</html>\n";
  zip_out::write_export(out, file);
  // The byte count is the length of the string handed to write_export.
  return result_of(out, std::move(p), file.size(), text, settings, "HTML file");
}

HtmlResult export_epub(const std::filesystem::path& project, std::string_view text, const HtmlMeta& meta,
                       const presentation::HtmlSettings& settings, const std::filesystem::path& out) {
  Prepared p = prepare(project, text, settings, false);
  std::vector<zip_out::Entry> entries;
  // The mimetype entry comes first and is stored uncompressed, where the EPUB container format
  // expects readers to find it.
  entries.push_back({"mimetype", "application/epub+zip", zip_out::Method::store});
  entries.push_back({"META-INF/container.xml",
                     std::string(kXmlDeclaration) +
                         "<container version=\"1.0\" xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\">\n"
                         "<rootfiles>\n"
                         "<rootfile full-path=\"EPUB/package.opf\" media-type=\"application/oebps-package+xml\" />\n"
                         "</rootfiles>\n"
                         "</container>\n"});
  // The body warnings are passed so the package metadata can tell whether any figure lacks a
  // description.
  entries.push_back({"EPUB/package.opf", package_opf(meta, p.images, p.body.warnings)});
  entries.push_back({"EPUB/nav.xhtml", nav_xhtml(meta, p.body.headings)});
  entries.push_back({"EPUB/text.xhtml", text_xhtml(meta, p.body.html)});
  entries.push_back({"EPUB/style.css", presentation::stylesheet(settings)});
  // Bytes are moved out of p.images; result_of later reads only the images' warnings. Sources
  // without a path are skipped.
  for (auto& [digest, bytes] : p.images.image_bytes) {
    const auto source = p.images.sources.find(digest);
    if (source == p.images.sources.end() || !source->second.path) continue;
    // Pictures are compressed already; only SVG, which is text, is worth deflating.
    const bool svg = source->second.path->ends_with(".svg");
    entries.push_back(
        {"EPUB/" + *source->second.path, std::move(bytes), svg ? zip_out::Method::deflate : zip_out::Method::store});
  }
  zip_out::write_export(out, zip_out::build(entries));
  std::error_code ec;
  // The archive's size is read back from disk; a failure to stat it throws, in line with
  // file-system errors being the only failures.
  const std::uintmax_t size = std::filesystem::file_size(out, ec);
  if (ec) throw Error::from(ec);
  return result_of(out, std::move(p), size, text, settings, "EPUB");
}

std::string package_opf(const HtmlMeta& meta, const HtmlImages& images, std::span<const std::string> body_warnings) {
  const bool pictures = !images.sources.empty();
  // This matches the text of the warning BodyWriter::img emits for a blank alt; changing that
  // wording changes this flag.
  const bool undescribed = std::any_of(body_warnings.begin(), body_warnings.end(), [](const std::string& w) {
    return util::str_contains(w, "has no description");
  });
  std::string out(kXmlDeclaration);
  out += "<package xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\" unique-identifier=\"pub-id\" xml:lang=\"" +
         escape_attribute(meta.language) + "\">\n";
  out += "<metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n";
  out += "<dc:identifier id=\"pub-id\">" + escape_text(meta.identifier) + "</dc:identifier>\n";
  out += "<dc:title>" + escape_text(meta.title) + "</dc:title>\n";
  out += "<dc:language>" + escape_text(meta.language) + "</dc:language>\n";
  out += "<meta property=\"dcterms:modified\">" + escape_text(meta.modified) + "</meta>\n";
  auto schema = [&out](std::string_view property, std::string_view value) {
    out += "<meta property=\"schema:" + std::string(property) + "\">" + std::string(value) + "</meta>\n";
  };
  schema("accessMode", "textual");
  if (pictures) schema("accessMode", "visual");
  // When some pictures are undescribed, text alone no longer suffices, so the visual mode is
  // listed as needed too.
  schema("accessModeSufficient", pictures && undescribed ? "textual,visual" : "textual");
  schema("accessibilityFeature", "structuralNavigation");
  schema("accessibilityFeature", "displayTransformability");
  if (pictures && !undescribed) schema("accessibilityFeature", "alternativeText");
  schema("accessibilityHazard", "none");
  std::string summary =
      "Text is real text throughout, with headings in the author's own structure and a navigation document built "
      "from them.";
  if (pictures) {
    summary += undescribed ? " Some images have no text description, so a reader who cannot see them will miss "
                             "what those images carry."
                           : " Every image carries a text description.";
  }
  // The lambda inserts values unescaped, so the summary is escaped here; the other values are
  // fixed ASCII words.
  schema("accessibilitySummary", escape_text(summary));
  out += "</metadata>\n<manifest>\n";
  out += "<item id=\"nav\" href=\"nav.xhtml\" media-type=\"application/xhtml+xml\" properties=\"nav\" />\n";
  out += "<item id=\"text\" href=\"text.xhtml\" media-type=\"application/xhtml+xml\" />\n";
  out += "<item id=\"css\" href=\"style.css\" media-type=\"text/css\" />\n";
  // Ids count only images with a path, so they run img-0, img-1 and onward without gaps.
  std::size_t i = 0;
  for (const auto& [digest, image] : images.sources) {
    if (!image.path) continue;
    out += "<item id=\"img-" + std::to_string(i++) + "\" href=\"" + escape_attribute(*image.path) + "\" media-type=\"" +
           image.media_type + "\" />\n";
  }
  // The navigation document is read first, then the text.
  out += "</manifest>\n<spine>\n<itemref idref=\"nav\" />\n<itemref idref=\"text\" />\n</spine>\n</package>\n";
  return out;
}

std::string nav_xhtml(const HtmlMeta& meta, std::span<const NavHeading> headings) {
  std::string out = std::string(kXmlDeclaration) + "<!DOCTYPE html>\n";
  out += html_open_tag(meta.language, true);
  out += head("Contents", kStyleLink);
  out += "<body>\n<nav epub:type=\"toc\" role=\"doc-toc\" id=\"toc\">\n<h1>Contents</h1>\n";
  // With no numbered headings, the contents is a single link to the text, labelled with the book's
  // title.
  if (headings.empty()) {
    out += "<ol>\n<li><a href=\"text.xhtml\">" + escape_text(meta.title) + "</a></li>\n</ol>\n";
  } else {
    // Starting at 6 and lowering to the shallowest level present lets the first call take every
    // heading: levels 2, 3, 2 start at 2, so nothing is left over after nav_list returns.
    std::uint64_t smallest = 6;
    for (const NavHeading& h : headings) smallest = std::min(smallest, h.level);
    std::size_t at = 0;
    nav_list(out, headings, at, smallest);
  }
  out += "</nav>\n</body>\n</html>\n";
  return out;
}

std::string text_xhtml(const HtmlMeta& meta, std::string_view body) {
  std::string out = std::string(kXmlDeclaration) + "<!DOCTYPE html>\n";
  out += html_open_tag(meta.language, true);
  out += head(meta.title, kStyleLink);
  out += "<body>\n";
  out += body;
  out += "</body>\n</html>\n";
  return out;
}

std::string html_open_tag(std::string_view language, bool epub) {
  // Escaped once and written to both lang and xml:lang.
  const std::string lang = escape_attribute(language);
  std::string out = "<html xmlns=\"" + std::string(kXhtml) + "\"";
  if (epub) out += " xmlns:epub=\"" + std::string(kOps) + "\"";
  out += " lang=\"" + lang + "\" xml:lang=\"" + lang + "\">\n";
  return out;
}

std::string head(std::string_view title, std::string_view extra) {
  // The title is escaped; `extra` is inserted as raw markup.
  return "<head>\n<meta charset=\"utf-8\" />\n<title>" + escape_text(title) + "</title>\n" + std::string(extra) +
         "</head>\n";
}

std::vector<std::string> coverage_warnings(std::string_view text, const presentation::HtmlSettings& settings,
                                           std::string_view what) {
  std::vector<std::string> faces;
  std::string_view rest = settings.font_family;
  // Splits at every comma without trimming. The default family gives "Georgia", " 'Iowan Old
  // Style'", " 'Times New Roman'" and " serif", with spaces and quotes kept. An empty family gives
  // one empty face.
  while (true) {
    const std::size_t comma = rest.find(',');
    faces.emplace_back(rest.substr(0, comma));
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return fonts::coverage_warnings(text, faces, what, false);
}

}  // namespace kestle::html
