#pragma once
// Folder notes/: comments, boards and cards.
//
// Planning cards: one pile of cards per project, boards that lay cards out on a grid of cells (a
// card may stand on several), and a trash that keeps a deleted card with its places for 60 days.
// All of it is side data kept in the project's "boards.json", apart from the saved states.
//
// The file is read leniently and rewritten whole on each change (no lock: of two changes at one
// moment the later write wins). A file that exists but does not read shows as the empty state; the
// next change first moves it aside ("boards.json.unreadable-{ms}") rather than replace it.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/record_shape.hpp"

namespace kestle::util::json {
class Reader;
}

namespace kestle::cards {

// One entry of a list block.
struct Item {
  std::string text;
  std::optional<std::string> url;

  bool operator==(const Item&) const = default;
};

// One picture of a gallery block; `hash` is the bare digest of a stored image.
struct Shot {
  std::string hash;
  std::optional<std::string> caption;
  std::string alt;

  bool operator==(const Shot&) const = default;
};

// One piece of a card's content.
struct Block {
  struct Text {
    std::string text;
    bool operator==(const Text&) const = default;
  };
  struct List {
    std::optional<std::string> label;
    bool ordered = false;
    std::vector<Item> items;
    bool operator==(const List&) const = default;
  };
  struct Image {
    std::string hash;
    std::string alt;
    bool operator==(const Image&) const = default;
  };
  struct Gallery {
    std::optional<std::string> label;
    std::vector<Shot> shots;
    bool operator==(const Gallery&) const = default;
  };
  // Alternatives in kind order: "text", "list", "image", "gallery".
  std::variant<Text, List, Image, Gallery> content;

  bool operator==(const Block&) const = default;
};

// A card's place on a board's grid, counted in cells from the top left.
struct Spot {
  std::string card;
  std::uint32_t col = 0;
  std::uint32_t row = 0;
  std::uint32_t cols = 1;
  std::uint32_t rows = 1;
  bool sized = false;  // the author set the size by hand; fitting keeps it

  bool operator==(const Spot&) const = default;
};

// Where a moved card pushes the cards in its way.
enum class Direction { Left, Right, Up, Down };

// The kind names in alternative order of Block::content.
std::string_view block_kind_name(std::size_t kind);
std::string_view direction_name(Direction dir);

// Readers of the JSON forms of these records; each throws kestle::Error with the
// decoding message of the first fault.
Block read_block(util::json::Reader& r);
std::vector<Block> read_blocks(util::json::Reader& r);
Direction read_direction(util::json::Reader& r);

// ---- The boards record ------------------------------------------------------------------------

struct Card {
  std::string id;  // "c" and a number
  std::string title;
  std::vector<Block> blocks;
  std::uint64_t created_ms = 0;

  bool operator==(const Card&) const = default;
};

struct Board {
  std::string id;  // "b" and a number
  std::string name;
  std::vector<Spot> spots;  // in the order the cards were put there

  bool operator==(const Board&) const = default;
};

// A deleted card with the places it had, board by board in board order.
struct Trashed {
  Card card;
  std::vector<std::pair<std::string, Spot>> spots;  // (board id, spot)
  std::uint64_t trashed_ms = 0;

  bool operator==(const Trashed&) const = default;
};

// Everything in "boards.json". Maps are keyed by card id in byte order (c10 before c9). Nothing
// ties a spot to a card of the pile: a spot of a missing card stays in the file, only replies
// leave it out.
struct BoardsState {
  std::map<std::string, Card> cards;  // the pile
  std::vector<Board> boards;          // in the order they were made
  std::map<std::string, Trashed> trash;

