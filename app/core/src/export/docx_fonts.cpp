/*
 * Finds and prepares the font files a DOCX embeds. For each family it searches the project's fonts
 * folder, then, only for families on a fixed open-licence list, the machine's font folders,
 * preferring a face marked regular. Each embedded face gets a 16-byte key from a SHA-256 of a
 * fixed prefix and the family name. The key alters the file's first 32 bytes and is written as a
 * braced GUID in the font table. font_table_xml and font_rels number the faces from 1 in the same
 * order, matching the file names export_docx gives them.
 */
#include "export/docx_fonts.hpp"

#include <algorithm>
#include <cstdio>

#include "base/util.hpp"
#include "export/docx_out.hpp"
#include "export/fonts.hpp"
#include "model/canonical.hpp"

namespace kestle::docx_out {
namespace {

namespace fs = std::filesystem;

// Fixed once: changing it would give every family a new key.
constexpr std::string_view kKeyPrefix = "Kestle embedded font key:";

// Lower-case family prefixes: a name matches one exactly or with a space or hyphen after it, so
// "IBM Plex Sans" qualifies and "IBM Plexus" does not.
constexpr std::array<std::string_view, 7> kOpenFamilies = {
    "fraunces", "newsreader", "ibm plex", "atkinson hyperlegible", "solitreo", "eb garamond", "literata"};

// Only ASCII letters change; any other byte, including UTF-8 sequences, is kept as is.
std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return out;
}

bool open_licence(std::string_view family) {
  // White space and any run of quote marks at either end are stripped before matching, e.g. "'EB
  // Garamond'" becomes eb garamond.
  std::string_view s = canonical::detail::trim_white(family);
  while (!s.empty() && (s.front() == '\'' || s.front() == '"')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == '\'' || s.back() == '"')) s.remove_suffix(1);
  const std::string name = lower_ascii(s);
  return std::any_of(kOpenFamilies.begin(), kOpenFamilies.end(), [&name](std::string_view f) {
    return name == f ||
           (name.size() > f.size() && name.starts_with(f) && (name[f.size()] == ' ' || name[f.size()] == '-'));
  });
}

bool font_file(const fs::path& p) {
  // The extension is lowered first, so .TTF and .Otf count as well.
  const std::string ext = lower_ascii(p.extension().string());
  return ext == ".ttf" || ext == ".otf";
}

// Whether the OS/2 table's fsSelection marks the face regular (bit 6).
bool marked_regular(const fonts::FontFile& f) {
  // fsSelection is the 16-bit field at offset 62 of the OS/2 table; a missing table or a short
  // read counts as not regular.
  const auto table = fonts::find_table(f, 0, "OS/2");
  if (!table) return false;
  const auto bytes = f.read(std::uint64_t{*table} + 62, 2);
  return bytes && (*fonts::be_u16(*bytes, 0) & 0x40) != 0;
}

std::vector<fs::path> folder_files(const fs::path& folder) {
  std::vector<fs::path> out;
  std::error_code ec;
  // A missing or unreadable folder gives an empty list, and iteration stops at the first error.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) out.push_back(it->path());
  return out;
}

}  // namespace

std::optional<std::string> find_font_file(std::span<const fs::path> files, std::string_view family) {
  const std::string wanted = lower_ascii(canonical::detail::trim_white(family));
  std::vector<fs::path> sorted(files.begin(), files.end());
  // Sorting makes the choice independent of directory order: the first path with a regular face
  // wins, otherwise the first path whose family matches.
  std::sort(sorted.begin(), sorted.end());
  std::optional<fs::path> chosen;
  for (const fs::path& p : sorted) {
    if (!font_file(p)) continue;
    fonts::FontFile f(p);
    if (!f.is_open()) continue;
    const auto name = fonts::read_family_name(f, 0);
    // Families are compared after trimming and lowering ASCII, so "Literata " matches literata.
    if (!name || lower_ascii(canonical::detail::trim_white(*name)) != wanted) continue;
    if (marked_regular(f)) {
      chosen = p;
      break;
    }
    if (!chosen) chosen = p;
  }
  if (!chosen) return std::nullopt;
  try {
    // If the chosen file cannot be read the result is none; no other matching file is tried.
    return util::read_file(*chosen);
  } catch (const Error&) {
    return std::nullopt;
  }
}

