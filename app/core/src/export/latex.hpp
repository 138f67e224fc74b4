#pragma once
// The LaTeX export: one tab's canonical text as a single source file that compiles unchanged under
// pdfLaTeX, XeLaTeX and LuaLaTeX with a base TeX installation, its pictures written into "media"
// beside it. What the file cannot carry faithfully (scripts pdfTeX cannot set, right-to-left text,
// deep lists, faces, alt texts, pictures of other kinds, numbering styles) is reported as a warning.
//
// The source is written through a temporary sibling and a rename, so a failed export keeps the
// previous file. Face and font names come from imported documents: they reach the preamble only
// with TeX's special characters and control characters removed, so a name cannot inject TeX.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "export/settings.hpp"
#include "model/inline_marks.hpp"

namespace kestle::latex {

struct LatexReport {
  std::filesystem::path path;
  std::vector<std::string> missing_images;  // ascending, each once
  std::vector<std::string> warnings;
  std::uint64_t bytes = 0;
  std::uint64_t blocks = 0;   // lines of the text, page-break lines aside
  std::uint64_t figures = 0;  // picture references, repeats included
};

// By digest: "media/{digest}" for a written picture, or why it was not written.
struct Written {
  std::string path;
};
struct NotWritten {
  std::string reason;
};
using ImageTable = std::map<std::string, std::variant<Written, NotWritten>, std::less<>>;

// Face name to its macro ("\kestleFaceA" ... "\kestleFaceZ", then "\kestleFaceAA", "\kestleFaceBB" ...),
// for faces set on whole paragraphs, in order of first use.
using FaceMacros = std::map<std::string, std::string, std::less<>>;

LatexReport export_latex(const std::filesystem::path& project, std::string_view text,
                         const presentation::LatexSettings& settings, const std::filesystem::path& out);

FaceMacros face_macros(const presentation::PlacedSheet& looks);

// Four decimals, trailing zeros and point removed, -0 as "0".
std::string format_number(double v);

// Counts the characters pdfTeX cannot set (beyond U+017F but for twenty it can), keeping the first.
void count_unsettable(std::string_view text, std::uint64_t& count, std::optional<char32_t>& first);

// ---- The body ----

enum class Mode { body, heading, note };

std::string write_body(std::string_view text, const presentation::LatexSettings& settings, const ImageTable& images,
                       const FaceMacros& faces);

struct Inline {
  std::string text;
  std::vector<std::string> captions;  // held back in heading mode
};
Inline render_inline(std::string_view text, const ImageTable& images, const presentation::LatexSettings& settings,
                     Mode mode);
Inline write_inline(const std::vector<inline_marks::InlineNode>& nodes, const ImageTable& images,
                    const presentation::LatexSettings& settings, Mode mode);
std::string write_image(const inline_marks::Figure& figure, const ImageTable& images);

// The drawing of a bullet glyph that needs no package; none for other glyphs.
std::optional<std::string_view> marker_command(std::string_view glyph);

// Line feeds, carriage returns and U+2028 as blanks.
std::string one_line(std::string_view text);
// one_line, then TeX's special characters and control characters dropped: a name for a comment
// or a font command.
std::string font_name(std::string_view text);

}  // namespace kestle::latex
