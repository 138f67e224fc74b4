// The projects themselves: listing, creating, renaming, archiving, naming the author,
// deleting, and checking what a path holds before the page opens it.
#include <filesystem>
#include <utility>

#include "api/api_cases.hpp"
#include "base/util_json.hpp"
#include "model/projects.hpp"
#include "protocol/reply.hpp"

namespace kestle::api::cases {

using nlohmann::json;

json run(request::Projects&&) {
  const std::vector<projects::ProjectSummary> list = projects::list();
  return reply::encode_project_summaries(list);
}

json run(request::NewProject&& r) { return reply::encode_project_summary(projects::create(r.name)); }

json run(request::RenameProject&& r) { return reply::encode_project_summary(projects::rename(r.project, r.name)); }

json run(request::SetProjectArchived&& r) {
  return reply::encode_project_summary(projects::set_archived(r.project, r.archived));
}

json run(request::SetProjectAuthor&& r) {
  return reply::encode_project_summary(projects::set_author(r.project, r.author));
}

json run(request::DeleteProject&& r) {
  projects::delete_project(r.project);
  json out = json::object();
  util::json_put_str(out, "deleted", r.project);
  return out;
}

json run(request::CheckProject&& r) { return reply::encode_project_check(projects::check(r.path)); }

}  // namespace kestle::api::cases
