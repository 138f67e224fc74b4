/*
 * Checks fixed-size arrays for record tables: each value must be present, and extra values are
 * counted before failing.
 */
#include "base/record_shape.hpp"

namespace kestle::record_shape {

void enter_tuple(Reader& r, std::string_view expected) {
  if (r.peek() != js::Kind::array) r.fail_type(expected);
  r.enter_array();
}

void tuple_value(Reader& r, std::size_t index, std::string_view expected) {
  if (!r.next_element()) r.fail(js::invalid_length(index, expected));
}

void end_tuple(Reader& r, std::size_t size) {
  if (!r.next_element()) return;
  // For size 2 and four values: given becomes 4.
  std::size_t given = size;
  do {
    r.skip();
    ++given;
  } while (r.next_element());
  r.fail(js::invalid_length(given, js::elements_in_sequence(size)));
}

}  // namespace kestle::record_shape
