// The working copy: the page's unsaved tabs kept between saved states so nothing typed is lost.
#include <cstdint>
#include <utility>

#include "api/api_cases.hpp"
#include "base/util_json.hpp"
#include "model/working.hpp"
#include "protocol/reply.hpp"

namespace kestle::api::cases {

using nlohmann::json;

// The project's store is not opened: the copy belongs beside it, not in it.
json run(request::SaveWorking&& r) {
  const std::uint64_t saved_ms = r.copy.saved_ms;
  working::save(r.project, std::move(r.copy));
  json out = json::object();
  util::json_put_u64(out, "saved_ms", saved_ms);
  return out;
}

json run(request::Working&& r) { return reply::encode_working_copy(working::load(r.project)); }

json run(request::ClearWorking&& r) {
  json out = json::object();
  util::json_put_bool(out, "cleared", working::clear(r.project, r.upto_ms));
  return out;
}

}  // namespace kestle::api::cases
