// Paragraph preparation, similarity and the pairing stages that fix every paragraph's fate.
#include "model/diff.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>
#include <unordered_map>

#include "base/error.hpp"
#include "base/util.hpp"
#include "model/diff_fates.hpp"
#include "model/inline_marks.hpp"

namespace kestle::diff {
namespace {

// Every stage pairs at this score or above; single precision, as the scores are.
constexpr float kThreshold = 0.4f;
// Above this many candidate pairs a gap is paired by position instead of through the score table.
constexpr std::size_t kGapCells = 40'000;

// The character starting at text[i]: its byte length and whether it is Unicode white space.
// Invalid UTF-8 counts as text, one byte at a time.
struct Char {
  std::size_t length;
  bool white;
};

inline Char char_at(std::string_view text, std::size_t i) {
  const auto byte = static_cast<unsigned char>(text[i]);
  if (byte < 0x80) return {1, byte == ' ' || (byte >= '\t' && byte <= '\r')};
  const auto [c, next] = canonical::detail::next_char(text, i);
  return {next - i, canonical::detail::is_white(c)};
}

}  // namespace

std::string_view name(ChangeOp op) {
  switch (op) {
    case ChangeOp::Unchanged:
      return "unchanged";
    case ChangeOp::Added:
      return "added";
    case ChangeOp::Removed:
      return "removed";
    case ChangeOp::Changed:
      return "changed";
    case ChangeOp::Moved:
      return "moved";
  }
  return "unchanged";
}

std::string_view name(SectionStatus status) {
  switch (status) {
    case SectionStatus::Unchanged:
      return "unchanged";
    case SectionStatus::Added:
      return "added";
    case SectionStatus::Removed:
      return "removed";
    case SectionStatus::Renamed:
      return "renamed";
    case SectionStatus::Moved:
      return "moved";
    case SectionStatus::Changed:
      return "changed";
  }
  return "unchanged";
}

std::string_view name(RunOp op) {
  switch (op) {
    case RunOp::Unchanged:
      return "unchanged";
    case RunOp::Added:
      return "added";
    case RunOp::Removed:
      return "removed";
  }
  return "unchanged";
}

std::vector<Token> word_tokens(std::string_view text) {
  std::vector<Token> out;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t start = at;
    for (Char c; at < text.size() && !(c = char_at(text, at)).white;) at += c.length;
    const std::size_t word_end = at;
    for (Char c; at < text.size() && (c = char_at(text, at)).white;) at += c.length;
    out.push_back({text.substr(start, at - start), word_end - start});
  }
  return out;
}

std::vector<std::string_view> tokens(std::string_view text) {
  std::vector<std::string_view> out;
  for (const auto& token : word_tokens(text)) out.push_back(token.text);
  return out;
}

namespace {

// `words` is scratch space handed from paragraph to paragraph, saving an allocation each time.
DiffParagraph prepare(std::string_view line, std::vector<std::string_view>& words) {
  DiffParagraph p;
  p.line = std::string(line);
  p.paragraph = canonical::parse_line(line);
  p.plain = inline_marks::plain_text(p.paragraph.text);
  // Sorting views and copying once is much cheaper than sorting the strings themselves.
  words.clear();
  util::Words cursor{p.plain};
  while (auto word = util::next_word(cursor)) words.push_back(*word);
  std::sort(words.begin(), words.end());
  p.words.assign(words.begin(), words.end());
  p.word_count = p.words.size();
  p.blank = p.words.empty();  // no run of non-white-space means nothing is left once trimmed
  return p;
}

}  // namespace

DiffParagraph prepare_paragraph(std::string_view line) {
  std::vector<std::string_view> words;
  return prepare(line, words);
}

std::vector<DiffParagraph> prepare_paragraphs(std::string_view text) {
  std::vector<DiffParagraph> out;
  if (text.empty()) return out;
  out.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
  std::vector<std::string_view> words;
  canonical::detail::for_each_line(text, [&](std::string_view line) { out.push_back(prepare(line, words)); });
  return out;
}

namespace {

// One linear merge of two sorted word lists; a word repeated on both sides counts as often as both have it.
template <class Words>
float dice_sorted(const Words& a, const Words& b) {
  if (a.empty() || b.empty()) return 0.0f;
  std::size_t shared = 0;
  auto x = a.begin();
  auto y = b.begin();
  while (x != a.end() && y != b.end()) {
    const int c = x->compare(*y);
    if (c == 0) {
      ++shared;
      ++x;
      ++y;
    } else if (c < 0) {
      ++x;
    } else {
      ++y;
    }
  }
  return 2.0f * static_cast<float>(shared) / static_cast<float>(a.size() + b.size());
}

}  // namespace

