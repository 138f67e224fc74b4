#pragma once
// Folder notes/: comments, boards and cards.
//
// Boards of cards: a card's content blocks, its place on a board, and moves.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kestle::util::json {
class Reader;
}

namespace kestle::cards {

// One entry of a list block.
struct Item {
  std::string text;
  std::optional<std::string> url;
};

// One picture of a gallery block; `hash` is the bare digest of a stored image.
struct Shot {
  std::string hash;
  std::optional<std::string> caption;
  std::string alt;
};

// One piece of a card's content.
struct Block {
  struct Text {
    std::string text;
  };
  struct List {
    std::optional<std::string> label;
    bool ordered = false;
    std::vector<Item> items;
  };
  struct Image {
    std::string hash;
    std::string alt;
  };
  struct Gallery {
    std::optional<std::string> label;
    std::vector<Shot> shots;
  };
  // Alternatives in kind order: "text", "list", "image", "gallery".
  std::variant<Text, List, Image, Gallery> content;
};

// A card's place on a board's grid, counted in cells from the top left.
struct Spot {
  std::string card;
  std::uint32_t col = 0;
  std::uint32_t row = 0;
  std::uint32_t cols = 1;
  std::uint32_t rows = 1;
  bool sized = false;  // the author set the size by hand; fitting keeps it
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
std::vector<Spot> read_spots(util::json::Reader& r);
Direction read_direction(util::json::Reader& r);

}  // namespace kestle::cards
