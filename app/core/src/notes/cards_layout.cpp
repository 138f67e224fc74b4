/*
 * Geometry for a board's card grid. Spots become half-open cell rectangles, and those rectangles
 * drive the overlap test, the free-spot check and the row-major search for the first uncovered
 * cell. push_apart edits the board's spot vector in place: it keeps one spot fixed and works
 * through a stack of spots to shove. It returns the cards it moved and the direction of the first
 * step, which move_result_to_value turns into JSON.
 */
#include "notes/cards_layout.hpp"

#include <algorithm>
#include <limits>

namespace kestle::cards {

namespace {

struct Rect {
  std::int64_t col0, col1, row0, row1;  // ends exclusive
};

// A size of 0 counts as 1, so Spot{col 2, row 3, cols 0, rows 2} gives columns [2, 3) and rows [3,
// 5). The sums cannot wrap in 64 bits.
Rect rect_of(const Spot& s) {
  const std::int64_t col = s.col, row = s.row;
  return {col, col + std::max<std::int64_t>(s.cols, 1), row, row + std::max<std::int64_t>(s.rows, 1)};
}

bool covers(const Rect& r, std::int64_t col, std::int64_t row) {
  return r.col0 <= col && col < r.col1 && r.row0 <= row && row < r.row1;
}

// Column and row deltas of one push step. Down, and any value outside the listed cases, gives (0,
// 1).
std::pair<std::int64_t, std::int64_t> step_of(Direction dir) {
  switch (dir) {
    case Direction::Left:
      return {-1, 0};
    case Direction::Right:
      return {1, 0};
    case Direction::Up:
      return {0, -1};
    case Direction::Down:
      break;
  }
  return {0, 1};
}

// The largest row that the uint32 casts below can store.
constexpr std::int64_t kLastRow = std::numeric_limits<std::uint32_t>::max();

}  // namespace

std::uint32_t grid_width(std::uint32_t requested) { return std::clamp<std::uint32_t>(requested, 1, kMaxWidth); }

bool spots_overlap(const Spot& a, const Spot& b) {
  const Rect ra = rect_of(a), rb = rect_of(b);
  // Ends are exclusive, so spots that only touch do not overlap: one ending at column 3 and
  // another starting at column 3 pass this test.
  return ra.col0 < rb.col1 && rb.col0 < ra.col1 && ra.row0 < rb.row1 && rb.row0 < ra.row1;
}

bool is_free(const Board& board, const Spot& spot) {
  return std::none_of(board.spots.begin(), board.spots.end(), [&](const Spot& s) { return spots_overlap(s, spot); });
}

std::pair<std::uint32_t, std::uint32_t> first_free_cell(const std::vector<Board>& boards, std::string_view board,
                                                        std::uint32_t width) {
  const Board* b = find_board(boards, board);
  if (!b) return {0, 0};
  const std::int64_t w = grid_width(width);
  std::vector<Rect> rects;
  rects.reserve(b->spots.size());
  // The rectangles are built once, so the cell scan below does not rebuild them for each cell.
  for (const Spot& s : b->spots) rects.push_back(rect_of(s));
  const std::int64_t n = static_cast<std::int64_t>(rects.size());
  for (std::int64_t row = 0; row <= n; ++row) {
    for (std::int64_t col = 0; col < w; ++col) {
      if (std::none_of(rects.begin(), rects.end(), [&](const Rect& r) { return covers(r, col, row); }))
        return {static_cast<std::uint32_t>(col), static_cast<std::uint32_t>(row)};
    }
  }
  return {0, static_cast<std::uint32_t>(std::min(n, kLastRow))};
}

MoveResult push_apart(Board& board, std::size_t moved, std::uint32_t width, Direction dir) {
  std::vector<Spot>& spots = board.spots;
  const std::uint64_t n = spots.size();
  const std::int64_t w = grid_width(width);
  const auto [dc, dr] = step_of(dir);
  MoveResult out;
  std::uint64_t passes = n * n + 16;
  std::vector<std::size_t> stack{moved};
  std::vector<std::size_t> overlapping;
  while (!stack.empty()) {
    if (passes == 0) break;
    --passes;
    const std::size_t p = stack.back();
    stack.pop_back();
    overlapping.clear();
    for (std::size_t j = 0; j < spots.size(); ++j) {
      // Indices are gathered before any spot moves. The fixed spot `moved` and p itself are never
      // pushed.
      if (j != p && j != moved && spots_overlap(spots[j], spots[p])) overlapping.push_back(j);
    }
    for (std::size_t j : overlapping) {
      Spot& s = spots[j];
      bool stepped = false;
      for (std::uint64_t steps = n + static_cast<std::uint64_t>(w) + 4; steps > 0 && spots_overlap(s, spots[p]);
           --steps) {
        const std::int64_t col = std::int64_t{s.col} + dc, row = std::int64_t{s.row} + dr;
        // Example: pushing Left a spot at column 0, row 2 gives column -1, so the spot drops to
        // row 3 and keeps column 0. A spot wider than the grid is off it on every step, so it only
        // ever drops.
        const bool off_grid = col < 0 || col + std::max<std::int64_t>(s.cols, 1) > w || row < 0;
        const std::int64_t next_row = off_grid ? std::int64_t{s.row} + 1 : row;
        if (next_row > kLastRow) break;
        if (off_grid) {
          s.row = static_cast<std::uint32_t>(next_row);
        } else {
          s.col = static_cast<std::uint32_t>(col);
          s.row = static_cast<std::uint32_t>(row);
        }
        // Only the first step of the whole call sets the direction, and it records Down when that
        // step dropped off the grid.
        if (!out.direction) out.direction = off_grid ? Direction::Down : dir;
        stepped = true;
      }
      // Only a spot at the last row can be left where it was.
      if (stepped && std::find(out.pushed.begin(), out.pushed.end(), s.card) == out.pushed.end())
        out.pushed.push_back(s.card);
      // Every spot that overlapped p is stacked, whether it stepped or not, so whatever it now
      // overlaps is pushed in a later pass.
      stack.push_back(j);
    }
  }
  return out;
}

nlohmann::json move_result_to_value(const MoveResult& result) {
  nlohmann::json out = nlohmann::json::object();
  out["direction"] =
      result.direction ? nlohmann::json(std::string(direction_name(*result.direction))) : nlohmann::json(nullptr);
  out["pushed"] = result.pushed;
  return out;
}

}  // namespace kestle::cards
