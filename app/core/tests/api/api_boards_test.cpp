// Boards and cards through the request road: layout, pushes, ids, trash and restore, refusals.
#include <filesystem>
#include <string>
#include <vector>

#include "api_scenario.hpp"
#include "base/util.hpp"
#include "notes/cards.hpp"

namespace kestle::testing {
namespace {

namespace fs = std::filesystem;
using cards::Spot;
using nlohmann::json;

// Each test works on a project "book" under the temp directory and sets up states by writing
// boards.json directly.
class BoardsRoad : public Scenario {
 protected:
  std::string project() const { return (temp() / "book").string(); }
  fs::path file() const { return fs::path(project()) / "boards.json"; }

  // cmd and project are set after the given fields, so they replace any values the fields already
  // held.
  json on(std::string cmd, json fields = json::object()) const {
    fields["cmd"] = std::move(cmd);
    fields["project"] = project();
    return fields;
  }

  // Board "b1" holding exactly these spots, each card in the pile.
  void lay_out(const std::vector<Spot>& spots) {
    // Each spot's card also goes into the pile as a bare Card, so the board never names a card the
    // file lacks.
    cards::BoardsState s;
    for (const Spot& spot : spots) s.cards.emplace(spot.card, cards::Card{spot.card, "", {}, 0});
    s.boards.push_back(cards::Board{"b1", "Plot", spots});
    fs::create_directories(project());
    // The file is replaced whole, so a case never sees cards or moves left by the one before it.
    util::write_file(file(), cards::boards_text(s));
  }

