// The project's sources: importing pasted bibliographies and removing a source. The request's
// `project` is the project folder as it stands, unchecked: a folder without sources reads as none.
#include <filesystem>

#include "api/api_cases.hpp"
#include "base/util_json.hpp"
#include "sources/import.hpp"
#include "sources/sources.hpp"

namespace kestle::api::cases {

using nlohmann::json;

json run(request::ImportSources&& r) {
  return sources::import_result_to_json(sources::import_sources(std::filesystem::path(r.project), r.text));
}

json run(request::RemoveSource&& r) {
  json out = json::object();
  util::json_put_bool(out, "removed", sources::remove_source(std::filesystem::path(r.project), r.key));
  return out;
}

}  // namespace kestle::api::cases