  bool operator==(const BoardsState&) const = default;
};

// How long a trashed card can still be restored: 60 days.
inline constexpr std::uint64_t kTrashKeepMs = 5'184'000'000;

// "boards.json" of the project.
std::filesystem::path boards_path(const std::filesystem::path& project);

// The state from the file's text; every record also in array form, unknown keys skipped. None for
// anything else: a missing required key or a key given twice, a value of the wrong type or beyond
// its field's width, an unknown block kind, a trashed pair that is not two values, a top level
// other than an object or array, text after it.
std::optional<BoardsState> parse_boards(std::string_view text);

// The file's text: pretty, two-space indent, members in record order, "trash" only when not
// empty, a block's "kind" first, optional texts left out when absent, no final newline.
std::string boards_text(const BoardsState& state);

// The state as stored; empty when the file is missing or does not read. Never fails.
BoardsState read_boards_file(const std::filesystem::path& project);

// Saves a copy of the state without the trash older than kTrashKeepMs, first setting an unreadable
// file aside (util::set_aside_unreadable). Throws the write's error; the old file then stays.
void write_boards_file(const std::filesystem::path& project, const BoardsState& state);

// Drops trashed cards older than kTrashKeepMs at `now_ms`: exactly that old stays, and a time
// in the future counts as no age at all.
void drop_expired_trash(BoardsState& state, std::uint64_t now_ms);

// The state replies show: the file as read_boards_file gives it, without spots of cards not in
// the pile. Never fails, never writes.
BoardsState load_boards(const std::filesystem::path& project);

// The state as read for a change, with the bytes it was read from when they read, so that the
// save need not read them a second time to know whether the file must be set aside.
struct ReadForChange {
  BoardsState state;
  std::optional<std::string> readable_bytes;
};
ReadForChange read_for_change(const std::filesystem::path& project);

// write_boards_file after read_for_change, giving what load_boards would read back: the saved
// state without expired trash and without spots of cards not in the pile.
BoardsState save_change(const std::filesystem::path& project, const ReadForChange& read);

// A fresh id: the prefix ("b" for boards, "c" for cards) and one more than the largest number
// among the board ids, or the card ids of pile and trash, that read as the prefix and an unsigned
// 32-bit decimal (one leading "+" and leading zeros allowed); "{prefix}1" when none does. When
// the largest is 4294967295 no id is left: throws InvalidData "no new id after {prefix}4294967295".
std::string next_id(const BoardsState& state, char prefix);

// The first board with that id; none when there is no such board.
Board* find_board(std::vector<Board>& boards, std::string_view id);
const Board* find_board(const std::vector<Board>& boards, std::string_view id);

// Reply values with the same members and omissions as the file.
nlohmann::json boards_to_value(const BoardsState& state);

}  // namespace kestle::cards

// The stored and sent form of these records.
namespace kestle::record_shape {

template <>
struct Shape<cards::Item> {
  static constexpr std::string_view expecting = "struct Item";
  static constexpr auto fields =
      std::make_tuple(req<Str>("text", &cards::Item::text), opt<Str>("url", &cards::Item::url));
};

template <>
struct Shape<cards::Shot> {
  using S = cards::Shot;
  static constexpr std::string_view expecting = "struct Shot";
  static constexpr auto fields =
      std::make_tuple(req<Str>("hash", &S::hash), opt<Str>("caption", &S::caption), dflt<Str>("alt", &S::alt));
};

template <>
struct Shape<cards::Spot> {
  using S = cards::Spot;
  static constexpr std::string_view expecting = "struct Spot";
  static constexpr auto fields =
      std::make_tuple(req<Str>("card", &S::card), req<U32>("col", &S::col), req<U32>("row", &S::row),
                      dflt<U32>("cols", &S::cols), dflt<U32>("rows", &S::rows), dflt<Bool>("sized", &S::sized));
};

template <>
struct Shape<cards::Block::Text> {
  static constexpr std::string_view expecting = "struct variant Block::Text";
  static constexpr auto fields = std::make_tuple(req<Str>("text", &cards::Block::Text::text));
};

template <>
struct Shape<cards::Block::List> {
  using L = cards::Block::List;
  static constexpr std::string_view expecting = "struct variant Block::List";
  static constexpr auto fields = std::make_tuple(opt<Str>("label", &L::label), dflt<Bool>("ordered", &L::ordered),
                                                 req<ListOf<Rec<cards::Item>>>("items", &L::items));
};

template <>
struct Shape<cards::Block::Image> {
  using I = cards::Block::Image;
  static constexpr std::string_view expecting = "struct variant Block::Image";
  static constexpr auto fields = std::make_tuple(req<Str>("hash", &I::hash), dflt<Str>("alt", &I::alt));
};

template <>
struct Shape<cards::Block::Gallery> {
  using G = cards::Block::Gallery;
  static constexpr std::string_view expecting = "struct variant Block::Gallery";
  static constexpr auto fields =
      std::make_tuple(opt<Str>("label", &G::label), req<ListOf<Rec<cards::Shot>>>("shots", &G::shots));
};

}  // namespace kestle::record_shape
