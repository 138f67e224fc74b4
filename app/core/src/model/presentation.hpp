#pragma once
// Paragraph presentation: how paragraphs are laid out beyond their text (alignment, list
// markers, typefaces, front matter, blank lines after), the page a tab came from and the
// document's paragraph set-up. Kept beside the tab texts in saved states, never inside them.
//
// Two JSON forms: the stored form written field by field inside a saved state's record
// (absent values left out, 32-bit floats in their own shortest digits), and reply values
// (members in byte order of their names, 32-bit floats widened to 64 bits).
#include <compare>
#include <cstdint>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kestle::util::json {
class Reader;
class Writer;
}  // namespace kestle::util::json

namespace kestle::checkpoint {
struct Manifest;
struct TabToSave;
}  // namespace kestle::checkpoint

namespace kestle::presentation {

enum class Align { Left, Center, Right, Justify };

struct Marker {
  std::string format;               // numbering kind as the source document names it
  std::optional<std::string> text;  // the level text (pattern or bullet) when given

  bool operator==(const Marker&) const = default;
  // By format, then by text, an absent text first.
  auto operator<=>(const Marker&) const = default;
};

struct Face {
  std::string name;
  bool whole = false;  // false: a passage set in its own typeface

  bool operator==(const Face&) const = default;
};

struct Page {
  float width_pt = 0;
  float height_pt = 0;
  bool landscape = false;
  bool varies = false;  // later sections of the document differ from the first

  bool operator==(const Page&) const = default;
};

struct PageSetup {
  float first_line_indent_pt = 0;
  float line_spacing = 0;
  float space_after_pt = 0;
  bool indent_after_heading = false;
  std::optional<float> heading_before_pt;
  std::optional<float> heading_after_pt;

  bool operator==(const PageSetup&) const = default;
};

// The look of one paragraph; an absent field leaves that aspect to the typeset.
struct Look {
  std::optional<Align> align;
  std::optional<Marker> marker;
  std::optional<Face> face;
  std::optional<bool> front;
  std::optional<std::uint8_t> space_after;  // blank lines that follow the paragraph

  bool empty() const { return !align && !marker && !face && !front && !space_after; }
  bool operator==(const Look&) const = default;
};

// A look anchored to a paragraph by its address, with the index it had as a hint.
struct Entry {
  std::string anchor;
  std::optional<std::uint64_t> para;
  Look look;

  bool operator==(const Entry&) const = default;
};

// List markers by list depth, walked in ascending depth.
using Markers = std::map<std::uint64_t, Marker>;

// The presentation of one tab.
struct Sheet {
  std::optional<Page> page;
  Markers markers;
  std::vector<Entry> entries;  // several may share an anchor; stored order is kept

  // Nothing to carry: no page, no marker, no entry.
  bool empty() const { return !page && markers.empty() && entries.empty(); }
  bool operator==(const Sheet&) const = default;
};

// One sheet per tab name, in byte order of the names.
using Presentation = std::map<std::string, Sheet>;

// Some sheet carries a page, a marker or a look; only then is a presentation stored, its empty
// sheets travelling with it.
bool worth_storing(const Presentation& presentation);

// ---- Align ---------------------------------------------------------------------------

std::string_view align_name(Align align);

// An alignment as records carry it: its name, or a one-member object naming it whose
// value is null or {}.
Align read_align(util::json::Reader& r);
// The same from a request's value; null gives none. Errors carry no position.
std::optional<Align> content_opt_align(const nlohmann::json& value);

// ---- Stored form ---------------------------------------------------------------------

// The presentation map of a saved state; null gives none.
std::optional<Presentation> read_sheet(util::json::Reader& r);
// A page set-up; null gives none.
std::optional<PageSetup> read_page_setup(util::json::Reader& r);

void write_presentation(util::json::Writer& w, const Presentation& presentation);
void write_page_setup(util::json::Writer& w, const PageSetup& setup);

// ---- Reply values --------------------------------------------------------------------

nlohmann::json alignment_to_value(Align align);
nlohmann::json marker_to_value(const Marker& marker);
nlohmann::json face_to_value(const Face& face);
nlohmann::json page_to_value(const Page& page);
nlohmann::json page_setup_to_value(const PageSetup& setup);
nlohmann::json looks_to_value(const std::vector<Entry>& entries);
nlohmann::json markers_to_value(const Markers& markers);

// ---- Placed on a text ----------------------------------------------------------------

// A tab's sheet placed on the paragraphs of one text.
struct PlacedSheet {
  std::map<std::uint64_t, Look> looks;  // by paragraph index of that text
  Markers markers;
  std::optional<Page> page;
  std::uint64_t moved = 0;      // entries placed away from the index they record
  std::vector<Entry> unplaced;  // entries whose paragraph is not in the text, in sheet order
};

// Places each entry on the paragraph of the canonical text that its anchor designates, the one
// nearest its recorded index among equals. When several land on one paragraph the earlier entry's
// fields win and later ones only fill gaps.
PlacedSheet place(const Sheet& sheet, std::string_view text);
// The state's sheet for that tab placed on its text; empty when the state keeps none for the tab.
PlacedSheet place_tab(const checkpoint::Manifest& state, std::string_view tab, std::string_view text);

// What an export tells the author about looks it could not place and a page that varies.
std::vector<std::string> unplaced_warnings(const PlacedSheet& placed);

// ---- Re-anchoring --------------------------------------------------------------------

// The parent's presentation carried over to the texts being saved: a look whose paragraph was
// edited or moved follows it (new anchor and index) through the paragraph differ; one whose
// paragraph is gone keeps its old anchor. Sheets of tabs not saved again, or whose text did not
// change, stay exactly as they were. None exactly when the parent has no presentation.
// `digests`, when given, holds the digest text of each tab's text in the order of `tabs`, so that
// a save hashes each text once; else each text is hashed here.
std::optional<Presentation> reanchor(const std::filesystem::path& project, const checkpoint::Manifest& parent,
                                     std::span<const checkpoint::TabToSave> tabs,
                                     std::span<const std::string> digests = {});

}  // namespace kestle::presentation
