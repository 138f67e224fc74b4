/*
 * Keeps each project's own typesets in typesets.json and supplies the two built-ins. read_file
 * parses the file through kFileRecord, and write_file serialises it by hand, leaving unset choices
 * out. list puts the built-ins first. save and delete_typeset hold the project lock across a whole
 * read, change and rewrite of the file, and save validates the typeset before touching the file.
 * plain_number and check_range format and bound the numbers that validation messages show.
 */
#include "export/typesets.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <string_view>
#include <utility>

#include "base/error.hpp"
#include "base/project_lock.hpp"
#include "base/util.hpp"
#include "base/util_json.hpp"
#include "model/canonical.hpp"

namespace kestle::typesets {
namespace {

namespace js = util::json;

constexpr std::string_view kFileName = "typesets.json";

// The ids of the built-in citation styles, the only values a typeset may name.
constexpr std::array<std::string_view, 8> kCitationStyles = {"chicago-author-date",
                                                             "chicago-notes",
                                                             "apa",
                                                             "mla",
                                                             "harvard-cite-them-right",
                                                             "modern-humanities-research-association",
                                                             "ieee",
                                                             "vancouver"};

struct File {
  std::vector<Typeset> typesets;
};

// Each entry is read with Typeset's record shape.
const js::Field<File> kFileFields[] = {
    {"typesets", js::Presence::defaulted,
     js::into<&File::typesets, js::list<js::record<record_shape::kRecord<Typeset>>>>},
};
const js::Record<File> kFileRecord{"struct File", kFileFields};

[[noreturn]] void refuse(std::string message) { throw Error(ErrorKind::InvalidInput, std::move(message)); }

// The ids are compared exactly, with no trimming.
bool is_builtin(std::string_view id) { return id == "as-written" || id == "manuscript"; }

void write_line(js::Writer& w, std::string_view key, const running::Line& line) {
  // An empty line is left out entirely, and so is each empty part of a line.
  if (line.empty()) return;
  w.key(key).begin_object();
  if (!line.left.empty()) w.key("left").string(line.left);
  if (!line.center.empty()) w.key("center").string(line.center);
  if (!line.right.empty()) w.key("right").string(line.right);
  w.end_object();
}

void write_typeset(js::Writer& w, const Typeset& t) {
  const auto number = [&w](std::string_view key, const std::optional<double>& v) {
    if (v) w.key(key).f64(*v);
  };
  const auto flag = [&w](std::string_view key, const std::optional<bool>& v) {
    if (v) w.key(key).boolean(*v);
  };
  const auto text = [&w](std::string_view key, const std::optional<std::string>& v) {
    if (v) w.key(key).string(*v);
  };
  w.begin_object().key("id").string(t.id).key("name").string(t.name);
  if (t.paper) {
    w.key("paper").begin_object();
    // Paper sizes are held as floats and are written as 32-bit values.
    w.key("width_pt").f32(t.paper->width_pt).key("height_pt").f32(t.paper->height_pt);
    w.end_object();
  }
  number("margin_in", t.margin_in);
  text("font", t.font);
  number("size_pt", t.size_pt);
  number("line_spacing", t.line_spacing);
  number("first_line_indent_pt", t.first_line_indent_pt);
  number("space_after_pt", t.space_after_pt);
  flag("indent_after_heading", t.indent_after_heading);
  flag("justify", t.justify);
  flag("chapter_page_break", t.chapter_page_break);
  flag("center_chapters", t.center_chapters);
  flag("center_scene_marks", t.center_scene_marks);
  text("scene_break", t.scene_break);
  flag("one_space", t.one_space);
  text("citation_style", t.citation_style);
  if (t.running) {
    w.key("running").begin_object();
    write_line(w, "header", t.running->header);
    write_line(w, "footer", t.running->footer);
    // omit_on_first is written only when true. Reading takes a missing key as false.
    if (t.running->omit_on_first) w.key("omit_on_first").boolean(true);
    w.end_object();
  }
  if (!t.hands.empty()) {
    w.key("hands").begin_object();
    for (const auto& [k, v] : t.hands) w.key(k).string(v);
    w.end_object();
  }
  w.end_object();
}

}  // namespace

std::vector<Typeset> builtin_typesets() {
  // As-written sets nothing, so every choice inherits from the document.
  Typeset as_written{.id = "as-written", .name = "As written"};
  Typeset manuscript{.id = "manuscript", .name = "Standard manuscript"};
  // 612 by 792 points is 8.5 by 11 inches.
  manuscript.paper = Paper{612, 792};
  manuscript.margin_in = 1.0;
  manuscript.font = "Times New Roman";
  manuscript.size_pt = 12.0;
  manuscript.line_spacing = 2.0;
  manuscript.first_line_indent_pt = 36.0;
  manuscript.space_after_pt = 0.0;
  manuscript.justify = false;
  manuscript.center_chapters = true;
  manuscript.center_scene_marks = true;
  manuscript.one_space = true;
  manuscript.running = running::default_manuscript_header();
  std::vector<Typeset> out;
  out.push_back(std::move(as_written));
  out.push_back(std::move(manuscript));
  return out;
}

std::vector<Typeset> read_file(const std::filesystem::path& project) {
  std::string text;
  try {
    text = util::read_file(project / kFileName);
  } catch (const Error& e) {
    // Only a missing file reads as an empty list. Any other OS error is rethrown.
    if (e.kind() == ErrorKind::Os && e.os_code() == ENOENT) return {};
    throw;
  }
  try {
    return js::read_text(text, [](js::Reader& r) { return js::read_record(r, kFileRecord); }).typesets;
  } catch (const Error& e) {
    // Parse errors are rethrown as InvalidData, with the file name in front of the message.
    throw Error(ErrorKind::InvalidData, std::string(kFileName) + ": " + e.text());
  }
}

void write_file(const std::filesystem::path& project, const std::vector<Typeset>& list) {
  js::Writer w(js::Layout::pretty);
  w.begin_object().key("typesets").begin_array();
  for (const Typeset& t : list) write_typeset(w, t);
  w.end_array().end_object();
  util::write_durably(project / kFileName, w.take());
}

std::vector<Typeset> list(const std::filesystem::path& project) {
  std::vector<Typeset> out = builtin_typesets();
  std::vector<Typeset> saved = read_file(project);
  // Saved typesets follow the built-ins, in the order of the file.
  out.insert(out.end(), std::make_move_iterator(saved.begin()), std::make_move_iterator(saved.end()));
  return out;
}

std::string plain_number(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  // Fixed notation of the largest double runs to about 309 digits plus a sign, so 400 characters
  // hold any finite value. With no precision given, to_chars writes the shortest digits that read
  // back exactly.
  char buf[400];
  const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  return std::string(buf, res.ptr);
}

void check_range(std::string_view name, std::optional<double> value, double min, double max) {
  if (!value) return;
  const double v = *value;
  // NaN and infinities fail the isfinite test, so they are refused.
  if (std::isfinite(v) && v >= min && v <= max) return;
  // Example: a size of 80 gives "size 80 is outside 4–72".
  refuse(std::string(name) + " " + plain_number(v) + " is outside " + plain_number(min) + "\u2013" + plain_number(max));
}

void save(const std::filesystem::path& project, const Typeset& t) {
  // The lock is held from the checks through the rewrite, so the saved list cannot change between
  // reading and writing it.
  const util::ProjectLock lock(project);
  if (is_builtin(t.id)) refuse(t.id + " is built in; save a copy under a new id");
  const std::string_view name = canonical::detail::trim_white(t.name);
  // The id and name are checked after trimming but stored as given.
  if (canonical::detail::trim_white(t.id).empty() || name.empty()) refuse("a typeset needs an id and a name");
  if (t.citation_style &&
      std::find(kCitationStyles.begin(), kCitationStyles.end(), *t.citation_style) == kCitationStyles.end()) {
    refuse(*t.citation_style + " is not a citation style this can set");
  }
  check_range("size", t.size_pt, 4, 72);
  check_range("line spacing", t.line_spacing, 0.5, 4);
  check_range("first-line indent", t.first_line_indent_pt, 0, 144);
  check_range("space after", t.space_after_pt, 0, 144);
  check_range("margin", t.margin_in, 0, 4);
  if (t.paper) {
    check_range("page width", static_cast<double>(t.paper->width_pt), 144, 2000);
    check_range("page height", static_cast<double>(t.paper->height_pt), 144, 2000);
  }
  // Both margins must fit inside the shorter side. On paper 144 pt wide, a 1 in margin gives 72*2
  // = 144, which is not less than 144, so it is refused.
  if (t.paper && t.margin_in) {
    const double smaller = std::min(static_cast<double>(t.paper->width_pt), static_cast<double>(t.paper->height_pt));
    if (*t.margin_in * 72.0 * 2.0 >= smaller) refuse("a " + plain_number(*t.margin_in) + "in margin leaves no page");
  }
  if (t.font && canonical::detail::trim_white(*t.font).empty()) refuse("an empty face name; leave it unset to inherit");
  std::vector<Typeset> saved = read_file(project);
  for (const Typeset& other : saved) {
    // Names are compared after trimming and are case-sensitive. The typeset with the same id is
    // skipped, so saving it again under its own name passes.
    if (other.id != t.id && canonical::detail::trim_white(other.name) == name) {
      refuse("there is already a typeset called " + t.name);
    }
  }
  // An existing id is replaced where it stands. A new id goes at the end.
  auto same = std::find_if(saved.begin(), saved.end(), [&](const Typeset& o) { return o.id == t.id; });
  if (same != saved.end()) {
    *same = t;
  } else {
    saved.push_back(t);
  }
  write_file(project, saved);
}

void delete_typeset(const std::filesystem::path& project, std::string_view id) {
  const util::ProjectLock lock(project);
  if (is_builtin(id)) refuse(std::string(id) + " is built in");
  std::vector<Typeset> saved = read_file(project);
  // Every entry with the id is removed. When none was removed, the error is thrown before anything
  // is written.
  const auto removed = std::erase_if(saved, [&](const Typeset& t) { return t.id == id; });
  if (removed == 0) throw Error(ErrorKind::NotFound, "no typeset " + std::string(id));
  write_file(project, saved);
}

}  // namespace kestle::typesets
