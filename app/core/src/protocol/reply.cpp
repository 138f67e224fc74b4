/*
 * Turns reply records into nlohmann JSON values for the protocol, each public encode_ function
 * writing one record's fields through the util::json_put_ helpers. The list encoders call the
 * record encoder once per element, in input order. The private helpers up to typeset_value build
 * the nested running and typeset objects, which write only members that are set or non-empty. The
 * other encoders nest an absent optional record or number as null. Several encoders take their
 * input by value, so strings and values can be moved or copied into the result.
 */
#include "protocol/reply.hpp"

#include <utility>

#include "base/util.hpp"
#include "base/util_json.hpp"

namespace kestle::reply {
namespace {

using nlohmann::json;

// Used for the word-progress numbers, so that an absent value still gives its key, as null.
template <class T>
json or_null(const std::optional<T>& v) {
  return v ? json(*v) : json(nullptr);
}

// A running line holding only its parts that say something.
json line_value(const running::Line& line) {
  // Gives an empty object when all three parts are empty, and running_value reads that as "leave
  // this line out".
  json out = json::object();
  if (!line.left.empty()) util::json_put_str(out, "left", line.left);
  if (!line.center.empty()) util::json_put_str(out, "center", line.center);
  if (!line.right.empty()) util::json_put_str(out, "right", line.right);
  return out;
}

json running_value(const running::Running& running) {
  json out = json::object();
  // A header or footer with no text is left out, and omit_on_first appears only when true, so a
  // running record with nothing set encodes as {}.
  if (!line_value(running.header).empty()) out["header"] = line_value(running.header);
  if (!line_value(running.footer).empty()) out["footer"] = line_value(running.footer);
  if (running.omit_on_first) util::json_put_bool(out, "omit_on_first", true);
  return out;
}

// Typesets leave an unset choice out rather than writing null: unset means "as written".
void put_if_set(json& obj, std::string_view key, const std::optional<double>& v) {
  // The double overload goes through util::json_number, while the bool and string overloads below
  // use the matching put helpers.
  if (v) obj[std::string(key)] = util::json_number(*v);
}
void put_if_set(json& obj, std::string_view key, const std::optional<bool>& v) {
  if (v) util::json_put_bool(obj, key, *v);
}
void put_if_set(json& obj, std::string_view key, const std::optional<std::string>& v) {
  if (v) util::json_put_str(obj, key, *v);
}

json typeset_value(const typesets::Typeset& t) {
  json out = json::object();
  // The id and name are always written; the paper appears only when set, and then with both
  // dimensions written as f32.
  util::json_put_str(out, "id", t.id);
  util::json_put_str(out, "name", t.name);
  if (t.paper) {
    json paper = json::object();
    util::json_put_f32(paper, "width_pt", t.paper->width_pt);
    util::json_put_f32(paper, "height_pt", t.paper->height_pt);
    out["paper"] = std::move(paper);
  }
  put_if_set(out, "margin_in", t.margin_in);
  put_if_set(out, "font", t.font);
  put_if_set(out, "size_pt", t.size_pt);
  put_if_set(out, "line_spacing", t.line_spacing);
  put_if_set(out, "first_line_indent_pt", t.first_line_indent_pt);
  put_if_set(out, "space_after_pt", t.space_after_pt);
  put_if_set(out, "indent_after_heading", t.indent_after_heading);
  put_if_set(out, "justify", t.justify);
  put_if_set(out, "chapter_page_break", t.chapter_page_break);
  put_if_set(out, "center_chapters", t.center_chapters);
  put_if_set(out, "center_scene_marks", t.center_scene_marks);
  put_if_set(out, "scene_break", t.scene_break);
  put_if_set(out, "one_space", t.one_space);
  put_if_set(out, "citation_style", t.citation_style);
  // A set running record is written even when running_value gives an empty object. Hands appear
  // only when the map has entries, through string_map_value, which is declared in the header.
  if (t.running) out["running"] = running_value(*t.running);
  if (!t.hands.empty()) out["hands"] = string_map_value(t.hands);
  return out;
}

}  // namespace

json encode_working_copy(std::optional<working::WorkingCopy> copy) {
  if (!copy) return nullptr;
  json out = json::object();
  util::json_put_opt_str(out, "head", copy->head);
  util::json_put_u64(out, "saved_ms", copy->saved_ms);
  // Rare enough (a project opening) to read the tabs back into a value.
  out["tabs"] = util::json::parse(copy->tabs.text);
  return out;
}

// The texts are taken by value, so each name and text is moved into the reply instead of copied,
// leaving the vector holding moved-from strings.
json encode_tab_texts(std::vector<checkpoint::TabText> texts) {
  json out = json::array();
  for (checkpoint::TabText& t : texts) {
    json tab = json::object();
    tab["name"] = std::move(t.name);
    tab["text"] = std::move(t.text);
    out.push_back(std::move(tab));
  }
  return out;
}

json encode_value_list(std::vector<json> values) {
  json out = json::array();
  for (const json& v : values) out.push_back(util::json_value_copy(v));
  return out;
}

json encode_string_list(std::span<const std::string> strings) {
  json out = json::array();
  // Elements keep their input order, and an empty span gives an empty array.
  for (const std::string& s : strings) util::json_array_push_string(out, s);
  return out;
}

json encode_project_summary(const projects::ProjectSummary& s) {
  json out = json::object();
  util::json_put_str(out, "id", s.id);
  util::json_put_str(out, "name", s.name);
  util::json_put_str(out, "path", s.path);
  util::json_put_u64(out, "created_ms", s.created_ms);
  util::json_put_u64(out, "checkpoints", s.checkpoints);
  util::json_put_u64(out, "cuts", s.cuts);
  util::json_put_u64(out, "updated_ms", s.updated_ms);
  util::json_put_u64(out, "words", s.words);
  util::json_put_opt_str(out, "error", s.error);
  util::json_put_bool(out, "archived", s.archived);
  util::json_put_opt_str(out, "author", s.author);
  return out;
}

json encode_project_summaries(std::span<const projects::ProjectSummary> summaries) {
  json out = json::array();
  for (const projects::ProjectSummary& s : summaries) out.push_back(encode_project_summary(s));
  return out;
}

json encode_project_check(const projects::ProjectCheck& c) {
  json out = json::object();
  util::json_put_str(out, "path", c.path);
  util::json_put_bool(out, "exists", c.exists);
  util::json_put_bool(out, "is_project", c.is_project);
  util::json_put_bool(out, "managed", c.managed);
  // The nested info has the same shape as encode_project_summary, or is null when the check holds
  // no project info.
  out["info"] = c.info ? encode_project_summary(*c.info) : json(nullptr);
  util::json_put_opt_str(out, "why", c.why);
  return out;
}

json encode_word_progress(const goals::WordProgress& p) {
  json out = json::object();
  util::json_put_u64(out, "words", p.words);
  out["today"] = p.today;
  // The goal is encoded by goals::goal_to_value, and the three derived numbers go through or_null,
  // so each key is always present.
  out["goal"] = p.goal ? goals::goal_to_value(*p.goal) : json(nullptr);
  out["toward"] = or_null(p.toward);
  out["days_left"] = or_null(p.days_left);
  out["per_day"] = or_null(p.per_day);
  return out;
}

json encode_build_info(const report::BuildInfo& info) {
  json out = json::object();
  util::json_put_str(out, "version", info.version);
  util::json_put_str(out, "channel", info.channel);
  util::json_put_str(out, "commit", info.commit);
  util::json_put_str(out, "built", info.built);
  util::json_put_u32(out, "format", info.format);
  return out;
}

json encode_docx_outcome(const docx_out::DocxOutcome& o) {
  json out = json::object();
  util::json_put_str(out, "docx", util::path_text(o.path));
  util::json_put_u64(out, "bytes", o.bytes);
  util::json_put_u64(out, "paragraphs", o.paragraphs);
  util::json_put_u64(out, "figures", o.figures);
  util::json_put_str_list(out, "missing_images", o.missing_images);
  util::json_put_str_list(out, "warnings", o.warnings);
  return out;
}

json encode_latex_report(const latex::LatexReport& r) {
  json out = json::object();
  util::json_put_str(out, "tex", util::path_text(r.path));
  util::json_put_u64(out, "bytes", r.bytes);
  util::json_put_u64(out, "blocks", r.blocks);
  util::json_put_u64(out, "figures", r.figures);
  util::json_put_str_list(out, "missing_images", r.missing_images);
  util::json_put_str_list(out, "warnings", r.warnings);
  return out;
}

json encode_typst_export(const typst::TypstExport& r, std::string_view path_key) {
  json out = json::object();
  util::json_put_str(out, path_key, util::path_text(r.path));
  util::json_put_u64(out, "bytes", r.bytes);
  out["pages"] = r.pages ? json(*r.pages) : json(nullptr);
  util::json_put_u64(out, "figures", r.figures);
  util::json_put_str_list(out, "missing_images", r.missing_images);
  // Null, when no list is known, stays distinct from an empty array, when the list is known to
  // hold no faces.
  out["fonts"] = r.fonts ? encode_string_list(*r.fonts) : json(nullptr);
  util::json_put_str_list(out, "warnings", r.warnings);
  return out;
}

json encode_typesets(std::span<const typesets::Typeset> list) {
  json out = json::array();
  for (const typesets::Typeset& t : list) out.push_back(typeset_value(t));
  return out;
}

json encode_html_result(const html::HtmlResult& r) {
  json out = json::object();
  util::json_put_u64(out, "bytes", r.bytes);
  util::json_put_u64(out, "figures", r.figures);
  util::json_put_u64(out, "headings", r.headings);
  util::json_put_str_list(out, "missing_images", r.missing_images);
  // Unlike the other exports, the path here is written directly rather than through
  // util::path_text.
  util::json_put_str(out, "path", r.path);
  util::json_put_str_list(out, "warnings", r.warnings);
  return out;
}

json string_map_value(const std::map<std::string, std::string>& map) {
  // std::map iterates in key order and its keys are unique, so each entry is written once, sorted
  // by key.
  json out = json::object();
  for (const auto& [key, value] : map) util::json_put_str(out, key, value);
  return out;
}

}  // namespace kestle::reply
