#include "writing/goals.hpp"

#include "protocol/request_shapes.hpp"
#include "base/util_json.hpp"

namespace kestle::goals {

Goal read_goal(util::json::Reader& r) {
  return util::json::read_record(r, request::read::kRecord<Goal>);
}

nlohmann::json goal_to_value(const Goal& goal) {
  nlohmann::json out = nlohmann::json::object();
  util::json_put_str(out, "tab", goal.tab);
  util::json_put_u64(out, "target", goal.target);
  util::json_put_u64(out, "from_ms", goal.from_ms);
  util::json_put_u64(out, "to_ms", goal.to_ms);
  return out;
}

}  // namespace kestle::goals