float dice_of(std::span<const std::string_view> a, std::span<const std::string_view> b) { return dice_sorted(a, b); }

float dice(const DiffParagraph& a, const DiffParagraph& b) { return dice_sorted(a.words, b.words); }

float pair_score(const DiffParagraph& a, const DiffParagraph& b) {
  if (a.blank || b.blank) return a.blank && b.blank && a.line == b.line ? 1.0f : 0.0f;
  const float d = dice(a, b);
  const auto level = a.paragraph.level;
  if (level != 0 && level == b.paragraph.level) return std::max(d, kThreshold);
  return d;
}

Lines::Lines(std::string_view old_text, std::string_view new_text, bool identical) {
  std::size_t paragraphs = 0;
  for (const auto text : {old_text, new_text}) {
    if (!text.empty()) paragraphs += static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
  }
  if (paragraphs >= std::numeric_limits<std::uint32_t>::max()) {
    throw Error(ErrorKind::InvalidInput, "the texts are too long to compare");
  }
  lines_.reserve(paragraphs);
  auto add = [&](std::string_view line) {
    lines_.push_back({line});
    return static_cast<std::uint32_t>(lines_.size() - 1);
  };
  if (identical) {
    if (!old_text.empty()) {
      canonical::detail::for_each_line(old_text, [&](std::string_view line) { old_ids.push_back(add(line)); });
    }
    new_ids = old_ids;
    return;
  }
  // Equal lines share one entry, so that comparing lines is comparing numbers.
  std::unordered_map<std::string_view, std::uint32_t> ids;
  ids.reserve(paragraphs);
  auto number = [&](std::string_view text, std::vector<std::uint32_t>& out) {
    if (text.empty()) return;
    canonical::detail::for_each_line(text, [&](std::string_view line) {
      const auto [at, fresh] = ids.try_emplace(line, 0);
      if (fresh) at->second = add(line);
      out.push_back(at->second);
    });
  };
  number(old_text, old_ids);
  number(new_text, new_ids);
}

const canonical::ParaInput& Lines::paragraph(std::uint32_t id) {
  Line& l = lines_[id];
  if (!l.paragraph) l.paragraph = canonical::parse_line(l.line);
  return *l.paragraph;
}

const std::string& Lines::plain(std::uint32_t id) {
  Line& l = lines_[id];
  if (!l.has_plain) {
    l.plain = inline_marks::plain_text(canonical::line_body(l.line).second);
    util::Words cursor{l.plain};
    l.blank = !util::next_word(cursor);  // no run of non-white-space means nothing is left once trimmed
    l.has_plain = true;
  }
  return l.plain;
}

bool Lines::blank(std::uint32_t id) {
  // Most lines show at once that they are not blank; only the others need their plain text now.
  const Line& l = lines_[id];
  if (!l.has_plain && inline_marks::starts_with_plain_word(canonical::line_body(l.line).second)) return false;
  plain(id);
  return l.blank;
}

std::size_t Lines::word_count(std::uint32_t id) {
  Line& l = lines_[id];
  if (!l.has_count) {
    l.word_count = util::count_words(plain(id));
    l.has_count = true;
  }
  return l.word_count;
}

std::span<const std::string_view> Lines::words(std::uint32_t id) {
  Line& l = lines_[id];
  if (!l.has_words) {
    util::Words cursor{plain(id)};
    while (auto word = util::next_word(cursor)) l.words.push_back(*word);
    std::sort(l.words.begin(), l.words.end());
    l.word_count = l.words.size();
    l.has_count = l.has_words = true;
  }
  return l.words;
}

namespace {

struct Pairing {
  Lines& lines;
  const std::vector<std::uint32_t>& olds;  // per paragraph: its line
  const std::vector<std::uint32_t>& news;
  Fates fates;
  IndexPairs unchanged;  // equal lines matched in order: the anchors that cut the texts into gaps
  IndexPairs moved;
  std::vector<bool> old_moved;
  std::vector<bool> new_moved;

  explicit Pairing(Lines& l)
      : lines(l), olds(l.old_ids), news(l.new_ids), old_moved(olds.size(), false), new_moved(news.size(), false) {
    fates.old_partner.assign(olds.size(), std::nullopt);
    fates.new_partner.assign(news.size(), std::nullopt);
    fates.op.assign(news.size(), ChangeOp::Added);
    fates.edited.assign(news.size(), false);
  }

