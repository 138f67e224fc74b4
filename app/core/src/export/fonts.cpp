/*
 * Lists installed font families by walking the font folders, reading a few tables of each file
 * directly, and merging faces by family name. list_fonts drives the chain: font_dirs picks the
 * folders, and font_files collects their files, walking each folder identity once. read_file_faces
 * splits a collection into faces, and each face's name, OS/2 and cmap tables are located by
 * find_table through a FontFile, which reads only exact byte spans at absolute offsets. Every
 * count taken from a file is checked against a limit before the read it sizes, and a failed read
 * returns none, so only that table or face drops out.
 */
#include "export/fonts.hpp"

#include <fcntl.h>
#include <fontconfig/fontconfig.h>
#include <sys/stat.h>
#include <unicode/ustring.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>

#include "base/util.hpp"
#include "model/canonical.hpp"

namespace kestle::fonts {
namespace fs = std::filesystem;

namespace {

// Ceilings on counts read from font files; each caps the size of the read that follows, so a
// corrupt count cannot ask for a huge buffer.
constexpr std::size_t kMaxTables = 512;
constexpr std::size_t kMaxNameRecords = 4096;
constexpr std::size_t kMaxNameLength = 512;
constexpr std::size_t kMaxEncodings = 64;
constexpr std::size_t kMaxSegCountX2 = 16385;
constexpr std::size_t kMaxGroups = 200000;
constexpr std::size_t kMaxFaces = 128;

// Purely lexical, component by component, with no resolving of links: "/home/u2/fonts" is not
// under "/home/u" because "u2" differs from "u".
bool under(const fs::path& path, const fs::path& folder) {
  auto p = path.begin();
  for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
    if (f->empty()) continue;  // a trailing separator
    if (p == path.end() || *p != *f) return false;
  }
  return true;
}

bool font_extension(const fs::path& file) {
  std::string ext = file.extension().string();
  for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return ext == ".ttf" || ext == ".otf" || ext == ".ttc" || ext == ".otc";
}

// UTF-16 units to UTF-8; none when a surrogate is unpaired.
std::optional<std::string> utf16_to_utf8(const std::vector<std::uint16_t>& units) {
  // Three bytes per unit is enough: a BMP unit needs at most three UTF-8 bytes, and a surrogate
  // pair's four bytes fit in the six reserved for its two units.
  std::string out(units.size() * 3, '\0');
  std::int32_t length = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strToUTF8(out.data(), static_cast<std::int32_t>(out.size()), &length, reinterpret_cast<const UChar*>(units.data()),
              static_cast<std::int32_t>(units.size()), &status);
  if (U_FAILURE(status)) return std::nullopt;
  out.resize(static_cast<std::size_t>(length));
  return out;
}

}  // namespace

std::string_view embedding_name(Embedding e) {
  switch (e) {
    case Embedding::installable:
      return "installable";
    case Embedding::editable:
      return "editable";
    case Embedding::preview_print:
      return "preview-print";
    case Embedding::restricted:
      return "restricted";
    case Embedding::unknown:
      break;
  }
  return "unknown";
}

const std::vector<ScriptRow>& script_table() {
  // Greek, for example, passes a face that maps 20 of the 144 code points 0x370–0x3FF, and Greek
  // text counts from a run of 2.
  static const std::vector<ScriptRow> table = {
      {"Latin",
       {{0x41, 0x5A}, {0x61, 0x7A}, {0xC0, 0x24F}, {0x1E00, 0x1EFF}, {0x2C60, 0x2C7F}, {0xA720, 0xA7FF}},
       {0x41, 0x24F},
       40,
       2},
      {"Greek", {{0x370, 0x3FF}, {0x1F00, 0x1FFF}}, {0x370, 0x3FF}, 20, 2},
      {"Cyrillic", {{0x400, 0x52F}, {0x2DE0, 0x2DFF}, {0xA640, 0xA69F}}, {0x400, 0x4FF}, 20, 2},
      {"Hebrew", {{0x590, 0x5FF}, {0xFB1D, 0xFB4F}}, {0x590, 0x5FF}, 15, 2},
      {"Arabic",
       {{0x600, 0x6FF}, {0x750, 0x77F}, {0x8A0, 0x8FF}, {0xFB50, 0xFDFF}, {0xFE70, 0xFEFF}},
       {0x600, 0x6FF},
       20,
       2},
      {"Devanagari", {{0x900, 0x97F}, {0xA8E0, 0xA8FF}}, {0x900, 0x97F}, 20, 2},
      {"Thai", {{0xE00, 0xE7F}}, {0xE00, 0xE7F}, 20, 2},
      {"Georgian", {{0x10A0, 0x10FF}, {0x1C90, 0x1CBF}, {0x2D00, 0x2D2F}}, {0x10A0, 0x10FF}, 15, 2},
      {"Armenian", {{0x530, 0x58F}, {0xFB13, 0xFB17}}, {0x530, 0x58F}, 15, 2},
      {"Japanese", {{0x3040, 0x30FF}, {0x31F0, 0x31FF}, {0x1B000, 0x1B0FF}}, {0x3040, 0x30FF}, 40, 1},
      {"Korean",
       {{0x1100, 0x11FF}, {0x3130, 0x318F}, {0xA960, 0xA97F}, {0xAC00, 0xD7A3}, {0xD7B0, 0xD7FF}},
       {0xAC00, 0xD7AF},
       40,
       1},
      {"CJK",
       {{0x3005, 0x3007}, {0x3400, 0x4DBF}, {0x4E00, 0x9FFF}, {0xF900, 0xFAFF}, {0x20000, 0x2A6DF}, {0x2A700, 0x2EBEF}},
       {0x4E00, 0x9FFF},
       100,
       1},
  };
  return table;
}

