#pragma once
// The operations behind the board and card commands. Each reads "boards.json" as it is (spots of
// cards not in the pile included), changes it, saves it (which also drops expired trash, so a
// change that changes nothing still saves) and gives the state that replies show: what load_boards
// reads back after the write, taken from the saved state itself rather than read once more. An
// error ends an operation before saving: the file is then unchanged.
//
// Names and titles are trimmed of Unicode white space. Widths are clamped (grid_width).
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "notes/cards.hpp"
#include "notes/cards_layout.hpp"

namespace kestle::cards {

// A card id with the size its content needs.
struct FitSize {
  std::string card;
  std::uint32_t cols = 0;
  std::uint32_t rows = 0;
};

// What a new board or card is, with the state after it.
template <class T>
struct Made {
  T made;
  BoardsState state;
};

struct Moved {
  BoardsState state;
  MoveResult result;
};

// A board named by the trimmed name ("Board" when nothing is left), appended after the others.
Made<Board> new_board(const std::filesystem::path& project, std::string_view name);

// A card in the pile; on the board with that id, when there is one, a 1x1 spot at its first free
// cell (no such board is no error).
Made<Card> new_card(const std::filesystem::path& project, std::string_view board, std::string_view title,
                    std::vector<Block> blocks, std::uint32_t width, std::uint64_t created_ms);

// Replaces the title (trimmed) and blocks of a card in the pile: NotFound "no card {id}".
BoardsState edit_card(const std::filesystem::path& project, std::string_view card, std::string_view title,
                      std::vector<Block> blocks);

// A 1x1 spot at the board's first free cell unless the card is there already. NotFound "no card
// {id}" (checked first) or "no board {id}".
BoardsState place_card(const std::filesystem::path& project, std::string_view board, std::string_view card,
                       std::uint32_t width);

// Every spot of the card off that board; an unknown board or card is no error.
BoardsState unplace_card(const std::filesystem::path& project, std::string_view board, std::string_view card);

// The card out of the pile and off every board into the trash, with its (board, spot) pairs in
// board order; a card not in the pile changes nothing. AlreadyExists "{id} is already in the trash"
// when a (hand-edited) trash holds the id, which the deletion would overwrite.
BoardsState delete_card(const std::filesystem::path& project, std::string_view card);

// The card back into the pile and onto the boards that still exist: at its old place when no
// spot now covers any of its cells (places restored before count), else 1x1 at the first free
// cell. NotFound "{id} is not in the trash"; AlreadyExists "{id} is already in the pile" when a
// (hand-edited) pile holds the id, which the restore would overwrite.
BoardsState restore_card(const std::filesystem::path& project, std::string_view card, std::uint32_t width);

// The card's first spot moved to (col, row), unchecked against the grid, then push_apart.
// NotFound "no board {id}" or "{card} is not on {board}".
Moved move_card(const std::filesystem::path& project, std::string_view board, std::string_view card, std::uint32_t col,
                std::uint32_t row, std::uint32_t width, Direction dir);

// The first spots of the two cards exchange places (sizes stay with their cards), then a push
// down from a's. NotFound "no board {id}"; InvalidInput "both cards must be on the board".
Moved swap_cards(const std::filesystem::path& project, std::string_view board, std::string_view a, std::string_view b,
                 std::uint32_t width);

// The card's first spot sized (each at least 1) and, by the author, marked sized; an automatic
// resize leaves a sized spot alone, and a card not on the board is no error. NotFound "no board".
BoardsState resize_card(const std::filesystem::path& project, std::string_view board, std::string_view card,
                        std::uint32_t cols, std::uint32_t rows, bool by_author);

// Each listed card's first spot sized (each at least 1) unless the author sized it; cards without
// a spot are skipped, and a card listed twice ends with its later size. NotFound "no board".
BoardsState fit_cards(const std::filesystem::path& project, std::string_view board, std::span<const FitSize> sizes);

// The board's spots replaced by the given ones whose card is on the board now, in the given order.
// NotFound "no board".
BoardsState restore_board(const std::filesystem::path& project, std::string_view board, std::vector<Spot> spots);

}  // namespace kestle::cards
