#pragma once
// Citations of a text rendered in a citation style, the source list with its one-line references, the
// style table, and the citation step of exports that rewrites the text for each export format.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "model/inline_marks.hpp"
#include "sources/csl.hpp"
#include "sources/sources.hpp"

namespace kestle::sources {

// ---- Rendering ----

struct CitationRun {
  std::string text;
  bool italic = false;
  bool bold = false;
  bool operator==(const CitationRun&) const = default;
};
using Runs = std::vector<CitationRun>;

struct RenderedCitations {
  std::vector<std::optional<Runs>> citations;              // one per citation of the text; none for a missing key
  std::vector<std::pair<std::string, Runs>> bibliography;  // key and runs, in the style's order
  std::vector<std::string> missing;                        // keys not in the library, once each, first seen first
  bool note_style = false;
};

// The citation result of one export, copied whole to the exporters that need it.
struct CitationState {
  SourceLibrary library;
  std::string style;
  std::vector<std::optional<Runs>> citations;
  std::vector<std::pair<std::string, Runs>> bibliography;
  std::vector<std::string> missing;
  bool note_style = false;
};

inline constexpr std::string_view kDefaultStyle = "chicago-author-date";

// A built-in style by id; an unknown id gives "chicago-author-date". `note` is the style's class.
struct StyleChoice {
  const csl::Style* style = nullptr;
  bool note = false;
};
StyleChoice style_or_default(std::string_view id);

// A locator's kind and value. Prefixes are matched on the ASCII-lowered text, plurals before their
// singulars ("lines 4" is line "4"); no prefix: a page locator of the whole text.
csl::Locator parse_locator(std::string_view locator);

// Rendered output as runs: empty runs dropped, equal flags merged, and "12 : 34" between ASCII
// digits made "12: 34" (never at a run's first character).
Runs flatten(const csl::Rich& rich);
std::string runs_text(const Runs& runs);

// Renders every citation of the list in one pass of the processor.
RenderedCitations render_citations(const SourceLibrary& library, std::string_view style,
                                   std::span<const inline_marks::InlineCitation> citations);

// None when the text cites nothing or the library is empty; the style defaults to chicago-author-date.
std::optional<CitationState> prepare_citations(const SourceLibrary& library, std::optional<std::string_view> style,
                                               std::string_view text);

// ---- The source list and the style table ----

struct SourceSummary {
  std::string key;
  std::string kind;
  std::string title;    // without the braces of verbatim parts; mathematics kept
  std::string authors;  // family names joined by ", "
  std::optional<std::int32_t> year;
  std::string reference;  // the entry as one chicago-author-date bibliography item, plain text
};

// Sorted by authors (bytes), then year (none first), then key.
std::vector<SourceSummary> list(const SourceLibrary& library);
std::string render_entries(std::string_view key, const SourceEntry& entry);
nlohmann::json summaries_to_json(const std::vector<SourceSummary>& summaries);

struct CitationStyle {
  std::string_view id;
  std::string_view name;
  bool is_default = false;
};
extern const std::vector<CitationStyle> kCitationStyles;
nlohmann::json citation_styles_reply();

// ---- Citations in exported text ----

// A citation of one line: byte offsets (end exclusive) and whether it lies inside a footnote.
struct CitationSpan {
  std::size_t start = 0;
  std::size_t end = 0;
  bool in_note = false;
  bool operator==(const CitationSpan&) const = default;
};

// The citations of one line, in order: exactly those that the inline parser reads as citations (an
// unclosed "@[" and one inside a figure's text are none), so the n-th span is the n-th citation.
std::vector<CitationSpan> find_citation_spans(std::string_view line);

std::string escape_rendered(std::string_view text);
std::string runs_to_markup(const Runs& runs, bool in_note);
std::string bibliography_heading(std::string_view style);
std::string bibliography_section(const CitationState& state);

std::string cite_for_latex(std::string_view text, const CitationState& state);
std::string cite_in_text(std::string_view text, const CitationState& state);
std::string cite_for_typst(std::string_view text, std::string_view style);
std::string cite_with_labels(std::string_view text, const SourceLibrary& library);

struct ExportCitations {
  std::string text;
  std::vector<std::string> warnings;
  std::optional<CitationState> state;
};

// The citation step of an export ("tex", "html", "epub", "docx" or "pdf"); never fails.
ExportCitations export_citations(const std::filesystem::path& project, std::optional<std::string_view> style,
                                 std::string_view text, std::string_view format);

}  // namespace kestle::sources
