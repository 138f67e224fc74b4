// The boards record: "boards.json" read and written, ids, and the reply values.
#include <algorithm>
#include <charconv>
#include <limits>

#include "base/error.hpp"
#include "base/side_file.hpp"
#include "base/util.hpp"
#include "base/util_json.hpp"
#include "base/value_writer.hpp"
#include "notes/cards.hpp"

namespace kestle::cards {

namespace fs = std::filesystem;
namespace json = util::json;
using json::Presence;

namespace {

// ---- Reading -------------------------------------------------------------------------------

// An object of named entries; a name given twice makes it unreadable like a repeated key.
template <auto Read>
auto read_map(json::Reader& r) {
  using V = decltype(Read(r));
  // Only an object can be a map; any other value fails here, which parse_boards turns into no
  // state at all.
  if (r.peek() != json::Kind::object) r.fail_type("a map");
  std::map<std::string, V> out;
  std::string name;
  r.enter_object();
  while (r.next_member(name)) {
    V value = Read(r);
    // emplace keeps the first entry under a name and reports false on a repeat; failing then makes
    // a name given twice unreadable, rather than quietly keeping one of the two.
    if (!out.emplace(name, std::move(value)).second) r.fail(json::duplicate_field(name));
  }
  return out;
}

// The spot's shape (record_shape::Shape<Spot>) needs card, col and row, and lets cols, rows and
// sized be left out.
Spot read_spot(json::Reader& r) { return record_shape::Rec<Spot>::read(r); }

// [board id, spot], exactly two values.
std::pair<std::string, Spot> read_place(json::Reader& r) {
  namespace rd = record_shape;
  constexpr std::string_view tuple = "a tuple of size 2";
  // Each value is checked by its index, and end_tuple with 2 is where a third value makes the pair
  // unreadable, as a missing second one does.
  rd::enter_tuple(r, tuple);
  rd::tuple_value(r, 0, tuple);
  std::string board = json::read_string(r);
  rd::tuple_value(r, 1, tuple);
  Spot spot = read_spot(r);
  rd::end_tuple(r, 2);
  return {std::move(board), std::move(spot)};
}

// Only id and blocks must be given: a card without title or created_ms reads with an empty title
// and 0.
const json::Field<Card> kCardFields[] = {
    {"id", Presence::required, json::into<&Card::id, json::read_string>},
    {"title", Presence::defaulted, json::into<&Card::title, json::read_string>},
    {"blocks", Presence::required, json::into<&Card::blocks, read_blocks>},
    {"created_ms", Presence::defaulted, json::into<&Card::created_ms, json::read_u64>},
};
const json::Record<Card> kCard{"struct Card", kCardFields};

const json::Field<Board> kBoardFields[] = {
    {"id", Presence::required, json::into<&Board::id, json::read_string>},
    {"name", Presence::required, json::into<&Board::name, json::read_string>},
    {"spots", Presence::defaulted, json::into<&Board::spots, json::list<read_spot>>},
};
const json::Record<Board> kBoard{"struct Board", kBoardFields};

const json::Field<Trashed> kTrashedFields[] = {
    {"card", Presence::required, json::into<&Trashed::card, json::record<kCard>>},
    {"spots", Presence::defaulted, json::into<&Trashed::spots, json::list<read_place>>},
    {"trashed_ms", Presence::required, json::into<&Trashed::trashed_ms, json::read_u64>},
};
const json::Record<Trashed> kTrashed{"struct Trashed", kTrashedFields};

// All three members are defaulted, so "{}" reads as the empty state, as does an object holding
// only unknown keys.
const json::Field<BoardsState> kStateFields[] = {
    {"cards", Presence::defaulted, json::into<&BoardsState::cards, read_map<json::record<kCard>>>},
    {"boards", Presence::defaulted, json::into<&BoardsState::boards, json::list<json::record<kBoard>>>},
    {"trash", Presence::defaulted, json::into<&BoardsState::trash, read_map<json::record<kTrashed>>>},
};
const json::Record<BoardsState> kState{"struct BoardsState", kStateFields};

// ---- Writing: one writer per record for the file and the replies -----------------------------

template <class W>
void write_opt(W& w, std::string_view key, const std::optional<std::string>& text) {
  // An absent text leaves out the key entirely rather than writing null; reading takes a missing
  // key as none.
  if (text) w.key(key).string(*text);
}

template <class W>
void write_block(W& w, const Block& block) {
  // The kind goes first, named by the variant's index, so Block::content's alternatives must stay
  // in the order of the kind names.
  w.begin_object().key("kind").string(block_kind_name(block.content.index()));
  std::visit(
      [&](const auto& b) {
        using B = std::decay_t<decltype(b)>;
        if constexpr (std::is_same_v<B, Block::Text>) {
          w.key("text").string(b.text);
        } else if constexpr (std::is_same_v<B, Block::List>) {
          write_opt(w, "label", b.label);
          // ordered is written even when false, though reading would default it.
          w.key("ordered").boolean(b.ordered).key("items").begin_array();
          for (const Item& item : b.items) {
            w.begin_object().key("text").string(item.text);
            write_opt(w, "url", item.url);
            w.end_object();
          }
          w.end_array();
        } else if constexpr (std::is_same_v<B, Block::Image>) {
          w.key("hash").string(b.hash).key("alt").string(b.alt);
        } else {
          write_opt(w, "label", b.label);
          w.key("shots").begin_array();
          for (const Shot& shot : b.shots) {
            w.begin_object().key("hash").string(shot.hash);
            write_opt(w, "caption", shot.caption);
            w.key("alt").string(shot.alt).end_object();
          }
          w.end_array();
        }
      },
      block.content);
  w.end_object();
}

template <class W>
void write_card(W& w, const Card& card) {
  // title and created_ms are always written, though reading lets both be left out.
  w.begin_object().key("id").string(card.id).key("title").string(card.title).key("blocks").begin_array();
  for (const Block& block : card.blocks) write_block(w, block);
  w.end_array().key("created_ms").u64(card.created_ms).end_object();
}

template <class W>
void write_spot(W& w, const Spot& s) {
  // cols, rows and sized are always written, even at their defaults.
  w.begin_object().key("card").string(s.card).key("col").u64(s.col).key("row").u64(s.row);
  w.key("cols").u64(s.cols).key("rows").u64(s.rows).key("sized").boolean(s.sized).end_object();
}

template <class W>
void write_state(W& w, const BoardsState& state) {
  w.begin_object().key("cards").begin_object();
  for (const auto& [id, card] : state.cards) {
    w.key(id);
    write_card(w, card);
  }
  w.end_object().key("boards").begin_array();
  for (const Board& board : state.boards) {
    w.begin_object().key("id").string(board.id).key("name").string(board.name).key("spots").begin_array();
    for (const Spot& spot : board.spots) write_spot(w, spot);
    w.end_array().end_object();
  }
  w.end_array();
  // An empty trash leaves out the key; reading defaults it to empty, so the state reads back
  // equal.
  if (!state.trash.empty()) {
    w.key("trash").begin_object();
    for (const auto& [id, trashed] : state.trash) {
      w.key(id).begin_object().key("card");
      write_card(w, trashed.card);
      w.key("spots").begin_array();
      for (const auto& [board, spot] : trashed.spots) {
        // A place is a two-element array, board id then spot, the form read_place expects.
        w.begin_array().string(board);
        write_spot(w, spot);
        w.end_array();
      }
      w.end_array().key("trashed_ms").u64(trashed.trashed_ms).end_object();
    }
    w.end_object();
  }
  w.end_object();
}

// The number of an id of this prefix: digits only after one optional "+", at most 32 bits.
std::optional<std::uint32_t> id_number(std::string_view id, char prefix) {
  // At least one character must follow the prefix, so digits.front() below has something to look
  // at.
  if (id.size() < 2 || id.front() != prefix) return std::nullopt;
  std::string_view digits = id.substr(1);
  // Only one "+" is dropped: "c+007" gives 7, while "c++1" then fails the digit check.
  if (digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  std::uint32_t n = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  // A value past 32 bits ("c4294967296") makes from_chars report out of range; such an id counts
  // as no number, and next_id passes over it.
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return n;
}

}  // namespace

fs::path boards_path(const fs::path& project) { return project / "boards.json"; }

std::optional<BoardsState> parse_boards(std::string_view text) {
  try {
    // Any Error while reading, text after the top level included, gives none instead of being
    // thrown.
    return json::read_text(text, [](json::Reader& r) { return json::read_record(r, kState); });
  } catch (const Error&) {
    return std::nullopt;
  }
}

std::string boards_text(const BoardsState& state) {
  json::Writer w(json::Layout::pretty);
  write_state(w, state);
  return w.take();
}

BoardsState read_boards_file(const fs::path& project) {
  return util::load_side_file(boards_path(project), parse_boards);
}

void drop_expired_trash(BoardsState& state, std::uint64_t now_ms) {
  std::erase_if(state.trash, [&](const auto& entry) {
    const std::uint64_t at = entry.second.trashed_ms;
    // Comparing first keeps the subtraction from wrapping and lets a future time count as no age.
    // A card trashed exactly 60 days before now has an age equal to kTrashKeepMs and stays; one
    // millisecond older and it goes.
    return at < now_ms && now_ms - at > kTrashKeepMs;
  });
}

namespace {

void hide_absent_cards(BoardsState& state) {
  for (Board& board : state.boards) {
    // Only spots go; the cards and trash stay as they are. Callers use this for the state replies
    // show, never for what is saved.
    std::erase_if(board.spots, [&](const Spot& s) { return !state.cards.contains(s.card); });
  }
}

// Saves the state; `known` are bytes already found to read, which the file may still hold.
BoardsState save_boards(const fs::path& project, BoardsState kept, const std::optional<std::string>& known) {
  // `kept` is the function's own copy, so the caller's state still holds its expired trash; what
  // comes back is what was written.
  drop_expired_trash(kept, util::now_ms());
  // The check tells replace_side_file whether the bytes now in the file read. Bytes equal to the
  // ones read for this change need no second parse; any other bytes are parsed, and those that
  // fail are set aside.
  util::replace_side_file(boards_path(project), boards_text(kept), [&](std::string_view bytes) {
    return (known && bytes == *known) || parse_boards(bytes).has_value();
  });
  return kept;
}

}  // namespace

// With no known bytes, whatever the file now holds is always parsed before it is replaced.
void write_boards_file(const fs::path& project, const BoardsState& state) { save_boards(project, state, std::nullopt); }

BoardsState load_boards(const fs::path& project) {
  BoardsState state = read_boards_file(project);
  hide_absent_cards(state);
  return state;
}

ReadForChange read_for_change(const fs::path& project) {
  ReadForChange out;
  // When the side file yields nothing, the empty state stands and no bytes are known.
  out.readable_bytes = util::read_side_file(boards_path(project));
  if (!out.readable_bytes) return out;
  if (std::optional<BoardsState> state = parse_boards(*out.readable_bytes)) {
    out.state = std::move(*state);
  } else {
    // Bytes that do not parse are forgotten, so the save cannot take them as readable and parses
    // the file itself.
    out.readable_bytes.reset();
  }
  return out;
}

BoardsState save_change(const fs::path& project, const ReadForChange& read) {
  // The spots are hidden only after saving: the file keeps spots of cards not in the pile, and
  // only the reply leaves them out.
  BoardsState shown = save_boards(project, read.state, read.readable_bytes);
  hide_absent_cards(shown);
  return shown;
}

std::string next_id(const BoardsState& state, char prefix) {
  std::optional<std::uint32_t> largest;
  auto consider = [&](std::string_view id) {
    if (const auto n = id_number(id, prefix); n && (!largest || *n > *largest)) largest = n;
  };
  // For "b" only board ids count; any other prefix counts the keys of the pile and of the trash,
  // so a new card never takes an id still held in the trash.
  if (prefix == 'b') {
    for (const Board& board : state.boards) consider(board.id);
  } else {
    for (const auto& entry : state.cards) consider(entry.first);
    for (const auto& entry : state.trash) consider(entry.first);
  }
  const std::string p(1, prefix);
  // Example: with keys c2, c10 and cx the largest is 10 and the result is "c11"; with no key that
  // reads as a number it is "c1".
  if (!largest) return p + "1";
  // One more would not count as an id, so every later card would get the same one.
  if (*largest == std::numeric_limits<std::uint32_t>::max())
    throw Error(ErrorKind::InvalidData, "no new id after " + p + std::to_string(*largest));
  // Leading zeros and the "+" are not carried over: after "c+007" the next id is "c8".
  return p + std::to_string(*largest + 1);
}

Board* find_board(std::vector<Board>& boards, std::string_view id) {
  // The first match wins; a later board with the same id is never found.
  auto it = std::find_if(boards.begin(), boards.end(), [&](const Board& b) { return b.id == id; });
  return it == boards.end() ? nullptr : &*it;
}

const Board* find_board(const std::vector<Board>& boards, std::string_view id) {
  // The search changes nothing in the vector, so the const form can reuse the other.
  return find_board(const_cast<std::vector<Board>&>(boards), id);
}

nlohmann::json boards_to_value(const BoardsState& state) {
  // The same write_state drives the value writer, so replies have the file's members, order and
  // omissions.
  json::ValueWriter w;
  write_state(w, state);
  return w.take();
}

}  // namespace kestle::cards
