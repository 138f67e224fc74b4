#include "notes/cards.hpp"

#include <algorithm>
#include <array>

namespace kestle::cards {

namespace {

namespace js = util::json;
namespace rd = record_shape;

constexpr std::array<std::string_view, 4> kKindNames = {"text", "list", "image", "gallery"};
constexpr std::array<std::string_view, 4> kDirectionNames = {"left", "right", "up", "down"};

// The kind as a name or as its index; a negative or fractional number is no index.
std::size_t read_kind(js::Reader& r) {
  switch (r.peek()) {
    case js::Kind::string: {
      const std::string name = r.scalar().text;
      auto it = std::find(kKindNames.begin(), kKindNames.end(), name);
      if (it == kKindNames.end()) r.fail(js::unknown_variant(name, kKindNames));
      return static_cast<std::size_t>(it - kKindNames.begin());
    }
    case js::Kind::number: {
      const js::Scalar v = r.scalar();
      if (v.type != js::Scalar::Type::unsigned_integer)
        r.fail(js::invalid_type(js::found_text(v), "variant identifier"));
      if (v.u >= kKindNames.size()) r.fail(js::invalid_value(js::found_text(v), "variant index 0 <= i < 4"));
      return static_cast<std::size_t>(v.u);
    }
    default:
      r.fail_type("variant identifier");
  }
}

// The kind's fields: from an object's members (its "kind" names no field and is
// skipped), or from the elements after the kind.
template <class K>
Block kind_fields(js::Reader& r, bool rest) {
  K out{};
  if (rest) {
    js::read_record_rest(r, rd::kRecord<K>, out);
  } else {
    js::read_record(r, rd::kRecord<K>, out);
  }
  return Block{std::move(out)};
}

Block fields_of(std::size_t kind, js::Reader& r, bool rest) {
  switch (kind) {
    case 0:
      return kind_fields<Block::Text>(r, rest);
    case 1:
      return kind_fields<Block::List>(r, rest);
    case 2:
      return kind_fields<Block::Image>(r, rest);
    default:
      return kind_fields<Block::Gallery>(r, rest);
  }
}

}  // namespace

std::string_view block_kind_name(std::size_t kind) { return kKindNames.at(kind); }

std::string_view direction_name(Direction dir) { return kDirectionNames.at(static_cast<std::size_t>(dir)); }

Block read_block(js::Reader& r) {
  switch (r.peek()) {
    case js::Kind::array: {
      r.enter_array();
      if (!r.next_element()) r.fail(js::missing_field("kind"));
      const std::size_t kind = read_kind(r);
      return fields_of(kind, r, true);
    }
    case js::Kind::object: {
      // "kind" may stand anywhere among the members and is judged before any of them,
      // so the block is taken whole first. Its faults are reported through `r`.
      const nlohmann::json block = r.raw();
      auto it = block.find("kind");
      if (it == block.end()) r.fail(js::missing_field("kind"));
      try {
        js::ValueReader kind_reader(*it);
        const std::size_t kind = read_kind(kind_reader);
        js::ValueReader fields(block);
        return fields_of(kind, fields, false);
      } catch (const Error& e) {
        r.fail(e.text());
      }
    }
    default:
      r.fail_type("internally tagged enum Block");
  }
}

std::vector<Block> read_blocks(js::Reader& r) { return js::read_list(r, read_block); }

Direction read_direction(js::Reader& r) { return static_cast<Direction>(js::read_enum(r, kDirectionNames)); }

}  // namespace kestle::cards
