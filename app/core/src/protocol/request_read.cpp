#include "protocol/request_read.hpp"

#include "protocol/request_shapes.hpp"

namespace kestle::request::read {

void enter_tuple(Reader& r, std::string_view expected) {
  if (r.peek() != js::Kind::array) r.fail_type(expected);
  r.enter_array();
}

void tuple_value(Reader& r, std::size_t index, std::string_view expected) {
  if (!r.next_element()) r.fail(js::invalid_length(index, expected));
}

void end_tuple(Reader& r, std::size_t size) {
  if (!r.next_element()) return;
  std::size_t given = size;
  do {
    r.skip();
    ++given;
  } while (r.next_element());
  r.fail(js::invalid_length(given, js::elements_in_sequence(size)));
}

SizeTriple SizeTripleKind::read(Reader& r) {
  constexpr std::string_view tuple = "a tuple of size 3";
  enter_tuple(r, tuple);
  SizeTriple out;
  tuple_value(r, 0, tuple);
  out.card = js::read_string(r);
  tuple_value(r, 1, tuple);
  out.cols = js::read_u32(r);
  tuple_value(r, 2, tuple);
  out.rows = js::read_u32(r);
  end_tuple(r, 3);
  return out;
}

json write_block(const cards::Block& block) {
  json out = std::visit([](const auto& kind) { return write_fields(kind); }, block.content);
  out["kind"] = std::string(cards::block_kind_name(block.content.index()));
  return out;
}

}  // namespace kestle::request::read