// ---- Folders ----

std::vector<FontDir> font_dirs() {
  std::vector<FontDir> out;
  // Empty parts are skipped and do not use up the "user" slot: "::/a:/b:" gives /a as user and /b
  // as system.
  if (const char* env = std::getenv("KESTLE_FONT_DIRS"); env != nullptr) {
    std::string_view rest(env);
    bool first = true;
    while (true) {
      const std::size_t colon = rest.find(':');
      const std::string_view part = rest.substr(0, colon);
      if (!part.empty()) {
        out.push_back({fs::path(part), first ? "user" : "system"});
        first = false;
      }
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
    return out;
  }
  FcConfig* config = FcInitLoadConfig();
  if (config == nullptr) return out;
  const fs::path home = util::home_dir();
  if (FcStrList* dirs = FcConfigGetConfigDirs(config)) {
    while (FcChar8* dir = FcStrListNext(dirs)) {
      const fs::path path(reinterpret_cast<const char*>(dir));
      out.push_back({path, under(path, home) ? "user" : "system"});
    }
    FcStrListDone(dirs);
  }
  FcConfigDestroy(config);
  // The user's folders first, so that a family found in both is listed as the user's own.
  std::stable_partition(out.begin(), out.end(), [](const FontDir& d) { return d.source == "user"; });
  return out;
}

std::vector<std::pair<fs::path, std::string>> font_files(std::span<const FontDir> dirs) {
  std::vector<std::pair<fs::path, std::string>> out;
  // Folders are identified by device and inode from stat, which follows links. A link to a folder
  // already walked, or a configured folder nested inside another, is therefore skipped.
  std::set<std::pair<dev_t, ino_t>> seen;
  const auto visit_once = [&seen](const fs::path& folder) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    return seen.insert({st.st_dev, st.st_ino}).second;
  };
  for (const FontDir& dir : dirs) {
    std::vector<fs::path> stack;
    if (visit_once(dir.path)) stack.push_back(dir.path);
    // Depth-first with an explicit stack. Subfolders are pushed in reverse sorted order so the
    // smallest name is popped first, and each folder's own files are appended before any subfolder
    // is walked, giving a fixed byte order of output.
    while (!stack.empty()) {
      const fs::path folder = std::move(stack.back());
      stack.pop_back();
      std::error_code ec;
      fs::directory_iterator it(folder, ec), end;
      std::vector<fs::path> entries;
      // A listing error stops this folder's iteration but keeps the entries already gathered.
      for (; !ec && it != end; it.increment(ec)) entries.push_back(it->path());
      std::sort(entries.begin(), entries.end());
      for (auto e = entries.rbegin(); e != entries.rend(); ++e) {
        std::error_code sec;
        if (fs::is_directory(*e, sec)) {
          if (visit_once(*e)) stack.push_back(*e);
        }
      }
      for (const fs::path& e : entries) {
        std::error_code sec;
        if (font_extension(e) && fs::is_regular_file(e, sec)) out.emplace_back(e, dir.source);
      }
    }
  }
  return out;
}

// ---- Reading ----

