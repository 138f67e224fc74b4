/*
 * Flattens a ParagraphDiff into one line of totals, then a line per section and a line per change,
 * so two results compare as plain strings and a mismatch shows which field differs.
 */
#pragma once
// A comparison's result as text, every field of it, so that results compare as strings in tests.
#include <optional>
#include <sstream>
#include <string>

#include "model/diff.hpp"

namespace kestle::testing {

// The word runs of a change: "=" unchanged, "+" added, "-" removed, each with its text in brackets.
inline std::string runs_of(const diff::DiffChange& c) {
  std::string out;
  for (const auto& r : c.runs) {
    // Any op that is neither Unchanged nor Added prints as "-".
    out += r.op == diff::RunOp::Unchanged ? "=" : r.op == diff::RunOp::Added ? "+" : "-";
    out += "[" + r.text + "]";
  }
  return out;
}

// Every field of a comparison.
inline std::string everything(const diff::ParagraphDiff& d) {
  std::ostringstream out;
  // An absent index prints as "-", so it cannot be mistaken for index 0.
  auto opt = [&](const std::optional<std::size_t>& v) { out << (v ? std::to_string(*v) : "-") << ' '; };
  auto para = [&](const std::optional<canonical::ParaInput>& p) {
    if (!p) {
      out << "none ";
      return;
    }
    // A paragraph prints as level, then the item's depth with "o" for ordered or "u" for unordered
    // (for example "2o"), or "-" when it is not an item, then its text in brackets.
    out << p->level << ' ' << (p->item ? std::to_string(p->item->depth) + (p->item->ordered ? "o" : "u") : "-") << " ["
        << p->text << "] ";
  };
  // The thirteen totals come in a fixed order, followed by identical, which prints as 1 or 0.
  for (std::size_t v : {d.paragraphs_added, d.paragraphs_removed, d.paragraphs_changed, d.paragraphs_moved,
                        d.paragraphs_unchanged, d.moved_and_edited, d.words_added, d.words_removed, d.sections_added,
                        d.sections_removed, d.sections_renamed, d.sections_moved, d.sections_changed}) {
    out << v << ' ';
  }
  out << d.identical << '\n';
  for (const auto& s : d.sections) {
    out << "S [" << s.title << "] " << s.level << ' ';
    opt(s.heading_before);
    opt(s.heading_after);
    // A section with no earlier title prints "-" in its place.
    out << (s.title_before ? "[" + *s.title_before + "] " : "- ") << diff::name(s.status);
    for (std::size_t v : {s.paragraphs_added, s.paragraphs_removed, s.paragraphs_changed, s.paragraphs_moved,
                          s.paragraphs_unchanged, s.words_added, s.words_removed}) {
      out << ' ' << v;
    }
    out << '\n';
  }
  for (const auto& c : d.changes) {
    out << "C " << diff::name(c.op) << ' ';
    opt(c.before);
    opt(c.after);
    out << c.section << ' ';
    para(c.was);
    para(c.now);
    // edited and same_words print as digits with no space between them, so "10" means edited but
    // not the same words.
    out << c.edited << c.same_words << ' ' << c.words_added << ' ' << c.words_removed << ' ';
    opt(c.block);
    out << runs_of(c) << '\n';
  }
  return out.str();
}

}  // namespace kestle::testing
