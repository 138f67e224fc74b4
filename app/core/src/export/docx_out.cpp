/*
 * Implements the shared DOCX helpers. One byte loop serves three escapers, which differ only in
 * how they treat quotes, tabs and line breaks. A right-to-left test decides on the first letter it
 * meets, and citation keys are turned into tags. pixel_size reads a PNG, GIF or JPEG header
 * without decoding the picture, and picture_extent turns those pixels into EMU fitted to the text
 * width. picture_extension picks the name and content type the bytes are packaged under. No
 * function keeps state, so they can be called in any order.
 */
#include "export/docx_out.hpp"

#include <unicode/uchar.h>

#include <algorithm>

#include "model/canonical.hpp"

namespace kestle::docx_out {
namespace {

// U+FFFE and U+FFFF in UTF-8.
bool forbidden_noncharacter(std::string_view text, std::size_t at) {
  // Checks the remaining length before indexing, so the three bytes read never run past the end of
  // the text.
  return text.size() - at >= 3 && static_cast<unsigned char>(text[at]) == 0xEF &&
         static_cast<unsigned char>(text[at + 1]) == 0xBF &&
         (static_cast<unsigned char>(text[at + 2]) == 0xBE || static_cast<unsigned char>(text[at + 2]) == 0xBF);
}

// Chooses which characters escape() turns into entities and which it keeps: attribute values,
// element text, or the sources part.
enum class Place { attr, text, bibliography };

// Works byte by byte, so multibyte UTF-8 passes through unchanged apart from the two
// noncharacters. The reserve is a sixteenth larger than the input, which absorbs a few entities
// without regrowing.
std::string escape(std::string_view text, Place place) {
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const auto u = static_cast<unsigned char>(c);
    // The two extra bytes skipped here, plus the loop's own increment, drop the whole three-byte
    // sequence.
    if (forbidden_noncharacter(text, i)) {
      i += 2;
      continue;
    }
    switch (c) {
      case '&':
        out += "&amp;";
        continue;
      case '<':
        out += "&lt;";
        continue;
      case '>':
        out += "&gt;";
        continue;
      // Element text may hold a bare quote. Attribute and bibliography values get "&quot;".
      case '"':
        out += place == Place::text ? "\"" : "&quot;";
        continue;
      // A literal tab in an attribute value would be normalised to a space by an XML parser, so
      // attributes carry a character reference instead.
      case '\t':
        out += place == Place::attr ? "&#9;" : "\t";
        continue;
      default:
        break;
    }
    // The remaining C0 controls are dropped because XML 1.0 cannot hold them, and only the
    // bibliography keeps line feed and carriage return. Bytes from 0x80 up are UTF-8 and pass
    // through.
    if (u < 0x20) {
      if (place == Place::bibliography && (c == '\n' || c == '\r')) out += c;
      continue;
    }
    out += c;
  }
  return out;
}

// Reads four bytes big-endian starting at `at`. The caller must make sure those bytes exist,
// because none of these readers checks bounds.
std::uint32_t be32(std::string_view b, std::size_t at) {
  const auto* p = reinterpret_cast<const unsigned char*>(b.data() + at);
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}
// JPEG stores its sizes as big-endian 16-bit words, GIF as little-endian ones.
std::uint32_t be16(std::string_view b, std::size_t at) {
  const auto* p = reinterpret_cast<const unsigned char*>(b.data() + at);
  return (std::uint32_t{p[0]} << 8) | p[1];
}
std::uint32_t le16(std::string_view b, std::size_t at) {
  const auto* p = reinterpret_cast<const unsigned char*>(b.data() + at);
  return (std::uint32_t{p[1]} << 8) | p[0];
}

}  // namespace

// The values are joined as given, so id and target must already be valid attribute text.
std::string relationship(std::string_view id, std::string_view type, std::string_view target) {
  return "<Relationship Id=\"" + std::string(id) + "\" Type=\"" + std::string(kNsR) + "/" + std::string(type) +
         "\" Target=\"" + std::string(target) + "\"/>";
}

std::string escape_attr(std::string_view text) { return escape(text, Place::attr); }
std::string escape_text(std::string_view text) { return escape(text, Place::text); }
std::string escape_xml(std::string_view text) { return escape(text, Place::bibliography); }

// Decodes code points with next_char and decides on the first letter it meets. A code point in the
// right-to-left ranges below returns true at once; an ASCII letter or any other alphabetic
// character returns false. Digits, spaces and punctuation are passed over, so "12, " followed by a
// Hebrew word is right-to-left.
bool is_rtl(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto [c, next] = canonical::detail::next_char(text, i);
    i = next;
    if ((c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF) ||
        (c >= 0x10800 && c <= 0x10FFF) || (c >= 0x1E800 && c <= 0x1EFFF)) {
      return true;
    }
    const bool ascii_letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    // ICU is only asked from U+00AA up, because below that the ASCII letters are the only
    // alphabetic characters.
    if (ascii_letter || (c >= 0xAA && u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC))) return false;
  }
  return false;
}

