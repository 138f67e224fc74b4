#pragma once
// Pieces of the DOCX writer that the other exporters share: the XML escapers of the package, the
// right-to-left test of a paragraph, the label of a citation key, and the placing of pictures
// (their pixel size from the file's own header, fitted to the text width).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace kestle::docx_out {

// Every XML part but the bibliography item starts with this declaration and one line feed.
inline constexpr std::string_view kXmlDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
inline constexpr std::string_view kNsW = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
inline constexpr std::string_view kNsR = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
inline constexpr std::string_view kNsWp = "http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing";
inline constexpr std::string_view kNsA = "http://schemas.openxmlformats.org/drawingml/2006/main";
inline constexpr std::string_view kNsPicture = "http://schemas.openxmlformats.org/drawingml/2006/picture";
inline constexpr std::string_view kNsPackageRels = "http://schemas.openxmlformats.org/package/2006/relationships";
inline constexpr std::string_view kNsBibliography =
    "http://schemas.openxmlformats.org/officeDocument/2006/bibliography";

// One Relationship element; `type` is the last segment of an office-document relationship type
// ("styles", "image", "font" ...).
std::string relationship(std::string_view id, std::string_view type, std::string_view target);

// Attribute values: & < > and the double quote as entities, a tab as "&#9;". Characters XML 1.0
// cannot hold (other controls below U+0020, U+FFFE, U+FFFF) are dropped, so the part stays
// well-formed whatever an imported text carried.
std::string escape_attr(std::string_view text);
// Element text: & < > as entities, tabs kept, forbidden characters dropped as above.
std::string escape_text(std::string_view text);
// Bibliography values: & < > and the double quote as entities, forbidden characters dropped
// (line feeds, carriage returns and tabs are kept).
std::string escape_xml(std::string_view text);

// Right-to-left when a Hebrew, Arabic or other right-to-left letter comes before any other letter;
// a text without letters is left-to-right.
bool is_rtl(std::string_view text);

// Word's tag for a citation key: ASCII letters, digits, "-", ".", ":" and "_" kept, everything
// else "-", and "k-" in front of an empty tag or one that starts with a digit.
std::string citation_tag(std::string_view key);

// Width and height in pixels from a PNG, GIF or JPEG header; none for other bytes or when the
// header does not say.
std::optional<std::pair<std::uint64_t, std::uint64_t>> pixel_size(std::string_view bytes);

// The picture's extent in EMU: 9525 per pixel (four inches square without a size), scaled down,
// never up, to the text width of the page (`page_width_twips` less both margins, at least one
// twip). Heights are never limited.
std::pair<std::uint64_t, std::uint64_t> picture_extent(std::optional<std::pair<std::uint64_t, std::uint64_t>> pixels,
                                                       std::int64_t page_width_twips, std::int64_t margin_twips);

// The file extension and content type a stored picture is packaged under, from its type
// ("image/png" and so on): "png", "jpeg", "gif", "svg", "webp"; any other type as "png".
std::pair<std::string_view, std::string_view> picture_extension(std::string_view mime);

}  // namespace kestle::docx_out