FontFile::FontFile(const fs::path& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
FontFile::~FontFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::optional<std::string> FontFile::read(std::uint64_t offset, std::size_t n) const {
  if (fd_ < 0) return std::nullopt;
  std::string out(n, '\0');
  std::size_t got = 0;
  while (got < n) {
    const ssize_t r = ::pread(fd_, out.data() + got, n - got, static_cast<off_t>(offset + got));
    // EINTR is retried. End of file (0) and other errors give none, so a span running past the end
    // never comes back short.
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return std::nullopt;
    got += static_cast<std::size_t>(r);
  }
  return out;
}

std::optional<std::uint16_t> be_u16(std::string_view buf, std::size_t at) {
  // Written as two tests so that at + 2 cannot overflow; an at equal to the size, or one short of
  // it, fails.
  if (at > buf.size() || buf.size() - at < 2) return std::nullopt;
  const auto* b = reinterpret_cast<const unsigned char*>(buf.data() + at);
  return static_cast<std::uint16_t>((b[0] << 8) | b[1]);
}

std::optional<std::uint32_t> be_u32(std::string_view buf, std::size_t at) {
  if (at > buf.size() || buf.size() - at < 4) return std::nullopt;
  const auto* b = reinterpret_cast<const unsigned char*>(buf.data() + at);
  return (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) | b[3];
}

std::vector<std::uint16_t> utf16be_units(std::string_view bytes) {
  std::vector<std::uint16_t> out;
  out.reserve(bytes.size() / 2);
  // The i + 1 < size test leaves two bytes for each be_u16, so the dereference always has a value,
  // and an odd last byte is dropped.
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) out.push_back(*be_u16(bytes, i));
  return out;
}

std::string latin1_to_utf8(std::string_view bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      // Each byte is taken as the code point of the same value: 0xE9 becomes C3 A9.
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::optional<std::uint32_t> find_table(const FontFile& f, std::uint32_t face, std::string_view tag) {
  // The table directory sits at the face's offset: 12 header bytes with the table count at byte 4,
  // then 16-byte records of tag, checksum, offset and length. The offset at record byte 8 is
  // returned as read, counted from the file start.
  const auto head = f.read(face, 12);
  if (!head) return std::nullopt;
  const std::uint16_t count = *be_u16(*head, 4);
  if (count == 0 || count > kMaxTables) return std::nullopt;
  const auto records = f.read(std::uint64_t{face} + 12, std::size_t{count} * 16);
  if (!records) return std::nullopt;
  for (std::size_t i = 0; i < count; ++i) {
    if (std::string_view(*records).substr(i * 16, 4) == tag) return be_u32(*records, i * 16 + 8);
  }
  return std::nullopt;
}

std::optional<std::string> read_family_name(const FontFile& f, std::uint32_t face) {
  const auto table = find_table(f, face, "name");
  if (!table) return std::nullopt;
  // Name header: count at byte 2 and string storage offset at byte 4. Then come 12-byte records
  // with platform at 0, encoding at 2, name ID at 6, length at 8 and string offset at 10.
  const auto head = f.read(*table, 6);
  if (!head) return std::nullopt;
  const std::uint16_t count = *be_u16(*head, 2);
  const std::uint64_t storage = std::uint64_t{*table} + *be_u16(*head, 4);
  if (count == 0 || count > kMaxNameRecords) return std::nullopt;
  const auto records = f.read(std::uint64_t{*table} + 6, std::size_t{count} * 12);
  if (!records) return std::nullopt;
  std::optional<std::string> kept;
  std::uint16_t kept_id = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t at = i * 12;
    const std::uint16_t platform = *be_u16(*records, at);
    const std::uint16_t encoding = *be_u16(*records, at + 2);
    const std::uint16_t name_id = *be_u16(*records, at + 6);
    const std::uint16_t length = *be_u16(*records, at + 8);
    const std::uint16_t offset = *be_u16(*records, at + 10);
    if (name_id != 1 && name_id != 16) continue;
    if (length < 1 || length > kMaxNameLength) continue;
    // Only platform 0, platform 3, and platform 1 with encoding 0 are read. Languages are not told
    // apart, so the first usable record of an ID is kept.
    if (platform != 0 && platform != 3 && !(platform == 1 && encoding == 0)) continue;
    const auto bytes = f.read(storage + offset, length);
    // One unreadable candidate drops the whole face, not just that record.
    if (!bytes) return std::nullopt;
    std::string text;
    if (platform == 1) {
      text = latin1_to_utf8(*bytes);
    } else {
      auto decoded = utf16_to_utf8(utf16be_units(*bytes));
      if (!decoded) return std::nullopt;
      text = std::move(*decoded);
    }
    const std::string_view trimmed = canonical::detail::trim_white(text);
    if (trimmed.empty()) continue;
    // The strict comparison lets ID 16 replace ID 1, but never an earlier record of the same ID:
    // records (1,"Foo"), (16,"Foo Pro"), (16,"Foo Alt") keep "Foo Pro".
    if (!kept || name_id > kept_id) {
      kept = std::string(trimmed);
      kept_id = name_id;
    }
  }
  return kept;
}

