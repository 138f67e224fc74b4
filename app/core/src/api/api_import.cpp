// Surveying DOCX drafts, importing them as drafts or tabs, reordering imported drafts, and the
// sample project.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "api/api.hpp"
#include "api/api_cases.hpp"
#include "base/error.hpp"
#include "base/util.hpp"
#include "base/util_json.hpp"
#include "docx/fixture.hpp"
#include "docx/import.hpp"
#include "docx/survey.hpp"
#include "protocol/reply.hpp"

namespace kestle::api {

namespace fs = std::filesystem;
using nlohmann::json;

// Byte-wise order, so upper-case ASCII names sort before lower-case ones.
void sort_strings(std::vector<std::string>& list) { std::stable_sort(list.begin(), list.end()); }

namespace cases {

namespace {

// The folder of the first path as sent; empty when there is none.
std::string parent_text(const std::vector<std::string>& paths) {
  if (paths.empty()) return {};
  std::string first = paths.front();
  while (first.size() > 1 && first.back() == '/') first.pop_back();
  return util::path_text(fs::path(first).parent_path());
}

}  // namespace

json run(request::Survey&& r) {
  std::vector<std::string> paths;
  std::string dir;
  // Paths sent outright win over a dir; the dir is then only reported, and defaults to the first
  // path's folder.
  if (r.paths) {
    paths = std::move(*r.paths);
    dir = r.dir ? *r.dir : parent_text(paths);
  } else if (r.dir) {
    paths = survey::list_docx_in_dir(fs::path(*r.dir));
    dir = *r.dir;
  } else {
    throw Error(ErrorKind::InvalidInput, "survey needs a dir or a list of paths");
  }
  // Filtering comes after either source, so sent paths without a .docx extension are dropped too,
  // and "scanned" counts only what is left.
  std::erase_if(paths, [](const std::string& p) { return !survey::has_docx_extension(fs::path(p)); });
  sort_strings(paths);
  json out = survey::report_to_json(survey::survey(paths));
  util::json_put_str(out, "dir", dir);
  util::json_put_u64(out, "scanned", paths.size());
  out["paths"] = reply::encode_string_list(paths);
  return out;
}

json run(request::AddTabs&& r) {
  const store::Store store = open_project(r.project);
  // The reply is the log row of the state that add_tabs returns.
  return log_row_value(store.root, import::add_tabs(store, r.parent, r.path, r.tabs));
}

json run(request::ImportWork&& r) {
  const store::Store store = open_project(r.project);
  std::vector<import::DraftToImport> drafts;
  drafts.reserve(r.drafts.size());
  for (request::DraftInput& d : r.drafts) {
    drafts.push_back({std::move(d.path), std::move(d.tab), std::move(d.name), std::move(d.asserted)});
  }
  return import::report_to_json(import::import_work(store, r.work, drafts, r.onto));
}

json run(request::ReorderDrafts&& r) {
  const store::Store store = open_project(r.project);
  return reply::encode_string_list(import::reorder_drafts(store, r.order));
}

json run(request::Fixture&& r) {
  // Each step of building the sample is decoded and dispatched like a request from the page, so it
  // runs through the ordinary commands.
  const fixture::Send send = [](json req) { return dispatch(request::decode(req)); };
  return fixture::reply_to_json(fixture::build_sample(r.project, send));
}

}  // namespace cases
}  // namespace kestle::api
