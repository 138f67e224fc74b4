#pragma once
// The DOCX reader: one Word file into its parts (the body cut at "Title" paragraphs, each as canonical
// text with a kind and a presentation sheet), its images, comments placed on paragraphs, its Word
// bibliography and its page and paragraph set-up. It only reads.
//
// It reads the package entries it needs as UTF-8 text and takes WordprocessingML apart with the fixed
// patterns of docx_patterns.hpp, not with an XML parser: headers, footers and notes are not read, and
// tables, text boxes and tracked changes give their text wherever the patterns find it.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "docx/docx_comments.hpp"
#include "docx/docx_finish.hpp"
#include "model/presentation.hpp"

namespace kestle::docx {

// One file under "word/media/".
struct DocxImage {
  std::string path;  // the entry name with every "word/" removed: "media/image1.png"
  std::string hash;  // SHA-256 of the bytes
  std::string bytes;

  bool operator==(const DocxImage&) const = default;
};

// One file under "word/fonts/"; its content is not read.
struct DocxFont {
  std::string name;  // after the entry name's last "/"
  std::uint64_t size = 0;

  bool operator==(const DocxFont&) const = default;
};

struct DocxDocument {
  std::vector<DocxPart> parts;    // never empty
  std::vector<DocxImage> images;  // every media entry in package order, duplicates kept
  std::vector<WordComment> comments;
  std::vector<DocxFont> fonts;
  std::optional<std::string> bibliography;
  std::optional<presentation::PageSetup> setup;
  std::uint64_t sections = 0;                         // occurrences of "<w:sectPr"
  std::map<std::string, presentation::Sheet> sheets;  // by part name, "(main)" for the unnamed part
};

// Reads the file at the path (its name is not looked at). Errors carry the message of the layer that
// failed: the system's text when the file cannot be opened; "invalid Zip archive: ..." for a file that is
// no ZIP archive; "specified file not found in archive" without "word/document.xml"; "Invalid checksum"
// or "stream did not contain valid UTF-8" for a part that cannot be read; the size limits of
// zip_reader.hpp, checked before anything is read. Missing numbering, styles, relationships and
// comments are tolerated; malformed XML is no error.
DocxDocument read(const std::filesystem::path& path);

}  // namespace kestle::docx
