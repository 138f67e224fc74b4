#include "export/running.hpp"

#include "protocol/request_shapes.hpp"

namespace kestle::running {

Running read_running(util::json::Reader& r) {
  return util::json::read_record(r, request::read::kRecord<Running>);
}

}  // namespace kestle::running
