/*
 * Reads the author's word lists from a JSON request, each list decoded as one record.
 */
#include "writing/habits.hpp"

#include "protocol/request_shapes.hpp"

namespace kestle::habits {

std::vector<List> read_lists(util::json::Reader& r) {
  return request::read::ListOf<request::read::Rec<List>>::read(r);
}

}  // namespace kestle::habits
