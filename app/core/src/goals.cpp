/*
 * Reads one Goal from JSON through the shared record shape.
 */
#include "goals.hpp"

#include "request_shapes.hpp"

namespace kestle::goals {

Goal read_goal(util::json::Reader& r) {
  return util::json::read_record(r, request::read::kRecord<Goal>);
}

}  // namespace kestle::goals
