/*
 * Applies a typeset's optional choices to the settings record of an export format and gathers
 * notes for the author. Each apply_typeset_* function starts a TypesetNotes with the typeset's
 * name and walks the choices in a fixed order. It writes set values into the record through
 * note_page_change, note_number_change and note_switch_change, which add a note only when the new
 * value overrode a different one. A choice the format has no place for is pushed onto cannot_carry
 * as a fixed phrase. LaTeX and Typst share one sequence of steps and differ only in how the font
 * is set. cannot_carry_note then turns the notes and phrases into the final list of messages.
 */
#include "export/apply.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "export/escape.hpp"
#include "model/canonical.hpp"

namespace kestle::presentation {
namespace {

std::string in_quotes(std::string_view name) { return "\u201c" + std::string(name) + "\u201d"; }

std::string_view on_off(bool v) { return v ? "on" : "off"; }

// Starts with no notes and nothing that cannot be carried; each note quotes this name.
TypesetNotes start(const typesets::Typeset& t) { return TypesetNotes{t.name, {}, {}}; }

// The scene break of the two source languages: the trimmed text centred, or a plain space.
std::optional<std::string> trimmed_scene_break(const typesets::Typeset& t) {
  // A break that trims to empty tells the caller to use plain vertical space instead of a centred
  // mark.
  if (!t.scene_break) return std::nullopt;
  return std::string(canonical::detail::trim_white(*t.scene_break));
}

// What neither HTML nor LaTeX has a place for, in their shared order.
void cannot_carry_layout(const typesets::Typeset& t, TypesetNotes& n) {
  // The order here is the order cannot_carry_note joins them in. An explicit false for either
  // centring choice is not listed; only true counts.
  if (t.space_after_pt) n.cannot_carry.emplace_back("space after paragraphs");
  if (t.running) n.cannot_carry.emplace_back("a running head");
  if (t.center_chapters.value_or(false)) n.cannot_carry.emplace_back("centred chapter headings");
  if (t.center_scene_marks.value_or(false)) n.cannot_carry.emplace_back("centred scene breaks");
}

// The steps LaTeX and Typst share, in their order, with the face set by `face`.
template <class Settings, class Face>
void apply_source_steps(const typesets::Typeset& t, Settings& s, TypesetNotes& n, Face&& face) {
  // Page, margin, font, size, spacing, indent, heading indent, justification, then chapter break:
  // notes come out in this order for both formats.
  note_page_change(n, t.paper, s.looks);
  if (t.margin_in) s.margin_in = *t.margin_in;
  if (t.font) face(*t.font);
  if (t.size_pt) s.size_pt = *t.size_pt;
  note_number_change(n, "line spacing", "", t.line_spacing, s.line_spacing);
  note_number_change(n, "the first-line indent", "pt", t.first_line_indent_pt, s.first_line_indent_pt);
  note_switch_change(n, "indenting after a heading", t.indent_after_heading, s.indent_after_heading);
  note_switch_change(n, "justification", t.justify, s.justify);
  if (t.chapter_page_break) s.chapter_page_break = *t.chapter_page_break;
}

}  // namespace

// For example 1.149 becomes "1.15" and 8.50 becomes "8.5". A small negative such as -0.001 prints
// "-0.00", strips to "-0" and becomes "0".
std::string format_number(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f", v);
  std::string out(buf);
  // Zeros are stripped only when there is a point, so "100.00" becomes "100." and then "100", and
  // the integer's own zeros survive.
  if (out.find('.') != std::string::npos) {
    while (out.back() == '0') out.pop_back();
    if (out.back() == '.') out.pop_back();
  }
  if (out == "-0") out = "0";
  return out;
}

void note_page_change(TypesetNotes& n, const std::optional<typesets::Paper>& paper, PlacedSheet& looks) {
  if (!paper) return;
  // Half a point of tolerance keeps rounding noise between equal paper sizes from producing a
  // note.
  if (looks.page && (std::fabs(looks.page->width_pt - paper->width_pt) > 0.5f ||
                     std::fabs(looks.page->height_pt - paper->height_pt) > 0.5f)) {
    // 72 points to the inch: a 612×792 pt page reads "8.5×11in".
    const auto inches = [](float pt) { return format_number(static_cast<double>(pt) / 72.0); };
    n.notes.push_back(in_quotes(n.name) + " set the page to " + inches(paper->width_pt) + "\u00d7" +
                      inches(paper->height_pt) + "in; the document says " + inches(looks.page->width_pt) + "\u00d7" +
                      inches(looks.page->height_pt) + "in");
  }
  // The page is replaced whether or not a note was made. It counts as landscape only when strictly
  // wider than tall.
  looks.page = Page{paper->width_pt, paper->height_pt, paper->width_pt > paper->height_pt, false};
}

void note_number_change(TypesetNotes& n, std::string_view setting, std::string_view unit, std::optional<double> value,
                        double& current) {
  if (!value) return;
  // A difference of 0.005 or less makes no note but still takes the typeset's value below.
  if (std::fabs(*value - current) > 0.005) {
    n.notes.push_back(in_quotes(n.name) + " set " + std::string(setting) + " to " + format_number(*value) +
                      std::string(unit) + ", otherwise " + format_number(current) + std::string(unit));
  }
  current = *value;
}

void note_switch_change(TypesetNotes& n, std::string_view setting, std::optional<bool> value, bool& current) {
  // An unset switch or one already equal leaves the setting untouched and makes no note.
  if (!value || *value == current) return;
  n.notes.push_back(in_quotes(n.name) + " turned " + std::string(setting) + " " + std::string(on_off(*value)) +
                    ", otherwise " + std::string(on_off(current)));
  current = *value;
}

TypesetNotes apply_typeset_docx(const typesets::Typeset& t, DocxSettings& s) {
  TypesetNotes n = start(t);
  note_page_change(n, t.paper, s.looks);
  // Inches become twips at 1440 to the inch, rounded: 1.25 in gives 1800.
  if (t.margin_in) s.margin_twips = static_cast<std::int64_t>(std::llround(*t.margin_in * 1440.0));
  if (t.font) s.font = *t.font;
  if (t.size_pt) s.size_pt = *t.size_pt;
  note_number_change(n, "line spacing", "", t.line_spacing, s.line_spacing);
  note_number_change(n, "the first-line indent", "pt", t.first_line_indent_pt, s.first_line_indent_pt);
  note_number_change(n, "space after paragraphs", "pt", t.space_after_pt, s.space_after_pt);
  note_switch_change(n, "indenting after a heading", t.indent_after_heading, s.indent_after_heading);
  if (t.chapter_page_break) s.chapter_page_break = *t.chapter_page_break;
  if (t.center_chapters) s.center_chapters = *t.center_chapters;
  if (t.center_scene_marks) s.center_scene_marks = *t.center_scene_marks;
  if (t.scene_break) s.scene_break = *t.scene_break;
  // A running head replaces the header, the footer and the first-page choice together.
  if (t.running) {
    s.header = t.running->header;
    s.footer = t.running->footer;
    s.omit_on_first = t.running->omit_on_first;
  }
  // Word is told it cannot carry justification only when the typeset explicitly asks for it.
  if (t.justify.value_or(false)) n.cannot_carry.emplace_back("justified text");
  return n;
}

TypesetNotes apply_typeset_html(const typesets::Typeset& t, HtmlSettings& s) {
  TypesetNotes n = start(t);
  if (t.font) {
    std::string face = *t.font;
    // Quotes are removed so the name cannot close its CSS string. The face goes ahead of the
    // existing family, so that family becomes its fallback.
    std::erase(face, '"');
    // A face name must not end the style element it is written into.
    s.font_family = "\"" + html::escape_css_string(face) + "\", " + s.font_family;
  }
  if (t.first_line_indent_pt) {
    // Zero is written without a unit; 12 becomes "12pt". No note is made for this change.
    s.first_line_indent = *t.first_line_indent_pt == 0 ? "0" : format_number(*t.first_line_indent_pt) + "pt";
  }
  note_switch_change(n, "indenting after a heading", t.indent_after_heading, s.indent_after_heading);
  note_switch_change(n, "justification", t.justify, s.justify);
  if (t.chapter_page_break) s.chapter_page_break = *t.chapter_page_break;
  if (t.scene_break) s.scene_break = *t.scene_break;
  // Each of these is listed only when the typeset sets it, whatever its value.
  if (t.paper) n.cannot_carry.emplace_back("a page size");
  if (t.margin_in) n.cannot_carry.emplace_back("margins");
  if (t.size_pt) n.cannot_carry.emplace_back("a type size");
  if (t.line_spacing) n.cannot_carry.emplace_back("line spacing");
  cannot_carry_layout(t, n);
  return n;
}

TypesetNotes apply_typeset_latex(const typesets::Typeset& t, LatexSettings& s) {
  TypesetNotes n = start(t);
  apply_source_steps(t, s, n, [&s](const std::string& face) { s.main_font = face; });
  if (auto mark = trimmed_scene_break(t)) {
    // An empty mark becomes \bigskip; otherwise the escaped mark is centred between center
    // environment markers.
    s.scene_break =
        mark->empty() ? "\\bigskip" : "\\begin{center}" + latex::escape(*mark, true, false) + "\\end{center}";
  }
  cannot_carry_layout(t, n);
  return n;
}

TypesetNotes apply_typeset_typst(const typesets::Typeset& t, TypstSettings& s) {
  TypesetNotes n = start(t);
  apply_source_steps(t, s, n, [&s](const std::string& face) {
    // Any earlier copy of the face is removed before it goes first, so ["A", "B"] with "B" becomes
    // ["B", "A"].
    std::erase(s.fonts, face);
    s.fonts.insert(s.fonts.begin(), face);
  });
  if (t.center_chapters) s.center_chapters = *t.center_chapters;
  if (t.center_scene_marks) s.center_scene_marks = *t.center_scene_marks;
  if (auto mark = trimmed_scene_break(t)) {
    s.scene_break = mark->empty() ? "#v(1em, weak: true)"
                                  : "#v(1em, weak: true)\n#align(center)[" + typst::escape(*mark, true, false) +
                                        "]\n#v(1em, weak: true)";
  }
  if (t.running) s.running = *t.running;
  if (t.space_after_pt) {
    // Against the typeset's own value when the document says nothing: no note then.
    double current = s.space_after_pt.value_or(*t.space_after_pt);
    note_number_change(n, "space after paragraphs", "pt", t.space_after_pt, current);
    // The result is stored back, so after this the settings always hold a value for space after
    // paragraphs.
    s.space_after_pt = current;
  }
  return n;
}

// Joins one phrase as "a", two as "a or b", and three or more as "a, b, or c"; the last follows
// from the loop adding ", " after every phrase but the last.
std::vector<std::string> cannot_carry_note(const TypesetNotes& n, const typesets::Typeset& t, std::string_view format) {
  std::vector<std::string> out = n.notes;
  const std::vector<std::string>& things = n.cannot_carry;
  // When everything could be carried, the notes come back unchanged with no extra sentence.
  if (things.empty()) return out;
  std::string joined;
  if (things.size() == 1) {
    joined = things[0];
  } else if (things.size() == 2) {
    joined = things[0] + " or " + things[1];
  } else {
    for (std::size_t i = 0; i + 1 < things.size(); ++i) joined += things[i] + ", ";
    joined += "or " + things.back();
  }
  out.push_back(std::string(format) + " cannot carry " + joined + " from " + in_quotes(t.name));
  return out;
}

}  // namespace kestle::presentation
