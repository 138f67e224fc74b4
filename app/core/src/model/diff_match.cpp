// The sequence matcher behind the paragraph differ and the word runs.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <unordered_map>

#include "base/error.hpp"
#include "model/diff.hpp"
#include "model/diff_fates.hpp"

namespace kestle::diff {
namespace {

// Above this many cells the common-subsequence table gives way to a greedy pass, bounding memory.
constexpr std::size_t kTableCells = 1'000'000;
constexpr std::uint32_t kNoPosition = std::numeric_limits<std::uint32_t>::max();

bool product_exceeds(std::size_t a, std::size_t b, std::size_t limit) { return a != 0 && b > limit / a; }

// Works on interned keys so that counting and comparing are array look-ups. Stretches are matched from
// an explicit stack, not by recursion, so that a long text of repeated keys cannot exhaust the stack.
class Matcher {
 public:
  Matcher(std::vector<std::uint32_t> a, std::vector<std::uint32_t> b, std::size_t key_count, std::size_t old_base,
          std::size_t new_base, IndexPairs& out)
      : a_(std::move(a)),
        b_(std::move(b)),
        old_base_(old_base),
        new_base_(new_base),
        out_(out),
        first_(out.size()),
        count_a_(key_count, 0),
        count_b_(key_count, 0),
        pos_b_(key_count, kNoPosition) {}

  void run() {
    tasks_.push_back({Task::Match, 0, a_.size(), 0, b_.size()});
    while (!tasks_.empty()) {
      Task t = tasks_.back();
      tasks_.pop_back();
      switch (t.kind) {
        case Task::Match:
          match(t.a0, t.a1, t.b0, t.b1);
          break;
        case Task::Emit:
          emit(t.a0, t.b0);
          break;
        case Task::EmitRun:  // a0, b0: first pair; a1: number of pairs
          for (std::size_t k = 0; k < t.a1; ++k) emit(t.a0 + k, t.b0 + k);
          break;
      }
    }
  }

 private:
  struct Task {
    enum Kind { Match, Emit, EmitRun } kind;
    std::size_t a0, a1, b0, b1;
  };

  void emit(std::size_t i, std::size_t j) {
    if (out_.size() > first_ && (out_.back().first >= old_base_ + i || out_.back().second >= new_base_ + j)) {
      throw Error(ErrorKind::Internal, "paragraph comparison failed: matched positions out of order");
    }
    out_.emplace_back(old_base_ + i, new_base_ + j);
  }

  void match(std::size_t a0, std::size_t a1, std::size_t b0, std::size_t b1) {
    while (a0 < a1 && b0 < b1 && a_[a0] == b_[b0]) emit(a0++, b0++);
    std::size_t suffix = 0;
    while (a1 - suffix > a0 && b1 - suffix > b0 && a_[a1 - suffix - 1] == b_[b1 - suffix - 1]) ++suffix;
    a1 -= suffix;
    b1 -= suffix;
    const Task suffix_task{Task::EmitRun, a1, suffix, b1, 0};
    if (a0 == a1 || b0 == b1) {
      tasks_.push_back(suffix_task);
      return;
    }

    const auto anchors = unique_chain(a0, a1, b0, b1);
    if (anchors.empty()) {
      if (product_exceeds(a1 - a0, b1 - b0, kTableCells)) {
        greedy(a0, a1, b0, b1);
      } else {
        common_subsequence(a0, a1, b0, b1);
      }
      tasks_.push_back(suffix_task);
      return;
    }
    // Pushed in reverse so that the stretches and anchors come off the stack in order.
    tasks_.push_back(suffix_task);
    tasks_.push_back({Task::Match, anchors.back().first + 1, a1, anchors.back().second + 1, b1});
    for (std::size_t k = anchors.size(); k-- > 0;) {
      tasks_.push_back({Task::Emit, anchors[k].first, 0, anchors[k].second, 0});
      const std::size_t pa = k == 0 ? a0 : anchors[k - 1].first + 1;
      const std::size_t pb = k == 0 ? b0 : anchors[k - 1].second + 1;
      tasks_.push_back({Task::Match, pa, anchors[k].first, pb, anchors[k].second});
    }
  }

