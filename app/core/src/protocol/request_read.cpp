#include "protocol/request_read.hpp"

#include "protocol/request_shapes.hpp"

namespace kestle::record_shape {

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

}  // namespace kestle::record_shape