  // The spots of a board in a reply, as "A 0,0 B 1,0 2x1!" (size when not 1x1, "!" when sized).
  static std::string where(const json& sheet, std::size_t board = 0) {
    // The sheet can be the reply itself or its "sheet" member; spots are listed in the order the
    // reply holds them.
    std::string out;
    for (const json& s : sheet["boards"][board]["spots"]) {
      if (!out.empty()) out += " ";
      out += s["card"].get<std::string>() + " " + std::to_string(s["col"].get<std::uint64_t>()) + "," +
             std::to_string(s["row"].get<std::uint64_t>());
      if (s["cols"] != 1 || s["rows"] != 1)
        out +=
            " " + std::to_string(s["cols"].get<std::uint64_t>()) + "x" + std::to_string(s["rows"].get<std::uint64_t>());
      if (s["sized"] == true) out += "!";
    }
    return out;
  }
};

TEST_F(BoardsRoad, MovesAndSwapsPushTheCardsInTheirWay) {
  // The largest 32-bit value, for cases that place cards at the far edge of the grid.
  constexpr std::uint32_t kFar = 4294967295;
  struct Case {
    const char* what;
    std::vector<Spot> before;
    // The request has no board; the loop adds "b1".
    json req;  // "movecard" or "swapcards" on b1
    std::string after;
    // pushed lists the cards moved out of the way in order; direction is null when nothing was
    // pushed.
    json pushed, direction;
  } cases[] = {
      {"pushed right",
       {{"A", 0, 0}, {"B", 1, 0}},
       {{"cmd", "movecard"}, {"card", "A"}, {"col", 1}, {"row", 0}, {"dir", "right"}},
       "A 1,0 B 2,0",
       {"B"},
       "right"},
      {"off the right edge: down",
       {{"A", 0, 0}, {"B", 3, 0}},
       {{"cmd", "movecard"}, {"card", "A"}, {"col", 3}, {"row", 0}, {"dir", "right"}},
       "A 3,0 B 3,1",
       {"B"},
       "down"},
      {"to an empty place",
       {{"A", 0, 0}, {"B", 3, 0}},
       {{"cmd", "movecard"}, {"card", "A"}, {"col", 2}, {"row", 5}},
       "A 2,5 B 3,0",
       json::array(),
       nullptr},
      {"a chain, the last moved pushing next",
       {{"A", 0, 0}, {"B", 1, 0}, {"C", 1, 1}},
       {{"cmd", "movecard"}, {"card", "A"}, {"col", 1}, {"row", 0}, {"dir", "down"}},
       "A 1,0 B 1,1 C 1,2",
       {"B", "C"},
       "down"},
      {"left from column 0: down",
       {{"A", 1, 0}, {"B", 0, 0}},
       {{"cmd", "movecard"}, {"card", "A"}, {"col", 0}, {"row", 0}, {"dir", "left"}},
       "A 0,0 B 0,1",
       {"B"},
       "down"},
      {"up from row 0: down",
       {{"A", 0, 1}, {"B", 0, 0}},
       {{"cmd", "movecard"}, {"card", "A"}, {"col", 0}, {"row", 0}, {"dir", "up"}},
       "A 0,0 B 0,1",
       {"B"},
       "down"},
      {"up, then its own steps",
       {{"A", 0, 3}, {"B", 0, 1, 1, 2}},
       {{"cmd", "movecard"}, {"card", "A"}, {"col", 0}, {"row", 2}, {"dir", "up"}},
       "A 0,2 B 0,0 1x2",
       {"B"},
       "up"},
      {"beyond the grid, unchecked",
       {{"A", 0, 0}},
       {{"cmd", "movecard"}, {"card", "A"}, {"col", 9}, {"row", 0}},
       "A 9,0",
       json::array(),
       nullptr},
      {"a card wider than the grid only goes down",
       {{"A", 0, 0}, {"B", 0, 1, 6, 1}},
       {{"cmd", "movecard"}, {"card", "A"}, {"col", 2}, {"row", 1}, {"dir", "left"}},
       "A 2,1 B 0,2 6x1",
       {"B"},
       "down"},
      {"width 0 counts as 1",
       {{"A", 0, 0}, {"B", 0, 1}},
       {{"cmd", "movecard"}, {"card", "A"}, {"col", 0}, {"row", 1}, {"dir", "right"}, {"width", 0}},
       "A 0,1 B 0,2",
       {"B"},
       "down"},
      {"far out on the grid a card still covers its cell",
       {{"A", 0, 0}, {"B", kFar, 0}},
       {{"cmd", "movecard"}, {"card", "A"}, {"col", kFar}, {"row", 0}, {"dir", "right"}},
       "A 4294967295,0 B 4294967295,1",
       {"B"},
       "down"},
      {"no row past the last: the spot stays",
       {{"A", 0, 0}, {"B", 0, kFar}},
       {{"cmd", "movecard"}, {"card", "A"}, {"col", 0}, {"row", kFar}},
       "A 0,4294967295 B 0,4294967295",
       json::array(),
       nullptr},
      {"a 2x2 and a 1x1 swap places",
       {{"L", 0, 0, 2, 2}, {"s", 2, 0}},
       {{"cmd", "swapcards"}, {"a", "L"}, {"b", "s"}},
       "L 2,0 2x2 s 0,0",
       json::array(),
       nullptr},
      {"a swap pushes down from the first card",
       {{"A", 0, 0}, {"B", 3, 3}, {"C", 3, 4}},
       {{"cmd", "swapcards"}, {"a", "A"}, {"b", "B"}},
       "A 3,3 B 0,0 C 3,4",
       json::array(),
       nullptr},
      {"swapping a sized card with a small one pushes down",
       {{"A", 0, 0, 1, 2, true}, {"B", 2, 0}, {"C", 2, 1}},
       {{"cmd", "swapcards"}, {"a", "A"}, {"b", "B"}},
       "A 2,0 1x2! B 0,0 C 2,2",
       {"C"},
       "down"},
  };
  // Every case lays out its own board first, so the cases do not depend on their order.
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    lay_out(c.before);
    c.req["board"] = "b1";
    // The command name is read back from the request, so one loop serves both movecard and
    // swapcards.
    const json reply = ok(on(c.req["cmd"], c.req));
    // keys_of gives the sorted keys, each followed by a space; the reply holds exactly these two.
    EXPECT_EQ(keys_of(reply), "moved sheet ");
    EXPECT_EQ(where(reply["sheet"]), c.after);
    EXPECT_EQ(reply["moved"], json({{"direction", c.direction}, {"pushed", c.pushed}}));
    // Reading the boards again checks that the move was saved as well as reported.
    EXPECT_EQ(where(ok(on("boards"))), c.after) << "saved";
  }
}

// Five hundred cards stacked on one cell, so each push lands on the next one, testing that the
// chain ends.
TEST_F(BoardsRoad, AHugePileEndsWithinItsBudgetsAndIsSaved) {
  std::vector<Spot> pile;
  // All 500 share cell 0,0, so moving x there pushes every one of them down.
  for (int i = 0; i < 500; ++i) pile.push_back({"c" + std::to_string(i + 1), 0, 0});
  pile.push_back({"x", 3, 9});
  lay_out(pile);
  const json reply = ok(on("movecard", {{"board", "b1"}, {"card", "x"}, {"col", 0}, {"row", 0}}));
  EXPECT_EQ(reply["moved"]["pushed"].size(), 500u);
  EXPECT_EQ(reply["moved"]["direction"], "down");
  // x keeps its place as the 501st spot, after the cards it pushed, and stays 1x1 and unsized.
  EXPECT_EQ(reply["sheet"]["boards"][0]["spots"][500], json::parse(R"({"card": "x", "col": 0, "row": 0,
                                                                    "cols": 1, "rows": 1, "sized": false})"));
  // The saved sheet is the same as the one in the reply.
  EXPECT_EQ(ok(on("boards")), reply["sheet"]);
}

TEST_F(BoardsRoad, FirstFreeCellsForNewAndPlacedCards) {
  struct Case {
    const char* what;
    std::vector<Spot> before;
    // Sent as the request's width; 0 and the largest 32-bit value are edge cases.
    std::uint64_t width;
    std::string after;  // the new card is "c9"
  } cases[] = {
      {"an empty board", {}, 4, "c9 0,0"},
      {"beside a card", {{"A", 0, 0}}, 4, "A 0,0 c9 1,0"},
      {"width 1", {{"A", 0, 0}}, 1, "A 0,0 c9 0,1"},
      {"width 0 counts as 1", {{"A", 0, 0}}, 0, "A 0,0 c9 0,1"},
      {"a wide card's row is full", {{"A", 0, 0, 4, 2}}, 4, "A 0,0 4x2 c9 0,1"},  // covered, yet the last row
      {"the gap in the first row", {{"A", 0, 0}, {"B", 2, 0, 2, 1}, {"C", 0, 1}}, 4, "A 0,0 B 2,0 2x1 C 0,1 c9 1,0"},
      {"a huge width answers at once", {{"A", 0, 0}, {"B", 1, 0}}, 4294967295, "A 0,0 B 1,0 c9 2,0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A copy is kept so the same layout can be laid out again for placecard.
    std::vector<Spot> spots = c.before;
    lay_out(spots);
    // c8 goes into the pile unplaced, so newcard gets c9 and c8 is left for placecard.
    cards::BoardsState s = *cards::parse_boards(util::read_file(file()));
    s.cards.emplace("c8", cards::Card{"c8", "", {}, 0});
    util::write_file(file(), cards::boards_text(s));
    const json made = ok(on("newcard", {{"board", "b1"}, {"blocks", json::array()}, {"width", c.width}}));
    EXPECT_EQ(made["card"], "c9");
    EXPECT_EQ(where(made["sheet"]), c.after);
    // Placing another card on the same layout finds the same cell.
    lay_out(spots);
    // s is the original layout with c8 in the pile and no c9, so placing c8 meets the same free
    // cells c9 met.
    util::write_file(file(), cards::boards_text(s));
    const json placed = ok(on("placecard", {{"board", "b1"}, {"card", "c8"}, {"width", c.width}}));
    std::string expected = c.after;
    // Only the new card's name differs; c9 appears once, at the end.
    expected.replace(expected.rfind("c9"), 2, "c8");
    // placecard replies with the sheet itself, not under "sheet".
    EXPECT_EQ(where(placed), expected);
  }
}

TEST_F(BoardsRoad, BoardsAndCardsAreMadeEditedAndPlaced) {
  // No file yet: an empty sheet, not a refusal.
  EXPECT_EQ(ok(on("boards")), json::parse(R"({"cards": {}, "boards": []})"));
  // A name made only of whitespace (non-breaking space, tab) becomes "Board".
  EXPECT_EQ(ok(on("newboard", {{"name", " \u00a0\t"}}))["boards"][0]["name"], "Board");
  // Unicode whitespace such as an em space and a newline is trimmed; ids count up, so this board
  // is b2.
  const json two = ok(on("newboard", {{"name", "\u2003 Plot \n"}}));
  EXPECT_EQ(two["boards"][1], json::parse(R"({"id": "b2", "name": "Plot", "spots": []})"));

  const json blocks = json::parse(R"([{"kind": "text", "text": "x"}, {"kind": "image", "hash": "ab"}])");
  const json first = ok(on("newcard", {{"board", "b2"}, {"title", "  Opening  "}, {"blocks", blocks}}));
  EXPECT_EQ(first["card"], "c1");
  const json& c1 = first["sheet"]["cards"]["c1"];
  EXPECT_EQ(c1["title"], "Opening");
  // An image block without alt comes back with an empty alt.
  EXPECT_EQ(c1["blocks"][1], json::parse(R"({"kind": "image", "hash": "ab", "alt": ""})"));
  // created_ms is a real clock time in milliseconds, later than 1.6e12.
  EXPECT_GT(c1["created_ms"].get<std::uint64_t>(), 1'600'000'000'000u);
  EXPECT_EQ(where(ok(on("newcard", {{"board", "b2"}, {"blocks", json::array()}}))["sheet"], 1), "c1 0,0 c2 1,0");
  // A card asked for on a board that does not exist is still made in the pile, and no board
  // changes.
  const json loose = ok(on("newcard", {{"board", "b7"}, {"blocks", json::array()}}));
  EXPECT_EQ(loose["card"], "c3");
  EXPECT_TRUE(loose["sheet"]["cards"].contains("c3"));
  EXPECT_EQ(where(loose["sheet"], 1), "c1 0,0 c2 1,0");

  // editcard without a title clears it, while created_ms stays.
  const json edited = ok(on("editcard", {{"card", "c1"}, {"blocks", json::array()}}));
  EXPECT_EQ(edited["cards"]["c1"]["title"], "");
  EXPECT_EQ(edited["cards"]["c1"]["blocks"], json::array());
  EXPECT_EQ(edited["cards"]["c1"]["created_ms"], c1["created_ms"]);

  EXPECT_EQ(where(ok(on("placecard", {{"board", "b1"}, {"card", "c3"}}))), "c3 0,0");
  // Placing a card that is already on the board leaves it where it is.
  EXPECT_EQ(where(ok(on("placecard", {{"board", "b1"}, {"card", "c3"}}))), "c3 0,0") << "already there";
  EXPECT_EQ(where(ok(on("placecard", {{"board", "b1"}, {"card", "c2"}}))), "c3 0,0 c2 1,0");
  const json off = ok(on("unplacecard", {{"board", "b1"}, {"card", "c3"}}));
  EXPECT_EQ(where(off), "c2 1,0");
  EXPECT_TRUE(off["cards"].contains("c3")) << "still in the pile";
  // Unplacing from a board that does not exist changes nothing and is not refused.
  EXPECT_EQ(ok(on("unplacecard", {{"board", "b9"}, {"card", "c2"}})), off);
}

TEST_F(BoardsRoad, ResizingFittingAndPuttingALayoutBack) {
  lay_out({{"A", 0, 0}, {"B", 1, 0, 2, 2, true}, {"C", 3, 0}});
  // Adds the board id to a step's fields.
  auto with = [](json fields) {
    fields["board"] = "b1";
    return fields;
  };
  struct Step {
    const char* what;
    json req;
    std::string after;
  } steps[] = {
      {"an automatic resize keeps the author's size", on("resizecard", with({{"card", "B"}, {"cols", 1}, {"rows", 1}})),
       "A 0,0 B 1,0 2x2! C 3,0"},
      {"an automatic resize of an unsized card", on("resizecard", with({{"card", "A"}, {"cols", 1}, {"rows", 3}})),
       "A 0,0 1x3 B 1,0 2x2! C 3,0"},
      {"the author's resize marks it, 0 counting as 1",
       on("resizecard", with({{"card", "C"}, {"cols", 0}, {"rows", 2}, {"by_author", true}})),
       "A 0,0 1x3 B 1,0 2x2! C 3,0 1x2!"},
      {"a card not on the board", on("resizecard", with({{"card", "Z"}, {"cols", 2}, {"rows", 2}})),
       "A 0,0 1x3 B 1,0 2x2! C 3,0 1x2!"},
      {"fitting skips sized spots and absent cards, the later triple wins",
       on("fitcards", with({{"sizes", json::array({{"A", 2, 5}, {"B", 1, 1}, {"Z", 3, 3}, {"A", 0, 4}})}})),
       "A 0,0 1x4 B 1,0 2x2! C 3,0 1x2!"},
      {"a layout put back keeps only cards on the board now",
       on("restoreboard",
          with({{"spots", json::array({{{"card", "C"}, {"col", 0}, {"row", 0}},
                                       {{"card", "Z"}, {"col", 1}, {"row", 0}},
                                       {{"card", "A"}, {"col", 2}, {"row", 1}, {"cols", 2}, {"sized", true}}})}})),
       "C 0,0 A 2,1 2x1!"},
      {"an empty layout takes every card off", on("restoreboard", with({{"spots", json::array()}})), ""},
  };
  // The steps run in order on one file, each starting from the layout the last one left.
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    EXPECT_EQ(where(ok(s.req)), s.after);
  }
}

TEST_F(BoardsRoad, DeletedCardsWaitInTheTrashAndComeBack) {
  lay_out({{"c1", 0, 0}, {"c2", 1, 0}, {"c3", 2, 0, 2, 1, true}});
  ok(on("newboard", {{"name", "Second"}}));
  ok(on("placecard", {{"board", "b2"}, {"card", "c3"}}));
  // c3 now sits at 1,1 on b2 and at 2,0 (2x1, sized) on b1.
  ok(on("movecard", {{"board", "b2"}, {"card", "c3"}, {"col", 1}, {"row", 1}}));

  const json gone = ok(on("deletecard", {{"card", "c3"}}));
  EXPECT_FALSE(gone["cards"].contains("c3"));
  EXPECT_EQ(where(gone, 0), "c1 0,0 c2 1,0");
  EXPECT_EQ(where(gone, 1), "");
  const json& trashed = gone["trash"]["c3"];
  // For each board the card was on, the trash keeps the board id and the full spot.
  EXPECT_EQ(trashed["spots"],
            json::parse(R"([["b1", {"card": "c3", "col": 2, "row": 0, "cols": 2, "rows": 1, "sized": true}],
                                              ["b2", {"card": "c3", "col": 1, "row": 1, "cols": 1, "rows": 1, "sized": false}]])"));
  // A card already in the trash is not in the pile, so deleting it again returns the same sheet.
  EXPECT_EQ(ok(on("deletecard", {{"card", "c3"}})), gone) << "not in the pile: nothing changes";

  // Ids are not reused: c3 is in the trash, so the next card is c4.
  EXPECT_EQ(ok(on("newcard", {{"board", "b2"}, {"blocks", json::array()}}))["card"], "c4");
  // c4 took b2's first free cell, which is not c3's old place there; on b1 c3's cells are free.
  json back = ok(on("restorecard", {{"card", "c3"}}));
  // The trash member is left out once the trash is empty.
  EXPECT_FALSE(back.contains("trash"));
  EXPECT_EQ(where(back, 0), "c1 0,0 c2 1,0 c3 2,0 2x1!");
  EXPECT_EQ(where(back, 1), "c4 0,0 c3 1,1");

  // Its old place taken, a card comes back 1x1 at the first free cell.
  ok(on("deletecard", {{"card", "c3"}}));
  // c2 moved to 3,0 overlaps c3's old 2x1 spot at 2,0, so c3 cannot go back there.
  ok(on("movecard", {{"board", "b1"}, {"card", "c2"}, {"col", 3}, {"row", 0}}));
  back = ok(on("restorecard", {{"card", "c3"}, {"width", 4294967295}}));
  // c3 returns 1x1 and unsized at the first free cell, 1,0; the huge width does not move it
  // further along.
  EXPECT_EQ(where(back, 0), "c1 0,0 c2 3,0 c3 1,0");
  // c3's id still counts as used, so the next card is c5.
  EXPECT_EQ(ok(on("newcard", {{"board", "b9"}, {"blocks", json::array()}}))["card"], "c5");

  // Trash older than sixty days goes with the next saved change of any kind.
  cards::BoardsState s = *cards::parse_boards(util::read_file(file()));
  // c9 was trashed one second past the keep period, c8 one second ago; only c9 should be dropped.
  s.trash.emplace("c9", cards::Trashed{cards::Card{"c9", "", {}, 0}, {}, util::now_ms() - cards::kTrashKeepMs - 1000});
  s.trash.emplace("c8", cards::Trashed{cards::Card{"c8", "", {}, 0}, {}, util::now_ms() - 1000});
  util::write_file(file(), cards::boards_text(s));
  // Even an unplace from a board that does not exist is a saved change that clears expired trash.
  const json after = ok(on("unplacecard", {{"board", "b404"}, {"card", "c1"}}));
  EXPECT_EQ(keys_of(after["trash"]), "c8 ");
  EXPECT_EQ(fails(on("restorecard", {{"card", "c9"}})), "c9 is not in the trash");
}

TEST_F(BoardsRoad, RefusalsWriteNothing) {
  lay_out({{"c1", 0, 0}, {"c2", 1, 0}});
  cards::BoardsState s = *cards::parse_boards(util::read_file(file()));
  s.boards.push_back(cards::Board{"b2", "Empty", {}});
  // c1 is both on the board and in the trash, and c7 both in the pile and in the trash, to hit the
  // refusals that check each state.
  s.trash.emplace("c1", cards::Trashed{cards::Card{"c1", "", {}, 0}, {}, util::now_ms()});  // edited by hand
  s.trash.emplace("c7", cards::Trashed{cards::Card{"c7", "", {}, 0}, {}, util::now_ms()});
  s.cards.emplace("c7", cards::Card{"c7", "", {}, 0});
  util::write_file(file(), cards::boards_text(s));
  // Snapshot of the bytes; after the refusals the file must match it exactly.
  const std::string before = util::read_file(file());

  const json none = json::array();
  expect_refusals({
      {on("movecard", {{"board", "b9"}, {"card", "c1"}, {"col", 0}, {"row", 0}}), "no board b9"},
      {on("movecard", {{"board", "b2"}, {"card", "c1"}, {"col", 0}, {"row", 0}}), "c1 is not on b2"},
      {on("swapcards", {{"board", "b9"}, {"a", "c1"}, {"b", "c2"}}), "no board b9"},
      {on("swapcards", {{"board", "b1"}, {"a", "c1"}, {"b", "c7"}}), "both cards must be on the board"},
      {on("swapcards", {{"board", "b2"}, {"a", "c1"}, {"b", "c1"}}), "both cards must be on the board"},
      {on("resizecard", {{"board", "b9"}, {"card", "c1"}, {"cols", 1}, {"rows", 1}}), "no board b9"},
      {on("fitcards", {{"board", "b9"}, {"sizes", none}}), "no board b9"},
      {on("restoreboard", {{"board", "b9"}, {"spots", none}}), "no board b9"},
      {on("editcard", {{"card", "c9"}, {"blocks", none}}), "no card c9"},
      {on("placecard", {{"board", "b9"}, {"card", "c9"}}), "no card c9"},
      {on("placecard", {{"board", "b9"}, {"card", "c1"}}), "no board b9"},
      {on("restorecard", {{"card", "c2"}}), "c2 is not in the trash"},
      {on("restorecard", {{"card", "c7"}}), "c7 is already in the pile"},
      {on("deletecard", {{"card", "c1"}}), "c1 is already in the trash"},
  });
  EXPECT_EQ(util::read_file(file()), before);

  // A card numbered at the largest 32-bit value leaves no next id, so newcard is refused.
  s.cards.emplace("c4294967295", cards::Card{"c4294967295", "", {}, 0});
  util::write_file(file(), cards::boards_text(s));
  EXPECT_EQ(fails(on("newcard", {{"board", "b1"}, {"blocks", none}})), "no new id after c4294967295");
}

TEST_F(BoardsRoad, AnUnreadableFileShowsEmptyAndIsSetAsideOnTheNextChange) {
  fs::create_directories(project());
  // The spot lacks "row", so the file cannot be read as boards.
  const std::string damaged =
      R"({"cards": {}, "boards": [{"id": "b1", "name": "Plot", "spots": [{"card": "c1", "col": 0}]}]})";
  util::write_file(file(), damaged);
  // An unreadable file reads as an empty sheet.
  EXPECT_EQ(ok(on("boards")), json::parse(R"({"cards": {}, "boards": []})"));
  // Ids start again at b1, since the damaged file's boards are not seen.
  EXPECT_EQ(ok(on("newboard", {{"name", "New"}}))["boards"][0]["id"], "b1");
  std::vector<fs::path> aside;
  for (const auto& e : fs::directory_iterator(project())) {
    if (e.path().filename().string().starts_with("boards.json.unreadable-")) aside.push_back(e.path());
  }
  ASSERT_EQ(aside.size(), 1u);
  // The next change moved the damaged file aside, with its content kept byte for byte.
  EXPECT_EQ(util::read_file(aside[0]), damaged);
}

}  // namespace
}  // namespace kestle::testing
