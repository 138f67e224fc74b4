#pragma once
// Typesets: named sets of typesetting choices that exports apply.
#include <map>
#include <optional>
#include <string>

#include "export/running.hpp"

namespace kestle::util::json {
class Reader;
}

namespace kestle::typesets {

// Paper size in points.
struct Paper {
  float width_pt = 0;
  float height_pt = 0;
};

// Every choice may be unset; an unset choice keeps what the manuscript itself says,
// so an unset flag is not the same as false.
struct Typeset {
  std::string id;
  std::string name;
  std::optional<Paper> paper;
  std::optional<double> margin_in;
  std::optional<std::string> font;
  std::optional<double> size_pt;
  std::optional<double> line_spacing;
  std::optional<double> first_line_indent_pt;
  std::optional<double> space_after_pt;
  std::optional<bool> indent_after_heading;
  std::optional<bool> justify;
  std::optional<bool> chapter_page_break;
  std::optional<bool> center_chapters;
  std::optional<bool> center_scene_marks;
  std::optional<std::string> scene_break;
  std::optional<bool> one_space;
  std::optional<std::string> citation_style;
  std::optional<running::Running> running;
  std::map<std::string, std::string> hands;
};

Typeset read_typeset(util::json::Reader& r);

}  // namespace kestle::typesets