  void link(std::size_t o, std::size_t n, ChangeOp op) {
    fates.old_partner[o] = n;
    fates.new_partner[n] = o;
    fates.op[n] = op;
  }

  float dice(std::size_t o, std::size_t n) { return dice_of(lines.words(olds[o]), lines.words(news[n])); }

  float pair_score(std::size_t o, std::size_t n) {
    const auto a = olds[o];
    const auto b = news[n];
    const bool a_blank = lines.blank(a);
    const bool b_blank = lines.blank(b);
    if (a_blank || b_blank) return a_blank && b_blank && a == b ? 1.0f : 0.0f;
    const float d = dice(o, n);
    const auto level = lines.level(a);
    if (level != 0 && level == lines.level(b)) return std::max(d, kThreshold);
    return d;
  }

  // Every paragraph with itself: what the stages below find for two equal texts.
  void pair_identical() {
    for (std::size_t i = 0; i < olds.size(); ++i) link(i, i, ChangeOp::Unchanged);
  }

  // Lines found unchanged, matched on the non-blank paragraphs only.
  void pair_unchanged() {
    std::vector<std::size_t> old_index;
    std::vector<std::size_t> new_index;
    std::vector<std::uint32_t> old_keys;
    std::vector<std::uint32_t> new_keys;
    for (std::size_t i = 0; i < olds.size(); ++i) {
      if (!lines.blank(olds[i])) {
        old_index.push_back(i);
        old_keys.push_back(olds[i]);
      }
    }
    for (std::size_t j = 0; j < news.size(); ++j) {
      if (!lines.blank(news[j])) {
        new_index.push_back(j);
        new_keys.push_back(news[j]);
      }
    }
    IndexPairs pairs;
    match_numbered(std::move(old_keys), std::move(new_keys), lines.count(), pairs);
    unchanged.reserve(pairs.size());
    for (auto [i, j] : pairs) {
      unchanged.emplace_back(old_index[i], new_index[j]);
      link(old_index[i], new_index[j], ChangeOp::Unchanged);
    }
  }

  // A line that left its place unchanged: each old paragraph takes the first new one with its line.
  void pair_exact_moves() {
    constexpr std::size_t none = std::numeric_limits<std::size_t>::max();
    // Per line, the new paragraphs still free with that line in ascending order, as a list through `next`.
    std::vector<std::size_t> head;
    std::vector<std::size_t> next;
    for (std::size_t j = news.size(); j-- > 0;) {
      if (lines.blank(news[j]) || fates.new_partner[j]) continue;
      if (head.empty()) {
        head.assign(lines.count(), none);
        next.assign(news.size(), none);
      }
      next[j] = head[news[j]];
      head[news[j]] = j;
    }
    if (head.empty()) return;
    for (std::size_t i = 0; i < olds.size(); ++i) {
      if (lines.blank(olds[i]) || fates.old_partner[i]) continue;
      std::size_t& first = head[olds[i]];
      if (first == none) continue;
      add_move(i, first);
      first = next[first];
    }
  }

  void add_move(std::size_t o, std::size_t n) {
    moved.emplace_back(o, n);
    old_moved[o] = true;
    new_moved[n] = true;
  }

  // Neighbours that travelled with a moved paragraph. Acceptance depends only on the two paragraphs and
  // rejection only grows as pairs are taken, so one pass over a growing list reaches the same fixed point
  // as repeated passes.
  void grow_moves() {
    for (std::size_t k = 0; k < moved.size(); ++k) {
      for (const int d : {-1, +1}) {
        const auto [o, n] = moved[k];
        if ((d < 0 && (o == 0 || n == 0)) || (d > 0 && (o + 1 >= olds.size() || n + 1 >= news.size()))) {
          continue;
        }
        const std::size_t co = d < 0 ? o - 1 : o + 1;
        const std::size_t cn = d < 0 ? n - 1 : n + 1;
        // Moved pairs are not yet recorded as partners, so a partner here means unchanged.
        if (fates.old_partner[co] || fates.new_partner[cn] || old_moved[co] || new_moved[cn]) continue;
        const bool a_blank = lines.blank(olds[co]);
        const bool b_blank = lines.blank(news[cn]);
        const bool accept =
            (a_blank && b_blank) ? olds[co] == news[cn] : (!a_blank && !b_blank && dice(co, cn) >= kThreshold);
        if (accept) add_move(co, cn);
      }
    }
  }

  void record_moves() {
    std::sort(moved.begin(), moved.end());
    for (auto [o, n] : moved) {
      link(o, n, ChangeOp::Moved);
      fates.edited[n] = olds[o] != news[n];
    }
  }

