#pragma once
// Folder export/: typesets, running heads, settings and escaping of the export formats.
//
// Typesets: named sets of typesetting choices that an export may impose over what the document
// itself says. Two built-ins always exist and are never stored; the author's own are kept per
// project in "typesets.json" (pretty JSON, no final newline), in the order they were saved.
//
// Nothing is cached: every operation reads the file afresh and replaces it whole, so two saves at
// once both succeed and the later rename wins.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/record_shape.hpp"
#include "export/running.hpp"

namespace kestle::typesets {

// Paper size in points.
struct Paper {
  float width_pt = 0;
  float height_pt = 0;

  bool operator==(const Paper&) const = default;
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
  std::map<std::string, std::string> hands;  // kept and written back; no export reads it

  bool operator==(const Typeset&) const = default;
};

// "as-written" (nothing set) then "manuscript" (standard manuscript), made afresh.
std::vector<Typeset> builtin_typesets();

// The saved typesets of "typesets.json" in the project folder; a missing file is an empty list.
// A damaged file fails (InvalidData) with "typesets.json: " and the reader's message, which
// names the position; other read errors pass up unchanged.
std::vector<Typeset> read_file(const std::filesystem::path& project);

// Replaces "typesets.json" durably with the list: members in declaration order, unset choices
// left out, numbers in their shortest form with ".0" for whole ones, paper in its 32-bit digits.
void write_file(const std::filesystem::path& project, const std::vector<Typeset>& list);

// The built-ins followed by the saved typesets in file order.
std::vector<Typeset> list(const std::filesystem::path& project);

// Checks the typeset (InvalidInput, first failure wins, in this order: built-in id compared
// untrimmed, empty id or name after trimming, unknown citation style, ranges, a margin that
// leaves no page, an empty face name, a name another saved typeset uses), then stores it in place
// of the saved one with its id or at the end. Stored exactly as given, nothing trimmed.
void save(const std::filesystem::path& project, const Typeset& typeset);

// Removes every saved typeset with exactly this id: "{id} is built in" (InvalidInput) for a
// built-in, "no typeset {id}" (NotFound) when none was saved; the file is left alone then.
void delete_typeset(const std::filesystem::path& project, std::string_view id);

// Passes when the value is unset, or finite and within [min, max]; else "{name} {value} is
// outside {min}–{max}" (InvalidInput), numbers in plain decimals.
void check_range(std::string_view name, std::optional<double> value, double min, double max);

// A number as messages show it: the shortest digits that read back as the same value, in plain
// notation with no exponent and no trailing ".0" (4, 0.5, 595.280029296875).
std::string plain_number(double v);

}  // namespace kestle::typesets

// The stored and sent form of these records.
namespace kestle::record_shape {

template <>
struct Shape<typesets::Paper> {
  using P = typesets::Paper;
  static constexpr std::string_view expecting = "struct Paper";
  static constexpr auto fields =
      std::make_tuple(req<F32>("width_pt", &P::width_pt), req<F32>("height_pt", &P::height_pt));
};

template <>
struct Shape<typesets::Typeset> {
  using T = typesets::Typeset;
  static constexpr std::string_view expecting = "struct Typeset";
  static constexpr auto fields = std::make_tuple(
      req<Str>("id", &T::id), req<Str>("name", &T::name), opt<Rec<typesets::Paper>>("paper", &T::paper),
      opt<F64>("margin_in", &T::margin_in), opt<Str>("font", &T::font), opt<F64>("size_pt", &T::size_pt),
      opt<F64>("line_spacing", &T::line_spacing), opt<F64>("first_line_indent_pt", &T::first_line_indent_pt),
      opt<F64>("space_after_pt", &T::space_after_pt), opt<Bool>("indent_after_heading", &T::indent_after_heading),
      opt<Bool>("justify", &T::justify), opt<Bool>("chapter_page_break", &T::chapter_page_break),
      opt<Bool>("center_chapters", &T::center_chapters), opt<Bool>("center_scene_marks", &T::center_scene_marks),
      opt<Str>("scene_break", &T::scene_break), opt<Bool>("one_space", &T::one_space),
      opt<Str>("citation_style", &T::citation_style), opt<Rec<running::Running>>("running", &T::running),
      dflt<StrMap>("hands", &T::hands));
};

}  // namespace kestle::record_shape
