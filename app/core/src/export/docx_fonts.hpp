#pragma once
// The faces a DOCX export carries: the author's own from the project's "fonts" folder, or one of
// seven open-licence families from the machine's font folders; each obfuscated as the package
// format prescribes, with its key written as the font table's GUID.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kestle::docx_out {

struct EmbeddedFont {
  std::string family;  // as asked for
  std::string data;    // the whole file, its first 32 bytes obfuscated
  std::array<std::uint8_t, 16> key{};
};

// One face per name that resolves to a file, in the order of the names; the others are skipped
// without a word (the reader's machine supplies them).
std::vector<EmbeddedFont> embed_fonts(std::span<const std::string> families, const std::filesystem::path& project);

// The bytes of a ".ttf" or ".otf" file among `files` whose first face's family is the wanted one
// (both trimmed and lower-cased). Among several, the one whose OS/2 table marks it regular wins,
// then the first by name: a family's bold or italic file must not stand in for its regular face.
std::optional<std::string> find_font_file(std::span<const std::filesystem::path> files, std::string_view family);

// The key of a family: the first 16 bytes of SHA-256 over our fixed prefix and the name.
std::array<std::uint8_t, 16> font_key(std::string_view family);
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" with the key's bytes in stored order.
std::string font_guid(const std::array<std::uint8_t, 16>& key);
// Bytes 0..31 XORed with the key from its last byte down, twice over.
void obfuscate(std::string& data, const std::array<std::uint8_t, 16>& key);

std::string font_table_xml(std::span<const EmbeddedFont> faces);
std::string font_rels(std::span<const EmbeddedFont> faces);
std::vector<std::string> embedded_font_names(std::span<const EmbeddedFont> faces);

}  // namespace kestle::docx_out
