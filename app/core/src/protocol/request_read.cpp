#include "protocol/request_read.hpp"

#include "protocol/request_shapes.hpp"

namespace kestle::request::read {

SizeTriple SizeTripleKind::read(Reader& r) {
  constexpr std::string_view tuple = "a tuple of size 3";
  if (r.peek() != js::Kind::array) r.fail_type(tuple);
  r.enter_array();
  auto next = [&](std::size_t index) {
    if (!r.next_element()) r.fail(js::invalid_length(index, tuple));
  };
  SizeTriple out;
  next(0);
  out.card = js::read_string(r);
  next(1);
  out.cols = js::read_u32(r);
  next(2);
  out.rows = js::read_u32(r);
  if (r.next_element()) {
    std::size_t given = 3;
    do {
      r.skip();
      ++given;
    } while (r.next_element());
    r.fail(js::invalid_length(given, js::elements_in_sequence(3)));
  }
  return out;
}

json write_block(const cards::Block& block) {
  json out = std::visit([](const auto& kind) { return write_fields(kind); }, block.content);
  out["kind"] = std::string(cards::block_kind_name(block.content.index()));
  return out;
}

}  // namespace kestle::request::read