// Works on code points, so one multibyte character becomes a single "-". For example, "Müller2020"
// gives "M-ller2020", and "2020a" gives "k-2020a".
std::string citation_tag(std::string_view key) {
  std::string out;
  for (std::size_t i = 0; i < key.size();) {
    const auto [c, next] = canonical::detail::next_char(key, i);
    i = next;
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '.' || c == ':' || c == '_';
    out += keep ? static_cast<char>(c) : '-';
  }
  if (out.empty() || (out[0] >= '0' && out[0] <= '9')) out.insert(0, "k-");
  return out;
}

// PNG keeps width and height as big-endian words at bytes 16 and 20, and GIF as little-endian
// words at 6 and 8. A JPEG is scanned marker by marker until it reaches a start-of-frame segment.
std::optional<std::pair<std::uint64_t, std::uint64_t>> pixel_size(std::string_view b) {
  if (b.size() >= 24 && b.substr(0, 4) == "\x89PNG")
    return std::pair<std::uint64_t, std::uint64_t>{be32(b, 16), be32(b, 20)};
  if (b.size() >= 10 && b.substr(0, 4) == "GIF8")
    return std::pair<std::uint64_t, std::uint64_t>{le16(b, 6), le16(b, 8)};
  if (b.size() < 12 || b.substr(0, 2) != "\xFF\xD8") return std::nullopt;
  // Bytes other than 0xFF are stepped over one at a time. The bound leaves room for the bytes up
  // to i + 8 that a frame read touches.
  for (std::size_t i = 2; i + 9 < b.size();) {
    if (static_cast<unsigned char>(b[i]) != 0xFF) {
      ++i;
      continue;
    }
    const auto m = static_cast<unsigned char>(b[i + 1]);
    // These are the start-of-frame markers; C4, C8 and CC share the range but are other kinds of
    // segment. The frame header holds height at +5 and width at +7, hence the swapped order.
    if (m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC) {
      return std::pair<std::uint64_t, std::uint64_t>{be16(b, i + 7), be16(b, i + 5)};
    }
    // Restart markers, SOI and EOI have no length field, so only the two marker bytes are skipped.
    if (m >= 0xD0 && m <= 0xD9) {
      i += 2;
      continue;
    }
    // The length counts its own two bytes, so a value below 2 cannot be a segment and ends the
    // search.
    const std::uint32_t length = be16(b, i + 2);
    if (length < 2) return std::nullopt;
    i += 2 + length;
  }
  return std::nullopt;
}

// The product of two 64-bit sizes before the division that brings it back into range.
__extension__ typedef unsigned __int128 WideProduct;

// Example: a 1000×500 pixel picture is 9525000×4762500 EMU. On a 12240-twip page with 1440-twip
// margins the text is 9360 twips, or 5943600 EMU. The width becomes 5943600 and the height
// 4762500×5943600/9525000 = 2971800.
std::pair<std::uint64_t, std::uint64_t> picture_extent(std::optional<std::pair<std::uint64_t, std::uint64_t>> pixels,
                                                       std::int64_t page_width_twips, std::int64_t margin_twips) {
  std::uint64_t cx = 3657600, cy = 3657600;
  // A zero width or height keeps the four-inch default rather than producing an empty extent.
  if (pixels && pixels->first != 0 && pixels->second != 0) {
    cx = pixels->first * 9525;
    cy = pixels->second * 9525;
  }
  // Clamped to one twip, so margins wider than half the page still leave a positive text width.
  const std::int64_t text = std::max<std::int64_t>(page_width_twips - 2 * margin_twips, 1);
  // There are 635 EMU to a twip.
  const auto widest = static_cast<std::uint64_t>(text) * 635;
  if (cx > widest) {
    // Keeps the aspect ratio; the quotient fits 64 bits because widest is below cx.
    cy = static_cast<std::uint64_t>(static_cast<WideProduct>(cy) * widest / cx);
    cx = widest;
  }
  return {cx, cy};
}

// The returned views point at string literals, so they stay valid after the call.
std::pair<std::string_view, std::string_view> picture_extension(std::string_view mime) {
  if (mime == "image/jpeg") return {"jpeg", "image/jpeg"};
  if (mime == "image/gif") return {"gif", "image/gif"};
  if (mime == "image/svg+xml") return {"svg", "image/svg+xml"};
  // Stored under its own type: a WebP named ".png" would be read as a broken PNG.
  if (mime == "image/webp") return {"webp", "image/webp"};
  return {"png", "image/png"};
}

}  // namespace kestle::docx_out