std::optional<std::uint16_t> read_fs_type(const FontFile& f, std::uint32_t face) {
  const auto table = find_table(f, face, "OS/2");
  if (!table) return std::nullopt;
  // fsType is the 16-bit field 8 bytes into the OS/2 table.
  const auto bytes = f.read(std::uint64_t{*table} + 8, 2);
  if (!bytes) return std::nullopt;
  return be_u16(*bytes, 0);
}

Embedding embedding_of(std::optional<std::uint16_t> fs_type) {
  if (!fs_type) return Embedding::unknown;
  // Order decides when several bits are set: 0x0002 beats all, then 0x0008 beats 0x0004, so 0x000C
  // gives editable. A value with only other bits set, such as 0x0100, stays unknown.
  if (*fs_type & 0x0002) return Embedding::restricted;
  if (*fs_type & 0x0008) return Embedding::editable;
  if (*fs_type & 0x0004) return Embedding::preview_print;
  return *fs_type == 0 ? Embedding::installable : Embedding::unknown;
}

Ranges cmap_ranges(const FontFile& f, std::uint32_t face) {
  const auto table = find_table(f, face, "cmap");
  if (!table) return {};
  const auto head = f.read(*table, 4);
  if (!head) return {};
  const std::uint16_t count = *be_u16(*head, 2);
  if (count < 1 || count > kMaxEncodings) return {};
  const auto records = f.read(std::uint64_t{*table} + 4, std::size_t{count} * 8);
  if (!records) return {};
  std::optional<std::uint32_t> chosen;
  int best = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint16_t platform = *be_u16(*records, i * 8);
    const std::uint16_t encoding = *be_u16(*records, i * 8 + 2);
    int rank = 0;
    if (platform == 0) {
      // Full-repertoire Unicode subtables (0/4, 0/6, 3/10) rank 3 and BMP ones (0/3, 3/1) rank 2.
      // Other encodings of those platforms rank 1, and other platforms are never chosen. The
      // strict test keeps the first record of the best rank, and the subtable offset counts from
      // the cmap table start.
      rank = encoding == 3 ? 2 : (encoding == 4 || encoding == 6) ? 3 : 1;
    } else if (platform == 3) {
      rank = encoding == 10 ? 3 : encoding == 1 ? 2 : 1;
    }
    if (rank > best) {
      best = rank;
      chosen = *be_u32(*records, i * 8 + 4);
    }
  }
  if (!chosen) return {};
  const std::uint64_t sub = std::uint64_t{*table} + *chosen;
  const auto format = f.read(sub, 2);
  if (!format) return {};
  Ranges out;
  if (*be_u16(*format, 0) == 4) {
    const auto fields = f.read(sub + 2, 12);
    if (!fields) return {};
    // The 12 bytes after the format hold length, language, segCountX2 and three search fields.
    // endCode starts at byte 14, and startCode follows it after a 2-byte pad.
    const std::uint16_t seg_x2 = *be_u16(*fields, 4);
    if (seg_x2 < 2 || seg_x2 > kMaxSegCountX2) return {};
    const auto ends = f.read(sub + 14, seg_x2);
    const auto starts = f.read(sub + 14 + seg_x2 + 2, seg_x2);
    if (!ends || !starts) return {};
    for (std::size_t i = 0; i < seg_x2 / 2u; ++i) {
      const std::uint16_t end = *be_u16(*ends, i * 2);
      const std::uint16_t start = *be_u16(*starts, i * 2);
      // Segments ending at 0xFFFF are dropped, which removes the closing segment, and a start
      // after its end is ignored.
      if (start <= end && end != 0xFFFF) out.emplace_back(start, end);
    }
  } else if (*be_u16(*format, 0) == 12) {
    // Format 12 keeps numGroups at byte 12 and 12-byte groups from byte 16 (start, end, start
    // glyph); only start and end are kept. Any other format leaves the ranges empty, so the face
    // covers no script.
    const auto groups_head = f.read(sub + 12, 4);
    if (!groups_head) return {};
    const std::uint32_t groups = *be_u32(*groups_head, 0);
    if (groups < 1 || groups > kMaxGroups) return {};
    const auto groups_bytes = f.read(sub + 16, std::size_t{groups} * 12);
    if (!groups_bytes) return {};
    for (std::size_t i = 0; i < groups; ++i) {
      out.emplace_back(*be_u32(*groups_bytes, i * 12), *be_u32(*groups_bytes, i * 12 + 4));
    }
  }
  return out;
}

