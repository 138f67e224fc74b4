/*
 * Assembles a DOCX package from one text and its settings. Pictures are fetched from the project
 * store and given relationship ids, the body and footnotes are built, faces are embedded, and a
 * bibliography is made when citations are set. A Parts record, filled once from those results,
 * decides which optional parts, content-type overrides and relationships appear, so the listings
 * stay in step. The citation queue is filled before the body is built because the body's citation
 * fields take from it. Every part is collected as a zip entry and written at once, and the outcome
 * then reports the size, counts, missing digests and warnings.
 */
#include "export/docx_export.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include "base/media.hpp"
#include "base/util.hpp"
#include "export/docx_body.hpp"
#include "export/docx_fonts.hpp"
#include "export/docx_out.hpp"
#include "export/docx_parts.hpp"
#include "export/docx_sources.hpp"
#include "export/fonts.hpp"
#include "export/zip_out.hpp"
#include "model/inline_marks.hpp"
#include "model/store.hpp"

namespace kestle::docx_out {
namespace {

namespace fs = std::filesystem;

// What placing the text's pictures yields: placed maps each found digest to its relationship and
// extent, rels and entries follow first-reference order, extensions holds each extension and
// content type once, missing holds the digests the store lacked, and references counts every
// figure reference, found, missing or repeated.
struct Pictures {
  PlacedImages placed;
  std::vector<std::pair<std::string, std::string>> rels;  // id, target
  std::vector<zip_out::Entry> entries;
  std::vector<std::pair<std::string_view, std::string_view>> extensions;  // extension, type
  std::vector<std::string> missing;
  std::uint64_t references = 0;
};

Pictures place_pictures(const fs::path& project, std::string_view text, const presentation::DocxSettings& s) {
  Pictures p;
  const store::Store st{project};
  for (const inline_marks::Figure& f : inline_marks::figures_in(text)) {
    ++p.references;
    // A digest already placed or already missing is counted but not fetched again, so each picture
    // is read and stored once however often the text shows it.
    if (p.placed.contains(f.hash) || std::find(p.missing.begin(), p.missing.end(), f.hash) != p.missing.end()) continue;
    std::string bytes;
    try {
      // A store read that throws Error marks the digest missing instead of failing the export; the
      // body then shows a placeholder for it.
      bytes = store::get(st, f.hash);
    } catch (const Error&) {
      p.missing.push_back(f.hash);
      continue;
    }
    const auto ext = picture_extension(util::image_mime_type(bytes));
    if (std::find(p.extensions.begin(), p.extensions.end(), ext) == p.extensions.end()) p.extensions.push_back(ext);
    // n counts placed pictures from 1, and the id is one higher because rId1 names the styles
    // part: the first picture becomes rId2 with target media/image1.<ext>, the second rId3 with
    // media/image2.<ext>.
    const std::size_t n = p.placed.size() + 1;
    const std::string id = "rId" + std::to_string(n + 1);
    const std::string target = "media/image" + std::to_string(n) + "." + std::string(ext.first);
    // The extent comes from the picture's pixel size, the page width and the margin, and is cast
    // into PlacedImage's EMU fields.
    const auto [cx, cy] = picture_extent(pixel_size(bytes), s.page_width_twips, s.margin_twips);
    p.placed.emplace(f.hash, PlacedImage{id, static_cast<std::int64_t>(cx), static_cast<std::int64_t>(cy)});
    p.rels.emplace_back(id, target);
    p.entries.push_back({"word/" + target, std::move(bytes)});
  }
  // Sorting gives the outcome its ascending order; each digest is already unique because of the
  // check above.
  std::sort(p.missing.begin(), p.missing.end());
  return p;
}

// A page side in twips: the 32-bit product truncated, held to the 64-bit range, NaN as 0.
std::int64_t page_twips(float points) {
  // Multiplication stays in float, e.g. 595.5 points give 11910 twips.
  const float v = points * 20.0f;
  if (std::isnan(v)) return 0;
  // The bounds are tested as floats before the cast, since converting an out-of-range float to
  // int64 is undefined; the float nearest 2^63 stands for both limits.
  if (v >= 9223372036854775807.0f) return std::numeric_limits<std::int64_t>::max();
  if (v <= -9223372036854775808.0f) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(v);
}

// Header and footer references use the fixed ids rIdHeader and rIdFooter that document_rels emits.
// A placed page size replaces the settings' width and height, while the margin always comes from
// the settings and is the same on all four sides. titlePg, marking the first page as distinct for
// omit_on_first, is written only when at least one reference exists.
std::string section_properties(const presentation::DocxSettings& s) {
  std::string refs;
  if (!s.header.empty()) refs += "<w:headerReference w:type=\"default\" r:id=\"rIdHeader\"/>";
  if (!s.footer.empty()) refs += "<w:footerReference w:type=\"default\" r:id=\"rIdFooter\"/>";
  const std::int64_t w = s.looks.page ? page_twips(s.looks.page->width_pt) : s.page_width_twips;
  const std::int64_t h = s.looks.page ? page_twips(s.looks.page->height_pt) : s.page_height_twips;
  const std::string m = std::to_string(s.margin_twips);
  return "<w:sectPr>" + refs + "<w:pgSz w:w=\"" + std::to_string(w) + "\" w:h=\"" + std::to_string(h) +
         "\"/><w:pgMar w:top=\"" + m + "\" w:right=\"" + m + "\" w:bottom=\"" + m + "\" w:left=\"" + m +
         "\" w:header=\"720\" w:footer=\"720\" w:gutter=\"0\"/><w:cols w:space=\"720\"/>" +
         (s.omit_on_first && !refs.empty() ? "<w:titlePg/>" : "") + "<w:docGrid w:linePitch=\"360\"/></w:sectPr>";
}

// Declares every prefix the body and section properties use; the section properties close w:body,
// after all paragraphs.
std::string document_xml(std::string_view body, const presentation::DocxSettings& s) {
  return std::string(kXmlDeclaration) + "<w:document xmlns:w=\"" + std::string(kNsW) + "\" xmlns:r=\"" +
         std::string(kNsR) + "\" xmlns:wp=\"" + std::string(kNsWp) + "\" xmlns:a=\"" + std::string(kNsA) +
         "\" xmlns:pic=\"" + std::string(kNsPicture) + "\"><w:body>" + std::string(body) + section_properties(s) +
         "</w:body></w:document>";
}

// Whole-paragraph faces of the looks after the body face, each once.
std::vector<std::string> face_families(const presentation::DocxSettings& s) {
  // The body face comes first even if a look repeats it, and only faces marked whole are added, so
  // embed_fonts sees this order.
  std::vector<std::string> out{s.font};
  for (const auto& [para, look] : s.looks.looks) {
    if (look.face && look.face->whole && !util::list_contains(out, look.face->name)) out.push_back(look.face->name);
  }
  return out;
}

std::string override_xml(std::string_view part, std::string_view type) {
  return "<Override PartName=\"" + std::string(part) + "\" ContentType=\"" + std::string(type) + "\"/>";
}

// Shared prefix of the WordprocessingML content types; each override appends its part's suffix.
constexpr std::string_view kWordType = "application/vnd.openxmlformats-officedocument.wordprocessingml.";
constexpr std::string_view kCustomXmlPropsType =
    "application/vnd.openxmlformats-officedocument.customXmlProperties+xml";

// Set once in export_docx and read by content_types, document_rels and package_rels, so a part's
// presence is decided in one place.
struct Parts {
  bool title = false;
  bool running = false;
  bool fonts = false;
  bool footnotes = false;
  bool bibliography = false;
};

std::string content_types(const Parts& has, const Pictures& pictures) {
  std::string out =
      std::string(kXmlDeclaration) +
      "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
      "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
      "<Default Extension=\"xml\" ContentType=\"application/xml\"/>";
  // Pictures are declared by extension, so several pictures sharing one extension give a single
  // Default.
  for (const auto& [ext, type] : pictures.extensions) {
    out += "<Default Extension=\"" + std::string(ext) + "\" ContentType=\"" + std::string(type) + "\"/>";
  }
  if (has.fonts) {
    out +=
        "<Default Extension=\"odttf\" ContentType=\"application/vnd.openxmlformats-officedocument.obfuscatedFont\"/>";
  }
  const std::string w(kWordType);
  out += override_xml("/word/document.xml", w + "document.main+xml");
  out += override_xml("/word/styles.xml", w + "styles+xml");
  out += override_xml("/word/numbering.xml", w + "numbering+xml");
  // Header and footer come as a pair whenever either text is set, even if one of them is empty.
  if (has.running) {
    out += override_xml("/word/header1.xml", w + "header+xml");
    out += override_xml("/word/footer1.xml", w + "footer+xml");
  }
  if (has.title)
    out += override_xml("/docProps/core.xml", "application/vnd.openxmlformats-package.core-properties+xml");
  if (has.fonts) {
    out += override_xml("/word/settings.xml", w + "settings+xml");
    out += override_xml("/word/fontTable.xml", w + "fontTable+xml");
  }
  if (has.footnotes) out += override_xml("/word/footnotes.xml", w + "footnotes+xml");
  if (has.bibliography) out += override_xml("/customXml/itemProps1.xml", kCustomXmlPropsType);
  return out + "</Types>";
}

std::string document_rels(const Parts& has, const Pictures& pictures) {
  std::string out = std::string(kXmlDeclaration) + "<Relationships xmlns=\"" + std::string(kNsPackageRels) + "\">";
  // These ids must match their users: rId1 here is why place_pictures starts pictures at rId2, and
  // rIdHeader and rIdFooter are the ones section_properties references.
  out += relationship("rId1", "styles", "styles.xml");
  out += relationship("rIdNum", "numbering", "numbering.xml");
  if (has.fonts) {
    out += relationship("rIdSettings", "settings", "settings.xml");
    out += relationship("rIdFontTable", "fontTable", "fontTable.xml");
  }
  if (has.footnotes) out += relationship("rIdFootnotes", "footnotes", "footnotes.xml");
  if (has.running) {
    out += relationship("rIdHeader", "header", "header1.xml");
    out += relationship("rIdFooter", "footer", "footer1.xml");
  }
  for (const auto& [id, target] : pictures.rels) out += relationship(id, "image", target);
  // The target climbs out of word/ because the custom XML item sits at the package root.
  if (has.bibliography) out += relationship("rIdSources", "customXml", "../customXml/item1.xml");
  return out + "</Relationships>";
}

// From the package root only the main document and, with a title, the core properties are related.
std::string package_rels(const Parts& has) {
  std::string out = std::string(kXmlDeclaration) + "<Relationships xmlns=\"" + std::string(kNsPackageRels) + "\">";
  out += relationship("rId1", "officeDocument", "word/document.xml");
  if (has.title) {
    out +=
        "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/package/2006/relationships/"
        "metadata/core-properties\" Target=\"docProps/core.xml\"/>";
  }
  return out + "</Relationships>";
}

// Only the escaped title is written, with no dates, which keeps the bytes the same from run to
// run.
std::string core_xml(std::string_view title) {
  return std::string(kXmlDeclaration) +
         "<cp:coreProperties xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
         "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title>" +
         escape_text(title) + "</dc:title></cp:coreProperties>";
}

// The item id: the bibliography's own digest, so the same sources always give the same id.
std::string item_props_xml(std::string_view item) {
  // The first 32 hex digits of the bibliography's SHA-256 are upper-cased (c - 32 maps a to A) and
  // grouped 8-4-4-4-12 in braces, so digits beginning 0123abcd give an id beginning {0123ABCD-.
  std::string hex = util::sha256_hex(item).substr(0, 32);
  for (char& c : hex) c = static_cast<char>(c >= 'a' && c <= 'f' ? c - 32 : c);
  const std::string id = "{" + hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" +
                         hex.substr(16, 4) + "-" + hex.substr(20, 12) + "}";
  return std::string(kXmlDeclaration) + "<ds:datastoreItem ds:itemID=\"" + id +
         "\" xmlns:ds=\"http://schemas.openxmlformats.org/officeDocument/2006/customXml\"><ds:schemaRefs>"
         "<ds:schemaRef ds:uri=\"" +
         std::string(kNsBibliography) + "\"/></ds:schemaRefs></ds:datastoreItem>";
}

std::uint64_t count_paragraphs(std::string_view xml) {
  std::uint64_t n = 0;
  // Matches only the exact text <w:p>, which <w:pPr> and <w:pStyle> don't contain, and each search
  // resumes just past the previous match.
  for (std::size_t at = xml.find("<w:p>"); at != std::string_view::npos; at = xml.find("<w:p>", at + 5)) ++n;
  return n;
}

}  // namespace

DocxOutcome export_docx(const fs::path& project, std::string_view text, const presentation::DocxSettings& s,
                        const fs::path& out) {
  // The queue belongs to this thread and must be filled before body() runs, since the body's
  // citation fields take the renderings from it in order.
  fill_citation_queue(text, s.citations.get());
  Pictures pictures = place_pictures(project, text, s);
  const Numbering numbering = number_markers(s.looks);
  // Built after the pictures are placed so figure references find their relationship ids; the same
  // numbering is written by numbering_xml below, so num ids agree.
  Body b = body(text, s, pictures.placed, numbering);
  const std::string document = document_xml(b.xml, s);
  const std::vector<std::string> families = face_families(s);
  const std::vector<EmbeddedFont> faces = embed_fonts(families, project);
  // With citations set, sources_xml may still give none, and then no custom XML parts are written.
  const std::optional<std::string> bibliography = s.citations ? sources_xml(text, *s.citations) : std::nullopt;

  Parts has;
  has.title = s.title.has_value();
  has.running = !s.header.empty() || !s.footer.empty();
  has.fonts = !faces.empty();
  has.footnotes = !b.footnotes.empty();
  has.bibliography = bibliography.has_value();
  // The text width is the page width less both margins, narrowed to 32 bits for the header and
  // footer, e.g. 12240 − 2 × 1440 = 9360.
  const auto text_width = static_cast<std::int32_t>(s.page_width_twips - 2 * s.margin_twips);

  std::vector<zip_out::Entry> entries;
  entries.push_back({"[Content_Types].xml", content_types(has, pictures)});
  entries.push_back({"_rels/.rels", package_rels(has)});
  if (has.title) entries.push_back({"docProps/core.xml", core_xml(*s.title)});
  entries.push_back({"word/document.xml", document});
  entries.push_back({"word/_rels/document.xml.rels", document_rels(has, pictures)});
  entries.push_back({"word/styles.xml", styles_xml(s, has.footnotes)});
  entries.push_back({"word/numbering.xml", numbering_xml(numbering)});
  if (bibliography) {
    entries.push_back({"customXml/item1.xml", *bibliography});
    entries.push_back({"customXml/itemProps1.xml", item_props_xml(*bibliography)});
    entries.push_back({"customXml/_rels/item1.xml.rels",
                       std::string(kXmlDeclaration) + "<Relationships xmlns=\"" + std::string(kNsPackageRels) + "\">" +
                           relationship("rId1", "customXmlProps", "itemProps1.xml") + "</Relationships>"});
  }
  if (has.running) {
    entries.push_back({"word/header1.xml", header_footer_xml("hdr", s.header, s, text_width)});
    entries.push_back({"word/footer1.xml", header_footer_xml("ftr", s.footer, s, text_width)});
  }
  if (has.footnotes) {
    entries.push_back({"word/footnotes.xml", footnotes_xml(b.footnotes)});
    // The footnotes part gets the same picture relationships as the document, since notes can hold
    // drawings with those ids.
    if (!pictures.rels.empty()) entries.push_back({"word/_rels/footnotes.xml.rels", footnote_rels(pictures.rels)});
  }
  if (has.fonts) {
    // Written only when a face was embedded; it holds just the switch that asks the reader to use
    // the embedded TrueType faces.
    entries.push_back({"word/settings.xml", std::string(kXmlDeclaration) + "<w:settings xmlns:w=\"" +
                                                std::string(kNsW) + "\"><w:embedTrueTypeFonts/></w:settings>"});
    entries.push_back({"word/fontTable.xml", font_table_xml(faces)});
    entries.push_back({"word/_rels/fontTable.xml.rels", font_rels(faces)});
    // Faces are numbered from 1 in embedding order, the same numbering font_rels and
    // font_table_xml use for their ids.
    for (std::size_t i = 0; i < faces.size(); ++i) {
      entries.push_back({"word/fonts/font" + std::to_string(i + 1) + ".odttf", faces[i].data});
    }
  }
  for (zip_out::Entry& e : pictures.entries) entries.push_back(std::move(e));

  zip_out::write_export(out, zip_out::build(entries));

  DocxOutcome result;
  result.path = out;
  std::error_code ec;
  // The size is read back from the written file; a failure here throws even though the file is
  // already in place.
  const std::uintmax_t size = fs::file_size(out, ec);
  if (ec) throw Error::from(ec);
  result.bytes = size;
  result.paragraphs = count_paragraphs(b.xml);
  result.figures = pictures.references;
  result.missing_images = std::move(pictures.missing);
  const std::string body_face[] = {s.font};
  // Coverage is checked against the body face only, not against the looks' faces.
  result.warnings = fonts::coverage_warnings(text, body_face, "DOCX", false);
  for (std::string& w : look_warnings(s)) result.warnings.push_back(std::move(w));
  result.fonts = embedded_font_names(faces);
  return result;
}

}  // namespace kestle::docx_out
