// The project's search index: priming it when a project opens, and searching it.
#include <filesystem>

#include "api/api.hpp"
#include "api/api_cases.hpp"
#include "base/util_json.hpp"
#include "search/index.hpp"

namespace kestle::api::cases {

using nlohmann::json;

// A failing index is `primed` false, never an error: the index is only a cache.
json run(request::Index&& r) {
  const store::Store store = open_project(r.project);
  json out = json::object();
  util::json_put_bool(out, "primed", index::prime(store.root));
  return out;
}

json run(request::Search&& r) {
  const store::Store store = open_project(r.project);
  return index::hit_to_json(index::search(store.root, r.query, r.limit));
}

}  // namespace kestle::api::cases
