// From fixed paragraph fates to what the author is shown: outline, changes, move blocks, word runs, counts.
#include <algorithm>
#include <limits>

#include "base/error.hpp"
#include "model/diff_fates.hpp"

namespace kestle::diff {
namespace {

// Above this many token pairs a change is shown as whole-text runs, without matching its words.
constexpr std::size_t kTokenCells = 1'000'000;

// The outline, with the entry number of every old and new section.
struct Outline {
  // Sections in display order: every new section in new order, with each removed old section
  // placed just before the first matched section that follows it in old order, and any left over
  // placed at the end.
  std::vector<DiffSection> entries;
  // Per old section, its index in `entries`. `new_entry` is the same per new section; a matched
  // pair shares one entry.
  std::vector<std::size_t> old_entry;
  std::vector<std::size_t> new_entry;
};

// Works in two passes. The first pairs each new section with the old one it continues. The second
// walks the new sections, using `cursor` to slot removed old sections into place.
Outline build_outline(const TextSections& olds, const TextSections& news, const Fates& fates) {
  constexpr std::size_t none = std::numeric_limits<std::size_t>::max();
  // Which old section each new one continues: through its heading's partner, or leading to leading.
  std::vector<std::size_t> match(news.list.size(), none);
  std::vector<bool> old_matched(olds.list.size(), false);
  for (std::size_t s = 0; s < news.list.size(); ++s) {
    const auto& heading = news.list[s].heading;
    std::size_t m = none;
    if (heading) {
      // A new heading continues an old section only if its partner is that section's own heading.
      // A heading paired with an old body paragraph starts an Added section.
      if (const auto partner = fates.new_partner[*heading]) {
        const std::size_t candidate = olds.of[*partner];
        if (olds.list[candidate].heading == partner) m = candidate;
      }
    } else if (!olds.list.empty() && !olds.list[0].heading) {
      m = 0;
    }
    if (m != none) {
      match[s] = m;
      old_matched[m] = true;
    }
  }

  Outline out;
  out.old_entry.assign(olds.list.size(), none);
  out.new_entry.assign(news.list.size(), none);
  auto add_removed = [&](std::size_t k) {
    const auto& old = olds.list[k];
    DiffSection e;
    e.title = old.title;
    e.level = old.level;
    e.heading_before = old.heading;
    e.status = SectionStatus::Removed;
    out.old_entry[k] = out.entries.size();
    out.entries.push_back(std::move(e));
  };
  auto listed = [&](std::size_t k) { return out.old_entry[k] != none; };

  // The first old section not yet listed or matched. Example: old A B C, new C A. C matches 2, so
  // the loop lists B as removed before C; then A is listed. The outline reads B, C, A.
  std::size_t cursor = 0;
  for (std::size_t s = 0; s < news.list.size(); ++s) {
    const auto& now = news.list[s];
    DiffSection e;
    e.title = now.title;
    e.level = now.level;
    e.heading_after = now.heading;
    if (match[s] == none) {
      e.status = SectionStatus::Added;
      out.new_entry[s] = out.entries.size();
      out.entries.push_back(std::move(e));
      continue;
    }
    const std::size_t m = match[s];
    for (std::size_t k = cursor; k < m; ++k) {
      if (!old_matched[k] && !listed(k)) add_removed(k);
    }
    const auto& old = olds.list[m];
    e.heading_before = old.heading;
    const bool renamed = old.title != now.title;
    if (renamed) e.title_before = old.title;
    // The leading section has no heading to move or rename. Both of its titles are empty, so
    // `title_before` stays unset.
    if (!now.heading) {
      e.status = SectionStatus::Unchanged;
    } else if (fates.op[*now.heading] == ChangeOp::Moved) {
      e.status = SectionStatus::Moved;
    } else {
      e.status = renamed ? SectionStatus::Renamed : SectionStatus::Unchanged;
    }
    out.old_entry[m] = out.new_entry[s] = out.entries.size();
    out.entries.push_back(std::move(e));
    while (cursor < olds.list.size() && (listed(cursor) || old_matched[cursor])) ++cursor;
  }
  // Old sections after the last matched one, or skipped by `cursor`, are listed here in old order.
  for (std::size_t k = 0; k < olds.list.size(); ++k) {
    if (!listed(k)) add_removed(k);
  }
  return out;
}

// Merges consecutive runs of the same op into one, and drops empty text, so the runs alternate op.
void append_run(std::vector<WordRun>& runs, RunOp op, std::string_view text) {
  if (text.empty()) return;
  if (!runs.empty() && runs.back().op == op) {
    runs.back().text += text;
  } else {
    runs.push_back({op, std::string(text)});
  }
}

std::size_t count_words(const std::vector<Token>& tokens, std::size_t from, std::size_t to) {
  std::size_t n = 0;
  // A token with no word part, such as the leading white-space run, counts as no word.
  for (std::size_t k = from; k < to; ++k) n += tokens[k].word_length > 0 ? 1 : 0;
  return n;
}

// Word counts always; runs only when `keep_runs`.
void word_runs(const std::string& old, const std::string& now, bool keep_runs, DiffChange& change) {
  const auto a = word_tokens(old);
  const auto b = word_tokens(now);
  // Tests whether a.size() * b.size() exceeds kTokenCells by division, so the product cannot
  // overflow. Example: 2000 old tokens allow at most 500 new tokens; 600 new ones show the two
  // texts as one Removed run and one Added run.
  if (!a.empty() && b.size() > kTokenCells / a.size()) {
    change.words_removed = count_words(a, 0, a.size());
    change.words_added = count_words(b, 0, b.size());
    if (keep_runs) {
      append_run(change.runs, RunOp::Removed, old);
      append_run(change.runs, RunOp::Added, now);
    }
    return;
  }

  std::vector<std::string_view> a_keys;
  std::vector<std::string_view> b_keys;
  a_keys.reserve(a.size());
  b_keys.reserve(b.size());
  // The keys leave out trailing white space, so "word " and "word\n" still match.
  for (const auto& t : a) a_keys.push_back(t.word());
  for (const auto& t : b) b_keys.push_back(t.word());
  IndexPairs pairs;
  match_unique(a_keys, b_keys, 0, 0, pairs);
  pairs.emplace_back(a.size(), b.size());  // closing pair: flushes what follows the last match

  std::size_t i = 0;
  std::size_t j = 0;
  // Tokens between the previous match and this pair are removed (old side) or added (new side).
  // Removed tokens come before added ones in each gap.
  for (std::size_t k = 0; k < pairs.size(); ++k) {
    const auto [pi, pj] = pairs[k];
    change.words_removed += count_words(a, i, pi);
    change.words_added += count_words(b, j, pj);
    if (keep_runs) {
      for (; i < pi; ++i) append_run(change.runs, RunOp::Removed, a[i].text);
      for (; j < pj; ++j) append_run(change.runs, RunOp::Added, b[j].text);
      // A matched token is shown with the new side's text, so the new white space wins. The
      // closing pair has no token and is skipped.
      if (k + 1 < pairs.size()) append_run(change.runs, RunOp::Unchanged, b[pj].text);
    }
    // Steps past the matched tokens. After the closing pair, the values are never read.
    i = pi + 1;
    j = pj + 1;
  }
}

// The `section` is an index into the outline entries, the same index as DiffChange::section.
bool keeps_runs(RunDetail detail, std::size_t section) {
  switch (detail.kind) {
    case RunDetail::Kind::All:
      return true;
    case RunDetail::Kind::Section:
      return detail.section == section;
    case RunDetail::Kind::None:
      return false;
  }
  return false;
}

void add_counts(std::size_t& added, std::size_t& removed, std::size_t& changed, std::size_t& moved,
                std::size_t& unchanged, const DiffChange& c) {
  switch (c.op) {
    case ChangeOp::Added:
      ++added;
      break;
    case ChangeOp::Removed:
      ++removed;
      break;
    case ChangeOp::Changed:
      ++changed;
      break;
    case ChangeOp::Moved:
      ++moved;
      break;
    case ChangeOp::Unchanged:
      ++unchanged;
      break;
  }
}

}  // namespace

// A heading of level 1 to 6 opens a section; any other level is a body paragraph. A leading
// section is added only when the first paragraph is not a heading. With zero paragraphs, the list
// stays empty.
TextSections sections_of(std::size_t paragraphs, const std::function<std::string_view(std::size_t)>& line) {
  TextSections out;
  out.of.reserve(paragraphs);
  for (std::size_t i = 0; i < paragraphs; ++i) {
    const auto [level, text] = canonical::line_body(line(i));
    if (level >= 1 && level <= 6) {
      out.list.push_back({i, std::string(text), level});
    } else if (out.list.empty()) {
      out.list.push_back({});
    }
    // The paragraph's own section, the one just opened if it is a heading.
    out.of.push_back(out.list.size() - 1);
  }
  return out;
}

ParagraphDiff unchanged_outline(std::string_view text) {
  std::vector<std::string_view> lines;
  // An empty text has no paragraphs, so no line is visited for it.
  if (!text.empty()) canonical::detail::for_each_line(text, [&](std::string_view line) { lines.push_back(line); });
  const auto sections = sections_of(lines.size(), [&](std::size_t i) { return lines[i]; });
  std::vector<std::size_t> size(sections.list.size(), 0);
  for (const std::size_t s : sections.of) ++size[s];
  ParagraphDiff out;
  // The top-level count includes headings, unlike the per-section counts below.
  out.paragraphs_unchanged = lines.size();
  out.identical = true;
  // Every section is found again as it was; its heading's own change is not counted in it.
  for (std::size_t k = 0; k < sections.list.size(); ++k) {
    const auto& section = sections.list[k];
    DiffSection e;
    e.title = section.title;
    e.level = section.level;
    e.heading_before = e.heading_after = section.heading;
    // Example: a heading followed by three body paragraphs gives 3. The leading section has no
    // heading, so all its paragraphs count.
    e.paragraphs_unchanged = size[k] - (section.heading ? 1 : 0);
    out.sections.push_back(std::move(e));
  }
  return out;
}

// Goes from fates to results in stages: outline, the changes in reading order, move blocks, word
// counts and runs, then counters. Each stage reads what the stage before produced.
ParagraphDiff assemble(Lines& lines, const Fates& fates, RunDetail detail) {
  const auto& olds = lines.old_ids;
  const auto& news = lines.new_ids;
  const auto old_sections = sections_of(olds.size(), [&](std::size_t i) { return lines.line(olds[i]); });
  const auto new_sections = sections_of(news.size(), [&](std::size_t i) { return lines.line(news[i]); });
  auto outline = build_outline(old_sections, new_sections, fates);

  ParagraphDiff result;
  auto& changes = result.changes;
  changes.reserve(olds.size() + news.size());
  auto add = [&](ChangeOp op, std::optional<std::size_t> before, std::optional<std::size_t> after) {
    DiffChange c;
    c.op = op;
    c.before = before;
    c.after = after;
    if (before) c.was = lines.paragraph(olds[*before]);
    if (after) c.now = lines.paragraph(news[*after]);
    // A change belongs to its new paragraph's section when it has one. A removed paragraph goes to
    // its old section's entry, which may be a Removed section.
    c.section = after ? outline.new_entry[new_sections.of[*after]] : outline.old_entry[old_sections.of[*before]];
    // Equal lines have equal plain texts; only the others need theirs.
    if (before && after) {
      c.same_words = olds[*before] == news[*after] || lines.plain(olds[*before]) == lines.plain(news[*after]);
    }
    if (op == ChangeOp::Moved) c.edited = fates.edited[*after];
    if (op == ChangeOp::Added) c.words_added = lines.word_count(news[*after]);
    if (op == ChangeOp::Removed) c.words_removed = lines.word_count(olds[*before]);
    changes.push_back(std::move(c));
  };

  // Reading order: the in-place pairs in old order, with what lies between them.
  IndexPairs in_place;
  for (std::size_t n = 0; n < news.size(); ++n) {
    if (fates.op[n] != ChangeOp::Unchanged && fates.op[n] != ChangeOp::Changed) continue;
    if (!fates.new_partner[n]) {
      throw Error(ErrorKind::Internal, "paragraph comparison failed: an in-place pair has no old paragraph");
    }
    in_place.emplace_back(*fates.new_partner[n], n);
  }
  // Sorting by old position and then checking new positions below confirms both sides increase.
  std::sort(in_place.begin(), in_place.end());
  // A closing pair, so that paragraphs after the last in-place pair are still emitted.
  in_place.emplace_back(olds.size(), news.size());
  std::size_t o = 0;
  std::size_t n = 0;
  for (std::size_t k = 0; k < in_place.size(); ++k) {
    const auto [po, pn] = in_place[k];
    if (po < o || pn < n) {
      throw Error(ErrorKind::Internal, "paragraph comparison failed: in-place pairs cross each other");
    }
    for (; o < po; ++o) {
      // An old paragraph that has a partner is not lost here; it appears as Moved at its new
      // position.
      if (!fates.old_partner[o]) add(ChangeOp::Removed, o, std::nullopt);
    }
    for (; n < pn; ++n) {
      if (fates.new_partner[n]) {
        add(ChangeOp::Moved, fates.new_partner[n], n);
      } else {
        add(ChangeOp::Added, std::nullopt, n);
      }
    }
    // The pair itself, with its fate Unchanged or Changed; the closing pair is skipped.
    if (k + 1 < in_place.size()) add(fates.op[pn], po, pn);
    o = po + 1;
    n = pn + 1;
  }

  // Move blocks: a moved change continues the previous one's block when both sides follow on directly.
  const DiffChange* previous = nullptr;
  std::size_t blocks = 0;
  for (auto& c : changes) {
    if (c.op != ChangeOp::Moved) continue;
    // Example: moves old 5→new 10 and old 6→new 11 share one block. Old 5→new 10 followed by old
    // 9→new 11 starts a new block.
    if (previous && *c.before == *previous->before + 1 && *c.after == *previous->after + 1) {
      c.block = previous->block;
    } else {
      c.block = blocks++;
    }
    previous = &c;
  }

  for (auto& c : changes) {
    // Added and removed paragraphs already carry whole word counts. Only paragraphs present on
    // both sides with differing text are matched word by word.
    if (c.op == ChangeOp::Changed || (c.op == ChangeOp::Moved && c.edited)) {
      word_runs(lines.plain(olds[*c.before]), lines.plain(news[*c.after]), keeps_runs(detail, c.section), c);
    }
  }

  auto& sections = outline.entries;
  for (const auto& c : changes) {
    add_counts(result.paragraphs_added, result.paragraphs_removed, result.paragraphs_changed, result.paragraphs_moved,
               result.paragraphs_unchanged, c);
    if (c.op == ChangeOp::Moved && c.edited) ++result.moved_and_edited;
    result.words_added += c.words_added;
    result.words_removed += c.words_removed;
    auto& s = sections[c.section];
    // The section's own heading paragraph is counted only in the totals. A removed paragraph is
    // the heading only of a section without a new heading.
    const bool heading_change =
        c.after ? c.after == s.heading_after : (!s.heading_after && c.before == s.heading_before);
    if (heading_change) continue;
    add_counts(s.paragraphs_added, s.paragraphs_removed, s.paragraphs_changed, s.paragraphs_moved,
               s.paragraphs_unchanged, c);
    s.words_added += c.words_added;
    s.words_removed += c.words_removed;
  }
  for (auto& s : sections) {
    // A section with any paragraph change becomes Changed only if it was Unchanged; Renamed and
    // Moved keep their status.
    if (s.status == SectionStatus::Unchanged &&
        s.paragraphs_added + s.paragraphs_removed + s.paragraphs_changed + s.paragraphs_moved != 0) {
      s.status = SectionStatus::Changed;
    }
    switch (s.status) {
      case SectionStatus::Added:
        ++result.sections_added;
        break;
      case SectionStatus::Removed:
        ++result.sections_removed;
        break;
      case SectionStatus::Renamed:
        ++result.sections_renamed;
        break;
      case SectionStatus::Moved:
        ++result.sections_moved;
        break;
      case SectionStatus::Changed:
        ++result.sections_changed;
        break;
      case SectionStatus::Unchanged:
        break;
    }
  }
  result.sections = std::move(sections);
  return result;
}

}  // namespace kestle::diff
