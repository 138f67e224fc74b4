/*
 * Reads a DOCX package into a DocxDocument. It opens the zip, checks the sizes of every part it
 * will read whole, then reads media, numbering, styles, relationships and the body. It cuts the
 * body records into parts at Title paragraphs and attaches comments. One DocxPatterns set is built
 * per call and passed to every step, and the body pass fills the quote and reference tables that
 * comment placement uses later. Only word/document.xml is required; each other part leaves its
 * field empty when the package lacks it.
 */
#include "docx/docx.hpp"

#include "base/error.hpp"
#include "base/util.hpp"
#include "base/zip_reader.hpp"
#include "docx/docx_paragraph.hpp"
#include "docx/docx_setup.hpp"

namespace kestle::docx {

namespace {

constexpr std::string_view kDocument = "word/document.xml";
constexpr std::string_view kNumbering = "word/numbering.xml";
constexpr std::string_view kStyles = "word/styles.xml";
constexpr std::string_view kRelationships = "word/_rels/document.xml.rels";
constexpr std::string_view kComments = "word/comments.xml";
constexpr std::string_view kMedia = "word/media/";
constexpr std::string_view kFonts = "word/fonts/";

using TextMap = std::map<std::string, std::string, std::less<>>;

// An optional part of the package as text; empty when the package has none.
std::optional<std::string> optional_text(const zip::Reader& archive, std::string_view name) {
  const auto index = archive.find(name);
  if (!index) return std::nullopt;
  return archive.read_text(*index);
}

// Every entry the read will take whole, so that their sizes are judged before anything is read.
std::vector<std::size_t> entries_to_read(const zip::Reader& archive, std::size_t document) {
  std::vector<std::size_t> out = {document};
  for (const std::string_view name : {kNumbering, kStyles, kRelationships, kComments}) {
    if (const auto i = archive.find(name)) out.push_back(*i);
  }
  // Every media entry is listed here, including any that read later skips because opens returns
  // false.
  for (std::size_t i = 0; i < archive.entries().size(); ++i) {
    if (archive.entries()[i].name.starts_with(kMedia)) out.push_back(i);
  }
  return out;
}

// Step 11: the records cut into parts at "Title" paragraphs, comment marks noted with the part that is
// current when their record is met, before the record itself is sorted.
std::vector<RawPart> cut_into_parts(std::vector<DocxParagraph> records,
                                    const std::vector<std::vector<std::string>>& references, AnchorMap& anchors) {
  std::vector<RawPart> parts;
  RawPart current;
  bool title_seen = false;
  // references is read at the same index as records, so the body pass must give exactly one id
  // list per record.
  for (std::size_t i = 0; i < records.size(); ++i) {
    DocxParagraph& record = records[i];
    for (const std::string& id : references[i]) {
      // The anchor holds the current part's name and its record count so far, which is the index
      // this record takes if it is not a title. A comment on a Title paragraph therefore anchors
      // to the end of the part that the title closes. A later mark with the same id overwrites an
      // earlier anchor.
      anchors[id] = CommentAnchor{current.first, current.second.size(), record.text};
    }
    if (record.style && *record.style == "Title") {
      // Records before the first title form an unnamed part only if there are any. Once a title
      // has been seen, each new title closes the current part even when it is empty, so records
      // [Title A, Title B, p] give part A with no records and part B with [p].
      if (title_seen || !current.second.empty()) parts.push_back(std::move(current));
      const std::string_view name = canonical::detail::trim_white(record.text);
      current = RawPart{name.empty() ? std::string("(untitled)") : std::string(name), {}};
      title_seen = true;
    } else {
      current.second.push_back(std::move(record));
    }
  }
  if (title_seen || !current.second.empty()) parts.push_back(std::move(current));
  // A body with no records still yields one default-constructed part.
  if (parts.empty()) parts.emplace_back();
  return parts;
}

std::uint64_t count_occurrences(std::string_view text, std::string_view needle) {
  std::uint64_t n = 0;
  // The search resumes after the whole needle, so matches never overlap: "aaa" counted for "aa"
  // gives 1.
  for (std::size_t at = text.find(needle); at != std::string_view::npos; at = text.find(needle, at + needle.size())) {
    ++n;
  }
  return n;
}

}  // namespace

DocxDocument read(const std::filesystem::path& path) {
  const zip::Reader archive = zip::Reader::open(path);
  const std::vector<zip::Entry>& entries = archive.entries();
  const auto document_index = archive.find(kDocument);
  if (!document_index) throw Error(ErrorKind::NotFound, "specified file not found in archive");
  // All sizes are checked before any entry is read, so an oversized part stops the read before
  // memory is spent on it.
  archive.check_sizes(entries_to_read(archive, *document_index));
  const std::string document = archive.read_text(*document_index);
  const DocxPatterns patterns;

  DocxDocument out;
  TextMap media;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const zip::Entry& entry = entries[i];
    if (!entry.name.starts_with(kMedia) || !archive.opens(i)) continue;
    DocxImage image;
    image.bytes = archive.read(i);
    // "word/media/a.png" becomes "media/a.png", the same form as the media path that media_rel
    // captures from relationship targets.
    image.path = util::str_replace(entry.name, "word/", "");
    image.hash = util::sha256_hex(image.bytes);
    media[image.path] = image.hash;
    out.images.push_back(std::move(image));
  }

  NumberingMap numbering;
  if (const auto text = optional_text(archive, kNumbering)) numbering = read_numbering(*text, patterns);
  const std::string styles = optional_text(archive, kStyles).value_or(std::string());
  // The style sheet's default font is counted for runs that name no font of their own, so it must
  // be read before the body font.
  const std::optional<std::string> font = body_font(document, patterns, default_font(styles, patterns));

  TextMap relationships;
  if (const auto text = optional_text(archive, kRelationships)) {
    for (const regex::Match& m : patterns.media_rel.all(*text)) {
      // media_rel has both groups in every match, so the dereferences hold. A repeated
      // relationship id keeps its last target.
      relationships[std::string(*m.group(1))] = std::string(*m.group(2));
    }
  }

  QuoteMap quotes;
  std::vector<std::vector<std::string>> references;
  std::vector<DocxParagraph> records;
  BodyContext context{patterns, relationships, media, numbering, font, quotes, references};
  // Paragraphs are processed in document order, and one paragraph may yield several records.
  for (const regex::Match& m : patterns.paragraph.all(document)) {
    for (DocxParagraph& record : body_to_text(context, m.text())) records.push_back(std::move(record));
  }

  AnchorMap anchors;
  std::vector<RawPart> parts = cut_into_parts(std::move(records), references, anchors);
  const std::optional<presentation::Page> page = page_setup(patterns, document);
  out.parts = finish_parts(std::move(parts), page, out.sheets);
  out.bibliography = find_bibliography(archive, entries);
  if (const auto text = optional_text(archive, kComments)) out.comments = read_comments(*text, patterns);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const zip::Entry& entry = entries[i];
    if (!entry.name.starts_with(kFonts) || !archive.opens(i)) continue;
    // The font name is the text after the entry's last '/'.
    out.fonts.push_back({entry.name.substr(entry.name.rfind('/') + 1), entry.size});
  }
  // This must come after comments are read and after the body pass has filled quotes and anchors.
  place_comments(out.comments, anchors, quotes);
  // This counts raw text occurrences, not parsed elements.
  out.sections = count_occurrences(document, "<w:sectPr");
  out.setup = paragraph_setup(patterns, document, styles);
  return out;
}

}  // namespace kestle::docx