bool count_covered(const ScriptRow& row, const Ranges& ranges) {
  std::uint64_t sum = 0;
  for (const auto& [a, b] : ranges) {
    // Each range is clipped to the row's span and its size summed in 64 bits; a range 0x391–0x3A9
    // adds 25 to Greek, enough for its 20.
    const std::uint32_t lo = std::max<std::uint32_t>(a, row.span.first);
    const std::uint32_t hi = std::min<std::uint32_t>(b, row.span.second);
    if (lo <= hi) sum += std::uint64_t{hi} - lo + 1;
  }
  return sum >= row.needed;
}

std::vector<std::string> covered_scripts(const Ranges& ranges) {
  std::vector<std::string> out;
  for (const ScriptRow& row : script_table()) {
    if (count_covered(row, ranges)) out.emplace_back(row.name);
  }
  return out;
}

namespace {

std::optional<FontFace> face_at(const FontFile& f, std::uint32_t offset) {
  std::optional<std::string> family = read_family_name(f, offset);
  if (!family) return std::nullopt;
  // Only the family name is required; a face without OS/2 or a usable cmap is kept with unknown
  // embedding or no scripts.
  return FontFace{std::move(*family), embedding_of(read_fs_type(f, offset)), covered_scripts(cmap_ranges(f, offset))};
}

}  // namespace

std::optional<FontFace> read_face(std::string_view offsets, const FontFile& f, std::size_t index) {
  const auto offset = be_u32(offsets, index * 4);
  if (!offset) return std::nullopt;
  return face_at(f, *offset);
}

std::vector<FontFace> read_file_faces(const fs::path& file) {
  FontFile f(file);
  std::vector<FontFace> out;
  const auto magic = f.read(0, 4);
  if (!magic) return out;
  // Anything not starting with "ttcf" is one face at offset 0. A collection has its face count at
  // file byte 8, followed by one 32-bit offset per face from byte 12; unreadable faces are skipped
  // one by one.
  if (*magic != "ttcf") {
    if (auto face = face_at(f, 0)) out.push_back(std::move(*face));
    return out;
  }
  const auto head = f.read(4, 8);
  if (!head) return out;
  const std::uint32_t count = *be_u32(*head, 4);
  if (count < 1 || count > kMaxFaces) return out;
  const auto offsets = f.read(12, std::size_t{count} * 4);
  if (!offsets) return out;
  for (std::size_t i = 0; i < count; ++i) {
    if (auto face = read_face(*offsets, f, i)) out.push_back(std::move(*face));
  }
  return out;
}

std::vector<FontFamily> list_fonts() { return list_fonts(font_dirs()); }

std::vector<FontFamily> list_fonts(std::span<const FontDir> dirs) {
  std::map<std::string, FontFamily> families;
  for (const auto& [file, source] : font_files(dirs)) {
    for (FontFace& face : read_file_faces(file)) {
      // The map keys the merge by exact family name and yields byte order. The first face sets
      // source and embeddability, and a later face from a user folder marks the family as the
      // user's.
      auto [it, fresh] = families.try_emplace(face.family);
      FontFamily& family = it->second;
      if (fresh) {
        family.name = face.family;
        family.source = source;
        family.embeddable = face.embedding;
      }
      ++family.faces;
      if (source == "user") family.source = "user";
      // Restricted overrides any value and then stays; otherwise the first known value holds.
      // Faces installable, editable, restricted give installable, installable, restricted, and
      // unknown then editable gives editable.
      if (face.embedding == Embedding::restricted || family.embeddable == Embedding::unknown) {
        family.embeddable = face.embedding;
      }
      for (std::string& s : face.scripts) {
        if (std::find(family.scripts.begin(), family.scripts.end(), s) == family.scripts.end()) {
          family.scripts.push_back(std::move(s));
        }
      }
    }
  }
  std::vector<FontFamily> out;
  out.reserve(families.size());
  for (auto& [name, family] : families) {
    // Scripts gather in first-seen order without duplicates and are sorted only here, once per
    // family.
    std::sort(family.scripts.begin(), family.scripts.end());
    family.latin = std::find(family.scripts.begin(), family.scripts.end(), "Latin") != family.scripts.end();
    out.push_back(std::move(family));
  }
  return out;
}

nlohmann::json fonts_reply(std::span<const FontFamily> families) {
  nlohmann::json out = nlohmann::json::array();
  for (const FontFamily& f : families) {
    out.push_back({{"name", f.name},
                   {"source", f.source},
                   {"faces", f.faces},
                   {"embeddable", std::string(embedding_name(f.embeddable))},
                   {"scripts", f.scripts},
                   {"latin", f.latin}});
  }
  return out;
}

}  // namespace kestle::fonts
