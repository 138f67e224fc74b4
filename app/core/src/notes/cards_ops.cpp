/*
 * Carries out each board and card command as one read, change and save of the boards state through
 * change, whose lambda edits the state read from disk. A throw inside the lambda skips the save,
 * so edits made before it, such as a card already extracted from the pile, are discarded. Values
 * that replies need besides the state, the new board or card and the MoveResult, are captured from
 * the lambda into locals.
 */
#include "notes/cards_ops.hpp"

#include <algorithm>
#include <set>

#include "base/error.hpp"
#include "base/project_lock.hpp"
#include "base/util.hpp"
#include "model/canonical.hpp"

namespace kestle::cards {

namespace fs = std::filesystem;

namespace {

std::string trimmed(std::string_view text) { return std::string(canonical::detail::trim_white(text)); }

[[noreturn]] void no_board(std::string_view id) { throw Error(ErrorKind::NotFound, "no board " + std::string(id)); }

[[noreturn]] void no_card(std::string_view id) { throw Error(ErrorKind::NotFound, "no card " + std::string(id)); }

// Throws NotFound instead of returning null, so callers can bind a reference.
Board& board_of(BoardsState& state, std::string_view id) {
  Board* board = find_board(state.boards, id);
  if (!board) no_board(id);
  return *board;
}

// Index of the board's first spot of the card, or none.
std::optional<std::size_t> first_spot(const Board& board, std::string_view card) {
  // Every caller works on this first spot only; any later spots of the same card on that board are
  // left untouched.
  auto it = std::find_if(board.spots.begin(), board.spots.end(), [&](const Spot& s) { return s.card == card; });
  if (it == board.spots.end()) return std::nullopt;
  return static_cast<std::size_t>(it - board.spots.begin());
}

// A 1x1 spot of the card at the board's first free cell.
void append_at_first_free(std::vector<Board>& boards, Board& board, std::string_view card, std::uint32_t width) {
  // first_free_cell looks the board up again by its id in `boards`; if that lookup failed, the
  // spot would go to (0, 0).
  const auto [col, row] = first_free_cell(boards, board.id, width);
  board.spots.push_back(Spot{std::string(card), col, row, 1, 1, false});
}

// Reads the state, lets `f` change it, saves it and gives what replies show.
template <class F>
BoardsState change(const fs::path& project, F&& f) {
  // The lock object lives until save_change returns, so it spans the read, the change and the
  // write.
  const util::ProjectLock lock(project);
  ReadForChange read = read_for_change(project);
  f(read.state);
  return save_change(project, read);
}

}  // namespace

Made<Board> new_board(const fs::path& project, std::string_view name) {
  Board board;
  BoardsState state = change(project, [&](BoardsState& state) {
    // The id comes from next_id on the state just read, while the lock is held.
    board = Board{next_id(state, 'b'), trimmed(name), {}};
    if (board.name.empty()) board.name = "Board";
    state.boards.push_back(board);
  });
  return {std::move(board), std::move(state)};
}

Made<Card> new_card(const fs::path& project, std::string_view board, std::string_view title, std::vector<Block> blocks,
                    std::uint32_t width, std::uint64_t created_ms) {
  Card card;
  BoardsState state = change(project, [&](BoardsState& state) {
    card = Card{next_id(state, 'c'), trimmed(title), std::move(blocks), created_ms};
    state.cards.insert_or_assign(card.id, card);
    // A missing board only skips the placement; the card is still added to the pile.
    if (Board* b = find_board(state.boards, board)) append_at_first_free(state.boards, *b, card.id, width);
  });
  return {std::move(card), std::move(state)};
}

BoardsState edit_card(const fs::path& project, std::string_view card, std::string_view title,
                      std::vector<Block> blocks) {
  return change(project, [&](BoardsState& state) {
    auto it = state.cards.find(std::string(card));
    if (it == state.cards.end()) no_card(card);
    it->second.title = trimmed(title);
    it->second.blocks = std::move(blocks);
  });
}

BoardsState place_card(const fs::path& project, std::string_view board, std::string_view card, std::uint32_t width) {
  return change(project, [&](BoardsState& state) {
    // The card is checked before the board, so when both are unknown the error names the card.
    if (!state.cards.contains(std::string(card))) no_card(card);
    Board& b = board_of(state, board);
    // An already placed card leaves the board as it is, though the state is still saved.
    if (!first_spot(b, card)) append_at_first_free(state.boards, b, card, width);
  });
}

BoardsState unplace_card(const fs::path& project, std::string_view board, std::string_view card) {
  return change(project, [&](BoardsState& state) {
    if (Board* b = find_board(state.boards, board))
      std::erase_if(b->spots, [&](const Spot& s) { return s.card == card; });
  });
}

BoardsState delete_card(const fs::path& project, std::string_view card) {
  return change(project, [&](BoardsState& state) {
    auto node = state.cards.extract(std::string(card));
    // An unknown card returns without throwing, so the unchanged state is still saved.
    if (node.empty()) return;
    // Two entries under one id cannot both be kept; refusing loses nothing.
    if (state.trash.contains(node.key()))
      throw Error(ErrorKind::AlreadyExists, std::string(card) + " is already in the trash");
    // The trashed entry takes the card and is stamped with util::now_ms(); its spot list fills
    // below.
    Trashed trashed{std::move(node.mapped()), {}, util::now_ms()};
    for (Board& b : state.boards) {
      for (const Spot& s : b.spots) {
        // Spots are copied before they are erased, in board order and then spot order, so
        // restore_card can put them back.
        if (s.card == card) trashed.spots.emplace_back(b.id, s);
      }
      std::erase_if(b.spots, [&](const Spot& s) { return s.card == card; });
    }
    // The node's key stays usable after its mapped card has been moved out.
    state.trash.emplace(node.key(), std::move(trashed));
  });
}

BoardsState restore_card(const fs::path& project, std::string_view card, std::uint32_t width) {
  return change(project, [&](BoardsState& state) {
    auto node = state.trash.extract(std::string(card));
    if (node.empty()) throw Error(ErrorKind::NotFound, std::string(card) + " is not in the trash");
    if (state.cards.contains(node.key()))
      throw Error(ErrorKind::AlreadyExists, std::string(card) + " is already in the pile");
    Trashed& trashed = node.mapped();
    state.cards.emplace(node.key(), std::move(trashed.card));
    for (const auto& [board_id, spot] : trashed.spots) {
      Board* b = find_board(state.boards, board_id);
      if (!b) continue;
      // Each old spot is tested against the board as it is now, including spots restored earlier
      // in this loop. A blocked spot is replaced by a 1x1 spot at the first free cell, which drops
      // its old size and its sized mark.
      if (is_free(*b, spot)) {
        b->spots.push_back(spot);
      } else {
        append_at_first_free(state.boards, *b, card, width);
      }
    }
  });
}

Moved move_card(const fs::path& project, std::string_view board, std::string_view card, std::uint32_t col,
                std::uint32_t row, std::uint32_t width, Direction dir) {
  MoveResult result;
  BoardsState state = change(project, [&](BoardsState& state) {
    Board& b = board_of(state, board);
    const std::optional<std::size_t> at = first_spot(b, card);
    if (!at) throw Error(ErrorKind::NotFound, std::string(card) + " is not on " + std::string(board));
    // The new place is not checked against the grid. push_apart then clears room around it and
    // leaves this spot where it was put.
    b.spots[*at].col = col;
    b.spots[*at].row = row;
    result = push_apart(b, *at, width, dir);
  });
  return {std::move(state), std::move(result)};
}

Moved swap_cards(const fs::path& project, std::string_view board, std::string_view a, std::string_view b,
                 std::uint32_t width) {
  MoveResult result;
  BoardsState state = change(project, [&](BoardsState& state) {
    Board& on = board_of(state, board);
    const std::optional<std::size_t> at_a = first_spot(on, a), at_b = first_spot(on, b);
    if (!at_a || !at_b) throw Error(ErrorKind::InvalidInput, "both cards must be on the board");
    Spot& sa = on.spots[*at_a];
    Spot& sb = on.spots[*at_b];
    // Only positions swap; each card keeps its cols, rows and sized mark. Example: a at (0, 0)
    // sized 2x1 and b at (3, 1) sized 1x1 end as a 2x1 at (3, 1) and b 1x1 at (0, 0). Only a's
    // spot is exempt from the push.
    std::swap(sa.col, sb.col);
    std::swap(sa.row, sb.row);
    result = push_apart(on, *at_a, width, Direction::Down);
  });
  return {std::move(state), std::move(result)};
}

BoardsState resize_card(const fs::path& project, std::string_view board, std::string_view card, std::uint32_t cols,
                        std::uint32_t rows, bool by_author) {
  return change(project, [&](BoardsState& state) {
    Board& b = board_of(state, board);
    const std::optional<std::size_t> at = first_spot(b, card);
    if (!at) return;
    Spot& s = b.spots[*at];
    if (!by_author && s.sized) return;  // an automatic size never overrides the author's
    s.cols = std::max<std::uint32_t>(cols, 1);
    s.rows = std::max<std::uint32_t>(rows, 1);
    // An author resize marks the spot sized for good. An automatic resize only reaches this line
    // when the spot is unsized, and it leaves it unsized.
    s.sized = s.sized || by_author;
  });
}

BoardsState fit_cards(const fs::path& project, std::string_view board, std::span<const FitSize> sizes) {
  return change(project, [&](BoardsState& state) {
    Board& b = board_of(state, board);
    for (const FitSize& size : sizes) {
      const std::optional<std::size_t> at = first_spot(b, size.card);
      // A spot the author sized keeps its size, and a card without a spot is skipped rather than
      // failing the batch.
      if (!at || b.spots[*at].sized) continue;
      b.spots[*at].cols = std::max<std::uint32_t>(size.cols, 1);
      b.spots[*at].rows = std::max<std::uint32_t>(size.rows, 1);
    }
  });
}

BoardsState restore_board(const fs::path& project, std::string_view board, std::vector<Spot> spots) {
  return change(project, [&](BoardsState& state) {
    Board& b = board_of(state, board);
    std::set<std::string, std::less<>> on_board;
    for (const Spot& s : b.spots) on_board.insert(s.card);
    // Spots of cards no longer on the board are dropped, so this cannot bring back a card unplaced
    // since. A card on the board that the list omits loses all its spots.
    std::erase_if(spots, [&](const Spot& s) { return !on_board.contains(s.card); });
    b.spots = std::move(spots);
  });
}

}  // namespace kestle::cards
