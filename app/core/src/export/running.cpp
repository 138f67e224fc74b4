#include "export/running.hpp"

#include "protocol/request_shapes.hpp"

namespace kestle::running {

Running read_running(util::json::Reader& r) {
  return util::json::read_record(r, request::read::kRecord<Running>);
}

Running default_page_number() {
  Running out;
  out.footer.center = "{page}";
  return out;
}

Running default_manuscript_header() {
  Running out;
  out.header.right = "{surname} / {title} / {page}";
  out.omit_on_first = true;
  return out;
}

}  // namespace kestle::running