  // Pairs what is left between consecutive unchanged anchors.
  void pair_gaps() {
    std::size_t old_start = 0;
    std::size_t new_start = 0;
    for (std::size_t g = 0; g <= unchanged.size(); ++g) {
      const std::size_t old_end = g < unchanged.size() ? unchanged[g].first : olds.size();
      const std::size_t new_end = g < unchanged.size() ? unchanged[g].second : news.size();
      pair_gap(old_start, old_end, new_start, new_end);
      old_start = old_end + 1;
      new_start = new_end + 1;
    }
  }

  void pair_gap(std::size_t old_start, std::size_t old_end, std::size_t new_start, std::size_t new_end) {
    std::vector<std::size_t> a;
    std::vector<std::size_t> b;
    for (std::size_t i = old_start; i < old_end; ++i) {
      if (!fates.old_partner[i]) a.push_back(i);
    }
    for (std::size_t j = new_start; j < new_end; ++j) {
      if (!fates.new_partner[j]) b.push_back(j);
    }
    if (a.empty() || b.empty()) return;

    auto score = [&](std::size_t i, std::size_t j) {
      const float s = pair_score(a[i], b[j]);
      return s < kThreshold ? 0.0f : s;
    };
    if (a.size() > kGapCells / b.size()) {
      for (std::size_t k = 0; k < std::min(a.size(), b.size()); ++k) {
        if (score(k, k) > 0.0f) pair_in_place(a[k], b[k]);
      }
      return;
    }

    const std::size_t rows = a.size();
    const std::size_t cols = b.size();
    const std::size_t width = cols + 1;
    std::vector<float> scores(rows * cols);
    std::vector<float> table((rows + 1) * width, 0.0f);
    auto at = [&](std::size_t i, std::size_t j) -> float& { return table[i * width + j]; };
    for (std::size_t i = rows; i-- > 0;) {
      for (std::size_t j = cols; j-- > 0;) {
        const float s = scores[i * cols + j] = score(i, j);
        const float diag = s > 0.0f ? at(i + 1, j + 1) + s : std::numeric_limits<float>::lowest();
        at(i, j) = std::max({diag, at(i + 1, j), at(i, j + 1)});
      }
    }
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < rows && j < cols) {
      const float s = scores[i * cols + j];
      if (s > 0.0f && std::fabs(at(i, j) - (s + at(i + 1, j + 1))) < 1e-6f) {
        pair_in_place(a[i++], b[j++]);
      } else if (at(i + 1, j) >= at(i, j + 1)) {
        ++i;
      } else {
        ++j;
      }
    }
  }

  void pair_in_place(std::size_t o, std::size_t n) {
    link(o, n, olds[o] == news[n] ? ChangeOp::Unchanged : ChangeOp::Changed);
  }
};

}  // namespace

ParagraphDiff diff_paragraphs(std::string_view old_text, std::string_view new_text, RunDetail detail) {
  const bool identical = old_text == new_text;
  Lines lines(old_text, new_text, identical);
  Pairing pairing(lines);
  if (identical) {
    pairing.pair_identical();
  } else {
    pairing.pair_unchanged();
    pairing.pair_exact_moves();
    pairing.grow_moves();
    pairing.record_moves();
    pairing.pair_gaps();
  }
  auto result = assemble(lines, pairing.fates, detail);
  result.identical = identical;
  return result;
}

std::optional<TabDiff> next_tab_diff(TabDiffState& state) {
  auto find = [](const std::vector<NamedText>& tabs, const std::string& name) -> const NamedText* {
    for (const auto& tab : tabs) {
      if (tab.name == name) return &tab;
    }
    return nullptr;
  };
  while (state.next < state.names.size()) {
    const std::string& name = state.names[state.next++];
    if (state.keep && *state.keep != name) continue;
    const NamedText* before = find(state.old_tabs, name);
    const NamedText* after = find(state.new_tabs, name);
    TabDiff out;
    out.name = name;
    const std::string_view old_text = before ? before->text : std::string_view();
    const std::string_view new_text = after ? after->text : std::string_view();
    const auto known = state.list_equal_tabs ? state.equal_outlines.end() : state.equal_outlines.find(name);
    if (known != state.equal_outlines.end()) {
      out.known_outline = known->second;
    } else if (!state.list_equal_tabs && old_text == new_text) {
      out.diff = unchanged_outline(new_text);
    } else {
      out.diff = diff_paragraphs(old_text, new_text, state.detail);
    }
    out.present_before = before != nullptr;
    out.present_after = after != nullptr;
    return out;
  }
  return std::nullopt;
}

}  // namespace kestle::diff
