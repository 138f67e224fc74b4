/*
 * Tests the boards file, which holds the cards, the boards that place them and a trash of removed
 * cards. boards_text writes pretty JSON in a fixed key order and parse_boards reads it back. The
 * reader also takes positional arrays, fills defaults and skips unknown keys, but any damage makes
 * the whole file unreadable. read_boards_file turns such a file into the empty state, and the next
 * write_boards_file moves it aside before writing. The tests also cover trash expiry, dropping
 * spots without cards from replies, and next_id's numbering.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "base/util.hpp"
#include "error_of.hpp"
#include "notes/cards.hpp"
#include "temp_folder.hpp"

namespace kestle::cards {
namespace {

namespace fs = std::filesystem;
using testing::error_of;

// A bare card: empty title, the given blocks and created_ms 0.
Card card(std::string id, std::vector<Block> blocks = {}) { return Card{std::move(id), "", std::move(blocks), 0}; }

// Every kind of block, optional texts present and absent, a trashed card with its place.
BoardsState full_state() {
  // Only c9 has a title, blocks and a creation time, so the same state covers both full and bare
  // cards.
  BoardsState s;
  Card c9{"c9", "Plot", {}, 17};
  c9.blocks = {Block{Block::Text{"Opening"}},
               Block{Block::List{std::nullopt, true, {{"one", "https://example.org"}, {"two", std::nullopt}}}},
               Block{Block::Image{std::string(64, 'a'), "map"}},
               Block{Block::Gallery{"Faces", {{std::string(64, 'b'), "Ann", ""}}}}};
  s.cards.emplace("c9", c9);
  s.cards.emplace("c10", card("c10"));
  // Spot fields in order are card, col, row, cols, rows and sized, the order the golden text
  // spells out.
  s.boards.push_back(Board{"b1", "Story", {Spot{"c10", 2, 0, 1, 1, false}, Spot{"c9", 0, 0, 2, 3, true}}});
  // A trashed card keeps each place it had as a pair of board id and spot, plus the time it was
  // trashed.
  s.trash.emplace("c4", Trashed{card("c4"), {{"b1", Spot{"c4", 1, 1, 1, 1, false}}}, 99});
  return s;
}

// Keys appear in field order, not sorted. Card ids sort as strings, so c10 comes before c9. An
// absent optional, such as the list's first field or the second item's url, is left out, while the
// empty alt string is still written.
const char* const kGolden = R"({
  "cards": {
    "c10": {
      "id": "c10",
      "title": "",
      "blocks": [],
      "created_ms": 0
    },
    "c9": {
      "id": "c9",
      "title": "Plot",
      "blocks": [
        {
          "kind": "text",
          "text": "Opening"
        },
        {
          "kind": "list",
          "ordered": true,
          "items": [
            {
              "text": "one",
              "url": "https://example.org"
            },
            {
              "text": "two"
            }
          ]
        },
        {
          "kind": "image",
          "hash": "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
          "alt": "map"
        },
        {
          "kind": "gallery",
          "label": "Faces",
          "shots": [
            {
              "hash": "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb",
              "caption": "Ann",
              "alt": ""
            }
          ]
        }
      ],
      "created_ms": 17
    }
  },
  "boards": [
    {
      "id": "b1",
      "name": "Story",
      "spots": [
        {
          "card": "c10",
          "col": 2,
          "row": 0,
          "cols": 1,
          "rows": 1,
          "sized": false
        },
        {
          "card": "c9",
          "col": 0,
          "row": 0,
          "cols": 2,
          "rows": 3,
          "sized": true
        }
      ]
    }
  ],
  "trash": {
    "c4": {
      "card": {
        "id": "c4",
        "title": "",
        "blocks": [],
        "created_ms": 0
      },
      "spots": [
        [
          "b1",
          {
            "card": "c4",
            "col": 1,
            "row": 1,
            "cols": 1,
            "rows": 1,
            "sized": false
          }
        ]
      ],
      "trashed_ms": 99
    }
  }
})";

// The written text, the parsed state and the value for replies must all agree on the same golden
// text.
TEST(BoardsFile, GoldenTextReadsBackAndTheReplyValueMatchesIt) {
  const BoardsState s = full_state();
  EXPECT_EQ(boards_text(s), kGolden);
  EXPECT_EQ(parse_boards(kGolden), s);
  EXPECT_EQ(boards_to_value(s), nlohmann::json::parse(kGolden));
  // An empty state still writes cards and boards, but a "trash" key is written only when the trash
  // has entries.
  EXPECT_EQ(boards_text({}), "{\n  \"cards\": {},\n  \"boards\": []\n}");
  EXPECT_FALSE(boards_to_value({}).contains("trash"));
}

TEST(BoardsFile, ArrayFormsDefaultsAndUnknownKeys) {
  // A card as [id, title, blocks], a block as [kind, text], a spot array with cols but no rows,
  // and a trash entry as [card, spots, trashed_ms]; the board's "colour" key is ignored.
  const auto s = parse_boards(R"([
    {"c1": ["c1", "T", [["text", "x"]]]},
    [{"id": "b1", "name": "B", "colour": 1, "spots": [{"card": "c1", "col": 3, "row": 4}, ["c2", 0, 1, 2]]}],
    {"c2": [["c2", "", []], [["b1", ["c2", 5, 6]]], 8]}
  ])");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->cards.at("c1"), (Card{"c1", "T", {Block{Block::Text{"x"}}}, 0}));
  // Missing spot fields default to cols 1, rows 1 and sized false; ["c2", 0, 1, 2] sets cols to 2
  // and leaves rows at 1.
  EXPECT_EQ(s->boards[0].spots, (std::vector<Spot>{{"c1", 3, 4, 1, 1, false}, {"c2", 0, 1, 2, 1, false}}));
  EXPECT_EQ(s->trash.at("c2").spots[0].second, (Spot{"c2", 5, 6, 1, 1, false}));
  EXPECT_EQ(s->trash.at("c2").trashed_ms, 8u);
}

// Each case breaks one rule: structure, a required field, a duplicate, a number's range or a
// pair's length.
TEST(BoardsFile, DamagedFilesReadAsTheEmptyStateAndAreSetAsideOnSave) {
  const std::string spot = R"({"card": "c1", "col": 0, "row": 0})";
  const std::string cards = R"("cards": {"c1": {"id": "c1", "blocks": []}})";
  struct Case {
    const char* fault;
    std::string text;
  } cases[] = {
      {"no closing brace", "{" + cards},
      {"a second object", "{" + cards + "} {}"},
      {"a spot without row", R"({"boards": [{"id": "b1", "name": "B", "spots": [{"card": "c1", "col": 0}]}]})"},
      {"a key twice", R"({"boards": [], "boards": []})"},
      {"a card id twice", R"({"cards": {"c1": {"id": "c1", "blocks": []}, "c1": {"id": "c1", "blocks": []}}})"},
      {"a negative column",
       R"({"boards": [{"id": "b1", "name": "B", "spots": [{"card": "c1", "col": -1, "row": 0}]}]})"},
      {"a fractional row",
       R"({"boards": [{"id": "b1", "name": "B", "spots": [{"card": "c1", "col": 0, "row": 1.5}]}]})"},
      {"a column past 32 bits",
       R"({"boards": [{"id": "b1", "name": "B", "spots": [{"card": "c1", "col": 4294967296, "row": 0}]}]})"},
      {"an unknown block kind", R"({"cards": {"c1": {"id": "c1", "blocks": [{"kind": "video"}]}}})"},
      {"a card without blocks", R"({"cards": {"c1": {"id": "c1"}}})"},
      {"a trashed pair of three", R"({"trash": {"c1": {"card": {"id": "c1", "blocks": []}, "spots": [["b1", )" + spot +
                                      R"(, 1]], "trashed_ms": 1}}})"},
      {"a trashed pair of one",
       R"({"trash": {"c1": {"card": {"id": "c1", "blocks": []}, "spots": [["b1"]], "trashed_ms": 1}}})"},
      {"trash without its time", R"({"trash": {"c1": {"card": {"id": "c1", "blocks": []}}}})"},
      {"a string at the top", R"("cards")"},
  };
  // Rejection is all or nothing: the result is empty even when most of the text would parse.
  for (const Case& c : cases) EXPECT_FALSE(parse_boards(c.text)) << c.fault;

  testing::TempFolder temp;
  const fs::path file = boards_path(temp.path());
  util::write_file(file, cases[0].text);
  // The damaged text reads as the empty state rather than as an error.
  EXPECT_EQ(read_boards_file(temp.path()), BoardsState{});
  BoardsState next;
  next.boards.push_back(Board{"b1", "New", {}});
  // Saving over an unreadable file first moves it aside, so a damaged file is never lost by
  // saving.
  write_boards_file(temp.path(), next);
  EXPECT_EQ(read_boards_file(temp.path()), next);
  std::vector<fs::path> aside;
  for (const auto& e : fs::directory_iterator(temp.path())) {
    // The aside copy is found by its name prefix, since the rest of the name is not fixed here.
    if (e.path().filename().string().starts_with("boards.json.unreadable-")) aside.push_back(e.path());
  }
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(util::read_file(aside[0]), cases[0].text);
  // A file that reads is simply replaced.
  write_boards_file(temp.path(), BoardsState{});
  // Replacing a readable file adds no second aside copy, so the folder holds only boards.json and
  // the one set-aside file.
  EXPECT_EQ(std::distance(fs::directory_iterator(temp.path()), fs::directory_iterator()), 2);
}

// An entry stays while trashed_ms is at least now - kTrashKeepMs, so the boundary is inclusive to
// the millisecond.
TEST(BoardsFile, TrashKeptForSixtyDaysToTheMillisecond) {
  constexpr std::uint64_t now = 10'000'000'000;
  BoardsState s;
  // c1 is one millisecond past the limit and goes; c2 sits exactly on it and stays; c3 lies in the
  // future and stays.
  for (const auto& [id, at] : std::initializer_list<std::pair<const char*, std::uint64_t>>{
           {"c1", now - kTrashKeepMs - 1}, {"c2", now - kTrashKeepMs}, {"c3", now + 5}, {"c4", now}}) {
    s.trash.emplace(id, Trashed{card(id), {}, at});
  }
  drop_expired_trash(s, now);
  std::vector<std::string> kept;
  for (const auto& entry : s.trash) kept.push_back(entry.first);
  // The trash map iterates in key order, hence c2, c3, c4.
  EXPECT_THAT(kept, ::testing::ElementsAre("c2", "c3", "c4"));

  // Saving drops the expired entry and, the trash then empty, writes no "trash" member.
  testing::TempFolder temp;
  BoardsState old;
  // util::now_ms() is used because the expiry check while saving runs against the real clock, not
  // a time passed in.
  old.trash.emplace("c1", Trashed{card("c1"), {}, util::now_ms() - kTrashKeepMs - 1});
  write_boards_file(temp.path(), old);
  // Once expired entries are dropped, the file equals the empty state's text, with no "trash"
  // member.
  EXPECT_EQ(util::read_file(boards_path(temp.path())), boards_text({}));
}

// The file keeps spots whose card is missing, so the read-back equals s, but load_boards leaves
// out c1 and c3 and keeps only c2.
TEST(BoardsFile, RepliesLeaveOutSpotsOfCardsNotInThePile) {
  testing::TempFolder temp;
  BoardsState s;
  s.cards.emplace("c2", card("c2"));
  s.boards.push_back(Board{"b1", "B", {Spot{"c1", 0, 0}, Spot{"c2", 1, 0}, Spot{"c3", 2, 0}}});
  write_boards_file(temp.path(), s);
  EXPECT_EQ(read_boards_file(temp.path()), s);
  EXPECT_EQ(load_boards(temp.path()).boards[0].spots, (std::vector<Spot>{{"c2", 1, 0}}));
}

// next_id takes the largest number after the prefix among cards, trash and boards and adds one, or
// gives 1 when there is none.
TEST(NextId, CountsOnlyWellFormedNumbersOfItsPrefix) {
  BoardsState s;
  EXPECT_EQ(next_id(s, 'c'), "c1");
  EXPECT_EQ(next_id(s, 'b'), "b1");
  for (const char* id : {"c1", "c2", "c10"}) s.cards.emplace(id, card(id));
  s.trash.emplace("c11", Trashed{card("c11"), {}, 0});
  // The comparison is numeric: c10 and the trashed c11 give c12, and trashed ids also count.
  EXPECT_EQ(next_id(s, 'c'), "c12");
  s.boards = {Board{"b1", "", {}}, Board{"b3", "", {}}};
  EXPECT_EQ(next_id(s, 'b'), "b4");
  s.boards = {Board{"b", "", {}}, Board{"bx", "", {}}};
  // "b" and "bx" carry no number, so they are ignored.
  EXPECT_EQ(next_id(s, 'b'), "b1");

  // A leading plus and leading zeros are accepted; a minus, other letters, spaces, a doubled sign,
  // another prefix or 4294967296 (2^32) make the id count as nothing.
  struct Case {
    const char* id;
    const char* next;
  } cases[] = {{"c+4", "c5"},
               {"c007", "c8"},
               {"c-4", "c1"},
               {"c", "c1"},
               {"c4x", "c1"},
               {"c+", "c1"},
               {"c4294967296", "c1"},
               {"b9", "c1"},
               {"c++4", "c1"},
               {"c 4", "c1"},
               {"c4294967294", "c4294967295"}};
  // Each case is a state with a single card, so the one id alone decides the result.
  for (const Case& c : cases) {
    BoardsState one;
    one.cards.emplace(c.id, card(c.id));
    EXPECT_EQ(next_id(one, 'c'), c.next) << c.id;
  }
}

// 4294967295 is 2^32 - 1, the largest accepted number, so no id can follow it.
TEST(NextId, NoIdAfterTheLargestNumber) {
  BoardsState s;
  s.trash.emplace("c4294967295", Trashed{card("c4294967295"), {}, 0});
  EXPECT_EQ(error_of([&] { next_id(s, 'c'); }), "no new id after c4294967295");
  // The signed, zero-padded id still reads as that largest number, and the message shows it in
  // plain form.
  s.boards = {Board{"b+04294967295", "", {}}};
  EXPECT_EQ(error_of([&] { next_id(s, 'b'); }), "no new id after b4294967295");
}

}  // namespace
}  // namespace kestle::cards