std::array<std::uint8_t, 16> font_key(std::string_view family) {
  // The key is the digest's first 16 bytes, two hex digits per byte, so the same family always
  // gets the same key and exports repeat.
  const std::string hex = util::sha256_hex(std::string(kKeyPrefix) + std::string(family));
  std::array<std::uint8_t, 16> key{};
  for (std::size_t i = 0; i < 16; ++i)
    key[i] = static_cast<std::uint8_t>(std::stoul(hex.substr(i * 2, 2), nullptr, 16));
  return key;
}

std::string font_guid(const std::array<std::uint8_t, 16>& key) {
  std::string out = "{";
  for (std::size_t i = 0; i < 16; ++i) {
    // Bytes are written in key order as two upper-case hex digits, with hyphens before bytes 4, 6,
    // 8 and 10, which gives the 8-4-4-4-12 grouping.
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02X", key[i]);
    out += hex;
  }
  return out + "}";
}

void obfuscate(std::string& data, const std::array<std::uint8_t, 16>& key) {
  // Only the first 32 bytes change, each XORed with the key read backwards: byte 0 with key[15],
  // byte 15 with key[0], byte 16 again with key[15]. A file shorter than 32 bytes is changed only
  // as far as it reaches.
  for (std::size_t i = 0; i < std::min<std::size_t>(32, data.size()); ++i) {
    data[i] = static_cast<char>(static_cast<std::uint8_t>(data[i]) ^ key[15 - (i % 16)]);
  }
}

std::vector<EmbeddedFont> embed_fonts(std::span<const std::string> families, const fs::path& project) {
  std::vector<EmbeddedFont> out;
  for (const std::string& family : families) {
    // The project folder is always searched first, whatever the family's licence.
    std::optional<std::string> data = find_font_file(folder_files(project / "fonts"), family);
    if (!data && open_licence(family)) {
      // Installed fonts sit in sub-folders here; each configured folder is searched whole, in turn.
      for (const fonts::FontDir& dir : fonts::font_dirs()) {
        std::vector<fs::path> files;
        const fonts::FontDir one[] = {dir};
        for (auto& [file, source] : fonts::font_files(one)) files.push_back(file);
        if ((data = find_font_file(files, family))) break;
      }
    }
    // A family with no file is skipped, so the result can be shorter than the families given and
    // positions no longer line up with them.
    if (!data) continue;
    EmbeddedFont face{family, std::move(*data), font_key(family)};
    obfuscate(face.data, face.key);
    out.push_back(std::move(face));
  }
  return out;
}

std::string font_table_xml(std::span<const EmbeddedFont> faces) {
  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
      "<w:fonts xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
      "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">";
  for (std::size_t i = 0; i < faces.size(); ++i) {
    // Each face's id rId(i+1) must match the numbering font_rels uses, and its family name is
    // escaped as an attribute.
    out += "<w:font w:name=\"" + escape_attr(faces[i].family) + "\"><w:embedRegular r:id=\"rId" +
           std::to_string(i + 1) + "\" w:fontKey=\"" + font_guid(faces[i].key) + "\"/></w:font>";
  }
  return out + "</w:fonts>";
}

std::string font_rels(std::span<const EmbeddedFont> faces) {
  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
  for (std::size_t i = 0; i < faces.size(); ++i) {
    const std::string n = std::to_string(i + 1);
    out += "<Relationship Id=\"rId" + n +
           "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/font\" Target=\"fonts/font" +
           n + ".odttf\"/>";
  }
  return out + "</Relationships>";
}

std::vector<std::string> embedded_font_names(std::span<const EmbeddedFont> faces) {
  std::vector<std::string> out;
  for (const EmbeddedFont& f : faces) out.push_back(f.family);
  return out;
}

}  // namespace kestle::docx_out
