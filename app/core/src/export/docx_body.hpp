#pragma once
// The body of a DOCX export: each line of the canonical text becomes one WordprocessingML paragraph
// (with the paragraphs a caption or blank lines after a heading add), and each note a footnote body.
//
// Paragraph properties follow from the line's markup, its placed look and the settings' switches;
// runs carry emphasis, the paragraph's direction and a whole-paragraph face. Notes take their ids
// in the order they are met, a note's id before its content; one drawing counter serves the body
// and the notes. Nothing here fails: a picture the store lacks becomes an italic placeholder, a
// citation without a rendering shows its key.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "export/settings.hpp"
#include "model/inline_marks.hpp"

namespace kestle::docx_out {

// A picture the store holds, placed once however often the text shows it.
struct PlacedImage {
  std::string rel_id;
  std::int64_t cx = 0;  // EMU
  std::int64_t cy = 0;
};
using PlacedImages = std::map<std::string, PlacedImage, std::less<>>;  // by bare digest

// Numbering ids of the markers the looks use, from 3 (1 and 2 are the built-in bullet and
// numbered lists), in ascending id.
struct Numbering {
  std::vector<std::pair<presentation::Marker, std::uint32_t>> entries;

  std::optional<std::uint32_t> id_of(const presentation::Marker& marker) const;
};

// One id per distinct marker (format and text equal; an absent text differs from any present
// one): the document's markers by ascending level first, then the looks' by paragraph index.
Numbering number_markers(const presentation::PlacedSheet& looks);

// Halves away from zero; beyond the 64-bit range the nearest limit, NaN 0.
std::int64_t round_to_int(double v);

struct ParaProps {
  std::optional<std::int64_t> first_line;
  struct Spacing {
    std::optional<std::int64_t> before;
    std::optional<std::int64_t> after;
    std::optional<std::int64_t> line;
  };
  std::optional<Spacing> spacing;
  std::optional<std::string> style;
  std::optional<std::uint32_t> num_id;
  std::uint64_t level = 0;
  std::optional<bool> list;  // none: not a list item; else whether it is ordered
  bool bidi = false;
  bool no_page_break = false;
  bool outline_9 = false;  // kept out of the navigation pane (front matter)
  std::optional<presentation::Align> align;
};

std::string paragraph_props(const ParaProps& props, std::string_view runs);

// One text run; an empty text still gives a run. The face is escaped as an attribute.
std::string run(std::string_view text, const inline_marks::InlineStyle& style, bool rtl,
                const std::string* face = nullptr);

std::string inline_drawing(std::string_view alt, const PlacedImage& image, std::uint64_t drawing_id);

// ---- Citations ----

// Empties this thread's queue of rendered citations, then, with a citation state, queues each
// citation's rendering under its (key, locator), pairing the text's citations with the
// renderings in order; a citation without a rendering queues nothing.
void fill_citation_queue(std::string_view text, const sources::CitationState* state);

// A CITATION field whose instruction names the key's tag and the locator (double quotes removed),
// shown as the next queued rendering of (key, locator), else as "(key, locator)" or "(key)".
std::string citation_field(std::string_view key, const std::optional<std::string>& locator, bool rtl);

// ---- The body ----

struct Body {
  std::string xml;                     // the paragraphs, in text order
  std::vector<std::string> footnotes;  // body k-1 is the note with id k
};

Body body(std::string_view text, const presentation::DocxSettings& settings, const PlacedImages& images,
          const Numbering& numbering);

}  // namespace kestle::docx_out
