#pragma once
// Fonts on this machine: the font folders, the faces in their TrueType and OpenType files (single
// or collection), what each face's licence allows for embedding and which writing systems it
// covers; and the warnings of an export whose text holds a script none of its faces covers.
//
// The font tables are read by our own code, never whole files: the table directory, "name",
// "OS/2" and "cmap". Every read is bounded (512 tables, 4096 name records, 512-byte names, 64
// cmap encodings, 8192 format-4 segments, 200000 format-12 groups, 128 faces per collection) and
// any malformed or truncated part drops only what it concerns. Nothing is cached: each call scans.
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestle::fonts {

struct FontDir {
  std::filesystem::path path;
  std::string source;  // "user" or "system"
};

enum class Embedding { installable, editable, preview_print, restricted, unknown };
std::string_view embedding_name(Embedding e);  // "installable", ..., "preview-print", ...

struct FontFace {
  std::string family;  // never empty
  Embedding embedding = Embedding::unknown;
  std::vector<std::string> scripts;  // in script-table order
};

struct FontFamily {
  std::string name;  // exactly as read; the merge key
  std::string source;
  std::uint64_t faces = 0;
  Embedding embeddable = Embedding::unknown;
  std::vector<std::string> scripts;  // sorted by bytes, no duplicates
  bool latin = false;
};

// One writing system of the built-in table of twelve.
struct ScriptRow {
  std::string_view name;
  std::vector<std::pair<char32_t, char32_t>> ranges;  // what classifies a character of a text
  std::pair<char32_t, char32_t> span;                 // what is tested against a face
  std::uint32_t needed;                               // code points of `span` a face must map
  std::uint32_t min_run;                              // shortest run that counts as text in it
};
const std::vector<ScriptRow>& script_table();

using Ranges = std::vector<std::pair<std::uint32_t, std::uint32_t>>;  // inclusive

// The folders to scan: KESTLE_FONT_DIRS (colon-separated; the first folder is the user's, the
// others the system's) when set, else fontconfig's configured font folders, those under the
// home folder counting as "user".
std::vector<FontDir> font_dirs();

// Every font file (".ttf", ".otf", ".ttc", ".otc", extension in any case) under the folders,
// walked recursively; a folder reached twice (through a link or a nested configured folder) is
// walked once. Unlistable folders and entries are skipped.
std::vector<std::pair<std::filesystem::path, std::string>> font_files(std::span<const FontDir> dirs);

// Every family of the font folders, in byte order of the names. Never fails.
std::vector<FontFamily> list_fonts();
std::vector<FontFamily> list_fonts(std::span<const FontDir> dirs);
nlohmann::json fonts_reply(std::span<const FontFamily> families);

// The faces of one font file: a collection's readable faces, or the single face at offset 0.
std::vector<FontFace> read_file_faces(const std::filesystem::path& file);

// ---- The readers, on an open file; none on any failed read ----

class FontFile {
 public:
  explicit FontFile(const std::filesystem::path& path);
  ~FontFile();
  FontFile(const FontFile&) = delete;
  FontFile& operator=(const FontFile&) = delete;
  bool is_open() const { return fd_ >= 0; }
  // Exactly n bytes at the offset, or none.
  std::optional<std::string> read(std::uint64_t offset, std::size_t n) const;

 private:
  int fd_ = -1;
};

std::optional<std::uint16_t> be_u16(std::string_view buf, std::size_t at);
std::optional<std::uint32_t> be_u32(std::string_view buf, std::size_t at);
std::vector<std::uint16_t> utf16be_units(std::string_view bytes);  // an odd trailing byte is dropped
std::string latin1_to_utf8(std::string_view bytes);

std::optional<std::uint32_t> find_table(const FontFile& f, std::uint32_t face, std::string_view tag);
// Typographic family (name ID 16) over family (1); invalid UTF-16 in any candidate drops the face.
std::optional<std::string> read_family_name(const FontFile& f, std::uint32_t face);
std::optional<std::uint16_t> read_fs_type(const FontFile& f, std::uint32_t face);
Embedding embedding_of(std::optional<std::uint16_t> fs_type);
Ranges cmap_ranges(const FontFile& f, std::uint32_t face);
bool count_covered(const ScriptRow& row, const Ranges& ranges);
std::vector<std::string> covered_scripts(const Ranges& ranges);
// The face whose offset is the index-th big-endian number of `offsets`.
std::optional<FontFace> read_face(std::string_view offsets, const FontFile& f, std::size_t index);

// ---- Script coverage of an export's text ----

// One warning per script the text holds (in a run of at least its `min_run`) that none of the
// named faces is known to cover, judged from the names alone: script words in a name and a table
// of well-known families. `what` is how the reader calls the output ("DOCX", "PDF", "EPUB",
// "HTML file"); `embeds` is true when the output carries the faces it uses. Never fails.
std::vector<std::string> coverage_warnings(std::string_view text, std::span<const std::string> faces,
                                           std::string_view what, bool embeds);

// "an" or "a" for the first word; initialisms by the letter's sound ("an HTML file", "a PDF").
std::string_view indefinite_article(std::string_view text);

struct CoverageRow {
  std::string script;
  std::uint64_t count = 0;
  std::uint64_t longest = 0;
  bool passes = false;
};
// Longest run first; equal runs by script name.
void sort_coverage_rows(std::vector<CoverageRow>& rows);

}  // namespace kestle::fonts
