// The project's sources: the list with one-line references, importing pasted bibliographies,
// removing a source, and the table of citation styles. The request's `project` is the project
// folder as it stands, unchecked: a folder without sources reads as none.
#include <filesystem>

#include "api/api_cases.hpp"
#include "base/util_json.hpp"
#include "sources/citations.hpp"
#include "sources/import.hpp"
#include "sources/sources.hpp"

namespace kestle::api::cases {

using nlohmann::json;

json run(request::Sources&& r) {
  return sources::summaries_to_json(sources::list(sources::load(std::filesystem::path(r.project))));
}

json run(request::CitationStyles&&) { return sources::citation_styles_reply(); }

json run(request::ImportSources&& r) {
  return sources::import_result_to_json(sources::import_sources(std::filesystem::path(r.project), r.text));
}

json run(request::RemoveSource&& r) {
  json out = json::object();
  util::json_put_bool(out, "removed", sources::remove_source(std::filesystem::path(r.project), r.key));
  return out;
}

}  // namespace kestle::api::cases
