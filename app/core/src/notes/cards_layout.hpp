#pragma once
// The grid of a board: each spot covers a rectangle of whole cells (a size of 0 counts as 1),
// columns from 0 to a width that every layout request supplies, rows without bound downwards.
// Spots may overlap; only a move or a swap clears room, by pushing the cards in the way.
//
// Widths are clamped to 1..kMaxWidth wherever they are used: the grid is scanned cell by cell, so
// an unchecked width from a request could keep a thread busy for hours. Rectangle ends and push
// steps are computed in 64-bit signed arithmetic, so a spot far out on the grid never wraps round.
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "notes/cards.hpp"

namespace kestle::cards {

// Far wider than any board the page lays out (it sends 4).
inline constexpr std::uint32_t kMaxWidth = 64;

// The width in use for a requested one: 0 counts as 1, anything above kMaxWidth as kMaxWidth.
std::uint32_t grid_width(std::uint32_t requested);

// What a push did: each moved card's id once, in the order they first moved, and the direction
// of the very first step (none when nothing moved).
struct MoveResult {
  std::vector<std::string> pushed;
  std::optional<Direction> direction;

  bool operator==(const MoveResult&) const = default;
};

bool spots_overlap(const Spot& a, const Spot& b);

// Whether no spot of the board covers any cell of `spot`'s rectangle.
bool is_free(const Board& board, const Spot& spot);

// (column, row) of the first cell, row by row from row 0 to row n (n the board's spots) and
// column by column within a row, that no spot covers; (0, n) when all of them are covered,
// although that cell is. (0, 0) when no board has the id.
std::pair<std::uint32_t, std::uint32_t> first_free_cell(const std::vector<Board>& boards, std::string_view board,
                                                        std::uint32_t width);

// Moves the board's spots out of the way of spot `moved`, which itself never moves. Passes take
// the last spot off a stack (starting with `moved`) and push every other spot overlapping it, in
// ascending order, one step at a time in `dir` until it no longer overlaps; a step that would
// leave the grid at the left, right or top goes down instead. Pushed spots are stacked in turn.
// Budgets of n*n+16 passes and n+width+4 steps per spot and pass end it on every input (spots
// may then still overlap), as does a step that would take a row past 4294967295 (that spot then
// stays, and is not listed as pushed).
MoveResult push_apart(Board& board, std::size_t moved, std::uint32_t width, Direction dir);

nlohmann::json move_result_to_value(const MoveResult& result);

}  // namespace kestle::cards
