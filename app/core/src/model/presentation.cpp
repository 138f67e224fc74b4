/*
 * Reads and writes the stored form of presentation sheets, and builds reply values for their
 * parts. Reading is driven by tables: each Record lists a struct's JSON fields, how each must be
 * present, and a reader that stores into a member; json::read_record applies a table. Markers and
 * entries need hand-written readers for their key and shape rules. The writers mirror these tables
 * by hand, leaving out optional fields that are unset and defaulted fields left at their empty or
 * false value. The reply builders give nlohmann::json values in the same shapes.
 */
#include "model/presentation.hpp"

#include <algorithm>
#include <array>
#include <charconv>

#include "base/util_json.hpp"

namespace kestle::presentation {

namespace json = util::json;
using json::Presence;
using json::Reader;
using json::Writer;

namespace {

// read_align casts the index read_enum finds here into Align, and align_name indexes back, so this
// order must follow the Align enumerators.
constexpr std::array<std::string_view, 4> kAlignNames = {"left", "center", "right", "justify"};

// ---- Record tables -------------------------------------------------------------------

const json::Field<Marker> kMarkerFields[] = {
    {"format", Presence::required, json::into<&Marker::format, json::read_string>},
    {"text", Presence::optional, json::into<&Marker::text, json::read_string>},
};
const json::Record<Marker> kMarker{"struct Marker", kMarkerFields};

const json::Field<Face> kFaceFields[] = {
    {"name", Presence::required, json::into<&Face::name, json::read_string>},
    {"whole", Presence::required, json::into<&Face::whole, json::read_bool>},
};
const json::Record<Face> kFace{"struct Face", kFaceFields};

// "varies" is defaulted, so it may be absent; write_page writes it only when it is true.
const json::Field<Page> kPageFields[] = {
    {"width_pt", Presence::required, json::into<&Page::width_pt, json::read_f32>},
    {"height_pt", Presence::required, json::into<&Page::height_pt, json::read_f32>},
    {"landscape", Presence::required, json::into<&Page::landscape, json::read_bool>},
    {"varies", Presence::defaulted, json::into<&Page::varies, json::read_bool>},
};
const json::Record<Page> kPage{"struct Page", kPageFields};

// The two heading spacings are optional and are written only when set.
const json::Field<PageSetup> kPageSetupFields[] = {
    {"first_line_indent_pt", Presence::required, json::into<&PageSetup::first_line_indent_pt, json::read_f32>},
    {"line_spacing", Presence::required, json::into<&PageSetup::line_spacing, json::read_f32>},
    {"space_after_pt", Presence::required, json::into<&PageSetup::space_after_pt, json::read_f32>},
    {"indent_after_heading", Presence::required, json::into<&PageSetup::indent_after_heading, json::read_bool>},
    {"heading_before_pt", Presence::optional, json::into<&PageSetup::heading_before_pt, json::read_f32>},
    {"heading_after_pt", Presence::optional, json::into<&PageSetup::heading_after_pt, json::read_f32>},
};
const json::Record<PageSetup> kPageSetup{"struct PageSetup", kPageSetupFields};

// The look's fields stand flat beside "anchor" and "para"; each accepts null as none.
const json::Field<Entry> kEntryFields[] = {
    {"anchor", Presence::required, json::into<&Entry::anchor, json::read_string>},
    {"para", Presence::optional, json::into<&Entry::para, json::read_u64>},
    {"align", Presence::optional, [](Reader& r, Entry& e) { e.look.align = read_align(r); }},
    {"marker", Presence::optional, [](Reader& r, Entry& e) { e.look.marker = json::record<kMarker>(r); }},
    {"face", Presence::optional, [](Reader& r, Entry& e) { e.look.face = json::record<kFace>(r); }},
    {"front", Presence::optional, [](Reader& r, Entry& e) { e.look.front = json::read_bool(r); }},
    {"space_after", Presence::optional, [](Reader& r, Entry& e) { e.look.space_after = json::read_u8(r); }},
};
const json::Record<Entry> kEntry{"struct Entry", kEntryFields};

// Anything but a JSON object is rejected before the table is applied.
Entry read_entry(Reader& r) {
  // Unlike the other records an entry has no array form.
  if (r.peek() != json::Kind::object) r.fail_type(kEntry.expecting);
  return json::read_record(r, kEntry);
}

// A depth key is a plain decimal integer: no sign, blank or leading zero.
std::optional<std::uint64_t> parse_depth(std::string_view key) {
  // For example, "0" and "12" are accepted; "", "01", "+1", " 1" and "1a" are rejected, and so is
  // any value too large for 64 bits, which from_chars reports as an error.
  if (key.empty() || (key.size() > 1 && key[0] == '0')) return std::nullopt;
  std::uint64_t depth = 0;
  auto [end, ec] = std::from_chars(key.data(), key.data() + key.size(), depth);
  if (ec != std::errc() || end != key.data() + key.size()) return std::nullopt;
  return depth;
}

// Reads the marker map keyed by list depth. A key that is not a depth is reported as a string
// value; when the same depth repeats, insert_or_assign keeps the later marker.
Markers read_markers(Reader& r) {
  if (r.peek() != json::Kind::object) r.fail_type("a map");
  Markers out;
  r.enter_object();
  std::string key;
  while (r.next_member(key)) {
    auto depth = parse_depth(key);
    if (!depth) {
      json::Scalar found;
      found.type = json::Scalar::Type::string;
      found.text = key;
      r.fail(json::invalid_value(json::found_text(found), "a list depth in decimal digits"));
    }
    out.insert_or_assign(*depth, json::read_record(r, kMarker));
  }
  return out;
}

// The page is optional; markers and entries are defaulted, so their absence reads as empty, which
// is how write_one_sheet leaves them out.
const json::Field<Sheet> kSheetFields[] = {
    {"page", Presence::optional, json::into<&Sheet::page, json::record<kPage>>},
    {"markers", Presence::defaulted, json::into<&Sheet::markers, read_markers>},
    {"entries", Presence::defaulted, json::into<&Sheet::entries, json::list<read_entry>>},
};
const json::Record<Sheet> kSheet{"struct Sheet", kSheetFields};

// ---- Stored writers ------------------------------------------------------------------

void write_marker(Writer& w, const Marker& m) {
  // "text" is written only when present, matching its optional field.
  w.begin_object().key("format").string(m.format);
  if (m.text) w.key("text").string(*m.text);
  w.end_object();
}

void write_face(Writer& w, const Face& f) {
  w.begin_object().key("name").string(f.name).key("whole").boolean(f.whole).end_object();
}

void write_page(Writer& w, const Page& p) {
  w.begin_object().key("width_pt").f32(p.width_pt).key("height_pt").f32(p.height_pt);
  w.key("landscape").boolean(p.landscape);
  if (p.varies) w.key("varies").boolean(true);
  w.end_object();
}

// Mirrors kEntryFields: the look's fields stand flat beside "anchor", and unset ones are left out
// rather than written as null.
void write_entry(Writer& w, const Entry& e) {
  w.begin_object().key("anchor").string(e.anchor);
  if (e.para) w.key("para").u64(*e.para);
  const Look& look = e.look;
  if (look.align) w.key("align").string(align_name(*look.align));
  if (look.marker) {
    w.key("marker");
    write_marker(w, *look.marker);
  }
  if (look.face) {
    w.key("face");
    write_face(w, *look.face);
  }
  if (look.front) w.key("front").boolean(*look.front);
  // The u8 value is written as a u64 number, which read_u8 reads back.
  if (look.space_after) w.key("space_after").u64(*look.space_after);
  w.end_object();
}

// Empty markers and entries are left out, matching their defaulted reading.
void write_one_sheet(Writer& w, const Sheet& s) {
  w.begin_object();
  if (s.page) {
    w.key("page");
    write_page(w, *s.page);
  }
  if (!s.markers.empty()) {
    w.key("markers").begin_object();
    for (const auto& [depth, marker] : s.markers) {
      // std::to_string writes plain decimal with no leading zero, which parse_depth accepts.
      w.key(std::to_string(depth));
      write_marker(w, marker);
    }
    w.end_object();
  }
  if (!s.entries.empty()) {
    w.key("entries").begin_array();
    for (const auto& e : s.entries) write_entry(w, e);
    w.end_array();
  }
  w.end_object();
}

}  // namespace

// True when any sheet's own empty() is false; an empty presentation gives false.
bool worth_storing(const Presentation& presentation) {
  return std::any_of(presentation.begin(), presentation.end(), [](const auto& entry) { return !entry.second.empty(); });
}

// ---- Align ---------------------------------------------------------------------------

std::string_view align_name(Align align) { return kAlignNames.at(static_cast<std::size_t>(align)); }

// Accepts only the four names in kAlignNames. Note that align_name uses array::at, so a value
// outside the table throws std::out_of_range.
Align read_align(Reader& r) { return static_cast<Align>(json::read_enum(r, kAlignNames)); }

// A null value means no alignment; anything else goes through the same reader, so it accepts the
// same names.
std::optional<Align> content_opt_align(const nlohmann::json& value) {
  if (value.is_null()) return std::nullopt;
  json::ValueReader r(value);
  return read_align(r);
}

// ---- Stored form ---------------------------------------------------------------------

std::optional<Presentation> read_sheet(Reader& r) {
  // A null sheet map gives nullopt; otherwise each member is a sheet under its name, and a
  // repeated name keeps the later sheet.
  return json::read_nullable(r, [](Reader& r) {
    if (r.peek() != json::Kind::object) r.fail_type("a map");
    Presentation out;
    r.enter_object();
    std::string name;
    while (r.next_member(name)) out.insert_or_assign(name, json::read_record(r, kSheet));
    return out;
  });
}

// A null value gives nullopt rather than failing as a missing object.
std::optional<PageSetup> read_page_setup(Reader& r) {
  return json::read_nullable(r, [](Reader& r) { return json::read_record(r, kPageSetup); });
}

// Writes every sheet, an empty one as {}; worth_storing tells whether anything is worth writing at
// all.
void write_presentation(Writer& w, const Presentation& presentation) {
  w.begin_object();
  for (const auto& [name, sheet] : presentation) {
    w.key(name);
    write_one_sheet(w, sheet);
  }
  w.end_object();
}

// Mirrors kPageSetupFields: the four required fields are always written, the two optional ones
// only when set.
void write_page_setup(Writer& w, const PageSetup& s) {
  w.begin_object();
  w.key("first_line_indent_pt").f32(s.first_line_indent_pt);
  w.key("line_spacing").f32(s.line_spacing);
  w.key("space_after_pt").f32(s.space_after_pt);
  w.key("indent_after_heading").boolean(s.indent_after_heading);
  if (s.heading_before_pt) w.key("heading_before_pt").f32(*s.heading_before_pt);
  if (s.heading_after_pt) w.key("heading_after_pt").f32(*s.heading_after_pt);
  w.end_object();
}

// ---- Reply values --------------------------------------------------------------------

nlohmann::json alignment_to_value(Align align) { return util::json_string(align_name(align)); }

// Has the same shape as write_marker's stored form.
nlohmann::json marker_to_value(const Marker& marker) {
  nlohmann::json out = nlohmann::json::object();
  util::json_put_str(out, "format", marker.format);
  if (marker.text) util::json_put_str(out, "text", *marker.text);
  return out;
}

nlohmann::json face_to_value(const Face& face) {
  nlohmann::json out = nlohmann::json::object();
  util::json_put_str(out, "name", face.name);
  util::json_put_bool(out, "whole", face.whole);
  return out;
}

// As in write_page, "varies" appears only when it is true.
nlohmann::json page_to_value(const Page& page) {
  nlohmann::json out = nlohmann::json::object();
  util::json_put_f32(out, "width_pt", page.width_pt);
  util::json_put_f32(out, "height_pt", page.height_pt);
  util::json_put_bool(out, "landscape", page.landscape);
  if (page.varies) util::json_put_bool(out, "varies", true);
  return out;
}

nlohmann::json page_setup_to_value(const PageSetup& s) {
  nlohmann::json out = nlohmann::json::object();
  util::json_put_f32(out, "first_line_indent_pt", s.first_line_indent_pt);
  util::json_put_f32(out, "line_spacing", s.line_spacing);
  util::json_put_f32(out, "space_after_pt", s.space_after_pt);
  util::json_put_bool(out, "indent_after_heading", s.indent_after_heading);
  if (s.heading_before_pt) util::json_put_f32(out, "heading_before_pt", *s.heading_before_pt);
  if (s.heading_after_pt) util::json_put_f32(out, "heading_after_pt", *s.heading_after_pt);
  return out;
}

// Uses the same flat shape as write_entry, with space_after widened to u64.
nlohmann::json looks_to_value(const std::vector<Entry>& entries) {
  nlohmann::json out = nlohmann::json::array();
  for (const auto& e : entries) {
    nlohmann::json obj = nlohmann::json::object();
    util::json_put_str(obj, "anchor", e.anchor);
    if (e.para) util::json_put_u64(obj, "para", *e.para);
    const Look& look = e.look;
    if (look.align) obj["align"] = alignment_to_value(*look.align);
    if (look.marker) obj["marker"] = marker_to_value(*look.marker);
    if (look.face) obj["face"] = face_to_value(*look.face);
    if (look.front) util::json_put_bool(obj, "front", *look.front);
    if (look.space_after) util::json_put_u64(obj, "space_after", *look.space_after);
    out.push_back(std::move(obj));
  }
  return out;
}

// JSON object keys must be strings, so depths become decimal text here as well.
nlohmann::json markers_to_value(const Markers& markers) {
  nlohmann::json out = nlohmann::json::object();
  for (const auto& [depth, marker] : markers) out[std::to_string(depth)] = marker_to_value(marker);
  return out;
}

}  // namespace kestle::presentation
