#pragma once
// The style sheet of HTML and EPUB exports, and the class names that tie it to the body.
//
// The body and the style sheet each compute the classes from the same looks, so both name a list
// marker or a paragraph face alike. Class numbers follow the order in which the looks first meet
// a marker or face (so they are stable for one text), while the maps are walked in key order.
// Nothing here changes the text: the sheet only dresses it.
#include <map>
#include <span>
#include <string>
#include <vector>

#include "export/settings.hpp"
#include "model/presentation.hpp"

namespace kestle::html {

struct MarkerClass {
  std::string name;   // "kestle-marker-{n}"
  std::string value;  // its list-style-type: a keyword or a CSS string
};

struct CssClasses {
  std::vector<std::string> warnings;  // each once
  std::map<presentation::Marker, MarkerClass> markers;
  std::map<std::string, std::string> faces;  // face name -> "kestle-face-{n}"
};

// Markers of the document's list levels first (by level), then those the looks set (by
// paragraph). A bullet glyph gets "disc", "circle" or "square" only when it is exactly one of
// those glyphs; any other glyph becomes a CSS string with one warning that some readers ignore
// it. A numbering format CSS lacks becomes "decimal" with a warning. Only faces that cover a
// whole paragraph get a class. Never fails.
CssClasses css_classes(const presentation::PlacedSheet& looks);

// "" for no names, else ` class="a b"`. Names are our own, so they are not escaped.
std::string class_attribute(std::span<const std::string> names);

}  // namespace kestle::html

namespace kestle::presentation {

// The whole style sheet: a fixed frame, the document's settings, and the author's block (one
// class per alignment, face, marker and space-after value the looks use) only when there are
// looks or markers. Every value inside a CSS string (faces, markers, the scene-break mark) is
// escaped for a CSS string that cannot end a `style` element. `font_family`, `max_width` and
// `first_line_indent` are written as they are: they come from our own defaults and from typesets,
// which escape the face they add.
// The warnings of css_classes are left to the body, which reports them. Never fails.
std::string stylesheet(const HtmlSettings& settings);

}  // namespace kestle::presentation
