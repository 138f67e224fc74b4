// Paragraph preparation, similarity and the pairing stages that fix every paragraph's fate.
#include "model/diff.hpp"

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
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

float dice(const DiffParagraph& a, const DiffParagraph& b) {
  if (a.word_count == 0 || b.word_count == 0) return 0.0f;
  std::size_t shared = 0;
  auto x = a.words.begin();
  auto y = b.words.begin();
  while (x != a.words.end() && y != b.words.end()) {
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
  return 2.0f * static_cast<float>(shared) / static_cast<float>(a.word_count + b.word_count);
}

float pair_score(const DiffParagraph& a, const DiffParagraph& b) {
  if (a.blank || b.blank) return a.blank && b.blank && a.line == b.line ? 1.0f : 0.0f;
  const float d = dice(a, b);
  const auto level = a.paragraph.level;
  if (level != 0 && level == b.paragraph.level) return std::max(d, kThreshold);
  return d;
}

namespace {

struct Pairing {
  const std::vector<DiffParagraph>& olds;
  const std::vector<DiffParagraph>& news;
  Fates fates;
  IndexPairs unchanged;  // equal lines matched in order: the anchors that cut the texts into gaps
  IndexPairs moved;
  std::vector<bool> old_moved;
  std::vector<bool> new_moved;

  Pairing(const std::vector<DiffParagraph>& o, const std::vector<DiffParagraph>& n)
      : olds(o), news(n), old_moved(o.size(), false), new_moved(n.size(), false) {
    fates.old_partner.assign(o.size(), std::nullopt);
    fates.new_partner.assign(n.size(), std::nullopt);
    fates.op.assign(n.size(), ChangeOp::Added);
    fates.edited.assign(n.size(), false);
  }

  void link(std::size_t o, std::size_t n, ChangeOp op) {
    fates.old_partner[o] = n;
    fates.new_partner[n] = o;
    fates.op[n] = op;
  }

  // Lines found unchanged, matched on the non-blank paragraphs only.
  void pair_unchanged() {
    std::vector<std::size_t> old_index;
    std::vector<std::size_t> new_index;
    std::vector<std::string_view> old_lines;
    std::vector<std::string_view> new_lines;
    for (std::size_t i = 0; i < olds.size(); ++i) {
      if (!olds[i].blank) {
        old_index.push_back(i);
        old_lines.push_back(olds[i].line);
      }
    }
    for (std::size_t j = 0; j < news.size(); ++j) {
      if (!news[j].blank) {
        new_index.push_back(j);
        new_lines.push_back(news[j].line);
      }
    }
    IndexPairs pairs;
    match_unique(old_lines, new_lines, 0, 0, pairs);
    for (auto [i, j] : pairs) {
      unchanged.emplace_back(old_index[i], new_index[j]);
      link(old_index[i], new_index[j], ChangeOp::Unchanged);
    }
  }

  // A line that left its place unchanged: each old paragraph takes the first new one with its line.
  void pair_exact_moves() {
    std::unordered_map<std::string_view, std::deque<std::size_t>> queues;
    for (std::size_t j = 0; j < news.size(); ++j) {
      if (!news[j].blank && !fates.new_partner[j]) queues[news[j].line].push_back(j);
    }
    if (queues.empty()) return;
    for (std::size_t i = 0; i < olds.size(); ++i) {
      if (olds[i].blank || fates.old_partner[i]) continue;
      auto q = queues.find(olds[i].line);
      if (q == queues.end() || q->second.empty()) continue;
      add_move(i, q->second.front());
      q->second.pop_front();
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
        const auto& a = olds[co];
        const auto& b = news[cn];
        const bool accept =
            (a.blank && b.blank) ? a.line == b.line : (!a.blank && !b.blank && dice(a, b) >= kThreshold);
        if (accept) add_move(co, cn);
      }
    }
  }

  void record_moves() {
    std::sort(moved.begin(), moved.end());
    for (auto [o, n] : moved) {
      link(o, n, ChangeOp::Moved);
      fates.edited[n] = olds[o].line != news[n].line;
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
      const float s = pair_score(olds[a[i]], news[b[j]]);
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
    link(o, n, olds[o].line == news[n].line ? ChangeOp::Unchanged : ChangeOp::Changed);
  }
};

}  // namespace

ParagraphDiff diff_paragraphs(std::string_view old_text, std::string_view new_text, RunDetail detail) {
  const auto olds = prepare_paragraphs(old_text);
  const auto news = prepare_paragraphs(new_text);
  Pairing pairing(olds, news);
  pairing.pair_unchanged();
  pairing.pair_exact_moves();
  pairing.grow_moves();
  pairing.record_moves();
  pairing.pair_gaps();
  auto result = assemble(olds, news, pairing.fates, detail);
  result.identical = old_text == new_text;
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
    out.diff = diff_paragraphs(before ? std::string_view(before->text) : std::string_view(),
                               after ? std::string_view(after->text) : std::string_view(), state.detail);
    out.present_before = before != nullptr;
    out.present_after = after != nullptr;
    return out;
  }
  return std::nullopt;
}

}  // namespace kestle::diff
