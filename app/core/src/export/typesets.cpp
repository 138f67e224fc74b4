#include "export/typesets.hpp"

#include "protocol/request_shapes.hpp"

namespace kestle::typesets {

Typeset read_typeset(util::json::Reader& r) {
  return util::json::read_record(r, request::read::kRecord<Typeset>);
}

}  // namespace kestle::typesets
