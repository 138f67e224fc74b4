#pragma once
// The PDF export through the typesetter: the tab's canonical text becomes a Typst document
// ("manuscript.typ"), its bibliography ("refs.yml") and its pictures ("media/") in a private working
// folder, the `typst` program compiles them, and the PDF is checked and read for its pages and faces.
//
// The program is KESTLE_TYPST when set, else "typst" on the PATH. It is started with an argument
// vector (never a shell) and killed when it runs past the time limit. It writes to a temporary
// sibling of the output path, which replaces the output only once it reads as a PDF. The working
// folder is made private (0700) under a fresh name and removed after a good export, unless
// KESTLE_TYPST_KEEP is set; a failed export leaves it for inspection and names it.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "export/settings.hpp"
#include "model/inline_marks.hpp"

namespace kestle::typst {

struct TypstExport {
  std::optional<std::uint64_t> pages;
  std::filesystem::path path;
  std::vector<std::string> missing_images;  // ascending, each once
  std::vector<std::string> warnings;
  std::optional<std::vector<std::string>> fonts;  // none when the PDF names no face
  std::uint64_t bytes = 0;
  std::uint64_t figures = 0;
};

inline constexpr std::chrono::seconds kTimeLimit{600};

// The extra folders the typesetter searches for a project: its own "fonts" folder, when it is one.
std::vector<std::filesystem::path> project_font_dirs(const std::filesystem::path& project);

// Errors: the file system's; "{program} is not on PATH, ..." when the program is not found;
// "typst failed (exit code: N | signal: N | timed out after N s)\n{its error output}\n  source kept at
// {folder}"; "{out} is not a PDF".
TypstExport export_pdf(const std::filesystem::path& project, std::string_view text,
                       const presentation::TypstSettings& settings, const std::filesystem::path& out,
                       std::span<const std::filesystem::path> font_dirs, std::chrono::milliseconds limit = kTimeLimit);

// ---- The source ----

using MediaMap = std::map<std::string, std::string, std::less<>>;  // digest to "media/{digest}.{ext}"

// "manuscript.typ" for the text, with the media map and the settings (metrics already measured).
std::string manuscript(std::string_view text, const presentation::TypstSettings& s, const MediaMap& media);

// The vertical metrics of the first file of that family among the folders' ".ttf"/".otf" files.
std::optional<presentation::FaceMetrics> face_metrics(std::string_view family,
                                                      std::span<const std::filesystem::path> folders);

// The library keyed by citation label, as the typesetter's bibliography reads it, and the
// warnings of labels that two keys share.
struct Refs {
  std::string yaml;
  std::vector<std::string> warnings;
};
Refs refs_yml(const presentation::Citations& citations);

std::string running_heads(const running::Line& line, bool omit_on_first);
std::string paragraph_inline(std::string_view text, const MediaMap& media, bool dashes);
std::string write_inline(const std::vector<inline_marks::InlineNode>& nodes, const MediaMap& media, bool dashes);
std::string justify_wrap(std::optional<presentation::Align> a, const std::string& markup);
std::string align_wrap(std::optional<presentation::Align> a, const std::string& markup);
std::vector<std::string> look_warnings(const presentation::TypstSettings& s);

// ---- Reading the PDF ----

std::size_t find_bytes(std::string_view hay, std::string_view needle, std::size_t from = 0);
std::optional<std::uint64_t> pdf_page_count(std::string_view pdf);
std::optional<std::vector<std::string>> pdf_fonts(std::string_view pdf);
// The trimmed lines of the error output that hold "warning:".
std::vector<std::string> warning_lines(std::string_view err);

}  // namespace kestle::typst