  // The longest chain, increasing on both sides, of keys that occur exactly once in each stretch.
  std::vector<std::pair<std::size_t, std::size_t>> unique_chain(std::size_t a0, std::size_t a1, std::size_t b0,
                                                                std::size_t b1) {
    for (std::size_t i = a0; i < a1; ++i) ++count_a_[a_[i]];
    for (std::size_t j = b0; j < b1; ++j) {
      ++count_b_[b_[j]];
      pos_b_[b_[j]] = static_cast<std::uint32_t>(j);
    }
    std::vector<std::pair<std::size_t, std::size_t>> candidates;
    for (std::size_t i = a0; i < a1; ++i) {
      const auto key = a_[i];
      if (count_a_[key] == 1 && count_b_[key] == 1) candidates.emplace_back(i, pos_b_[key]);
    }
    for (std::size_t i = a0; i < a1; ++i) count_a_[a_[i]] = 0;
    for (std::size_t j = b0; j < b1; ++j) {
      count_b_[b_[j]] = 0;
      pos_b_[b_[j]] = kNoPosition;
    }
    if (candidates.empty()) return {};

    // Patience sorting: each candidate goes on the leftmost pile whose top lies at or after it in the
    // new stretch, remembering the top of the pile to its left.
    constexpr std::size_t none = std::numeric_limits<std::size_t>::max();
    std::vector<std::size_t> tops;
    std::vector<std::size_t> back(candidates.size(), none);
    for (std::size_t c = 0; c < candidates.size(); ++c) {
      const auto pile =
          std::lower_bound(tops.begin(), tops.end(), candidates[c].second,
                           [&](std::size_t top, std::size_t pos) { return candidates[top].second < pos; }) -
          tops.begin();
      if (pile > 0) back[c] = tops[static_cast<std::size_t>(pile) - 1];
      if (static_cast<std::size_t>(pile) == tops.size()) {
        tops.push_back(c);
      } else {
        tops[static_cast<std::size_t>(pile)] = c;
      }
    }
    std::vector<std::pair<std::size_t, std::size_t>> chain;
    for (std::size_t c = tops.back(); c != none; c = back[c]) chain.push_back(candidates[c]);
    std::reverse(chain.begin(), chain.end());
    return chain;
  }

  void greedy(std::size_t a0, std::size_t a1, std::size_t b0, std::size_t b1) {
    // For every key the positions in the new stretch, ascending, as a linked list through `next`;
    // the cursor only moves forward, so each list is consumed from its head.
    std::vector<std::uint32_t> next(b1 - b0, kNoPosition);
    for (std::size_t j = b1; j-- > b0;) {
      next[j - b0] = pos_b_[b_[j]];
      pos_b_[b_[j]] = static_cast<std::uint32_t>(j);
    }
    std::size_t k = b0;
    for (std::size_t i = a0; i < a1; ++i) {
      auto& head = pos_b_[a_[i]];
      while (head != kNoPosition && head < k) head = next[head - b0];
      if (head == kNoPosition) continue;
      emit(i, head);
      k = head + 1;
      head = next[head - b0];
    }
    for (std::size_t j = b0; j < b1; ++j) pos_b_[b_[j]] = kNoPosition;
  }

  void common_subsequence(std::size_t a0, std::size_t a1, std::size_t b0, std::size_t b1) {
    const std::size_t n = a1 - a0;
    const std::size_t m = b1 - b0;
    const std::size_t width = m + 1;
    std::vector<std::uint32_t> table((n + 1) * width, 0);
    auto at = [&](std::size_t i, std::size_t j) -> std::uint32_t& { return table[i * width + j]; };
    for (std::size_t i = n; i-- > 0;) {
      for (std::size_t j = m; j-- > 0;) {
        at(i, j) = a_[a0 + i] == b_[b0 + j] ? at(i + 1, j + 1) + 1 : std::max(at(i + 1, j), at(i, j + 1));
      }
    }
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < n && j < m) {
      if (a_[a0 + i] == b_[b0 + j]) {
        emit(a0 + i++, b0 + j++);
      } else if (at(i + 1, j) >= at(i, j + 1)) {
        ++i;
      } else {
        ++j;
      }
    }
  }

  std::vector<std::uint32_t> a_;
  std::vector<std::uint32_t> b_;
  std::size_t old_base_;
  std::size_t new_base_;
  IndexPairs& out_;
  std::size_t first_;  // pairs before this belong to the caller
  std::vector<std::uint32_t> count_a_;
  std::vector<std::uint32_t> count_b_;
  std::vector<std::uint32_t> pos_b_;  // per key: last position seen, or a list head in the greedy pass
  std::vector<Task> tasks_;
};

}  // namespace

void match_numbered(std::vector<std::uint32_t> old_keys, std::vector<std::uint32_t> new_keys, std::size_t key_count,
                    IndexPairs& pairs) {
  if (old_keys.size() >= kNoPosition || new_keys.size() >= kNoPosition) {
    throw Error(ErrorKind::InvalidInput, "the texts are too long to compare");
  }
  Matcher(std::move(old_keys), std::move(new_keys), key_count, 0, 0, pairs).run();
}

void match_unique(std::span<const std::string_view> old_keys, std::span<const std::string_view> new_keys,
                  std::size_t old_base, std::size_t new_base, IndexPairs& pairs) {
  if (old_keys.size() >= kNoPosition || new_keys.size() >= kNoPosition) {
    throw Error(ErrorKind::InvalidInput, "the texts are too long to compare");
  }
  std::unordered_map<std::string_view, std::uint32_t> ids;
  ids.reserve(old_keys.size() + new_keys.size());
  auto intern = [&](std::span<const std::string_view> keys) {
    std::vector<std::uint32_t> out;
    out.reserve(keys.size());
    for (auto key : keys) out.push_back(ids.try_emplace(key, static_cast<std::uint32_t>(ids.size())).first->second);
    return out;
  };
  auto a = intern(old_keys);
  auto b = intern(new_keys);
  Matcher(std::move(a), std::move(b), ids.size(), old_base, new_base, pairs).run();
}

}  // namespace kestle::diff
