/*
 * Serves the page's file commands: reads an image out of the project's store or puts one in as
 * Base64, writes dropped files into a fresh temporary staging folder, and lists subfolders for the
 * folder chooser. The functions share no state; each opens what it needs per call, and the run
 * overloads at the end only pass request fields through. Staging checks every name before it
 * creates the folder, so a bad name leaves nothing on disk, and a failure after that removes the
 * folder and rethrows.
 */
#include "api/api_files.hpp"

#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "api/api.hpp"
#include "api/api_cases.hpp"
#include "base/error.hpp"
#include "base/util.hpp"
#include "base/util_json.hpp"
#include "model/canonical.hpp"
#include "model/store.hpp"

namespace kestle::api {

namespace fs = std::filesystem;

namespace {

// stat follows symbolic links, so a link to a folder counts as a folder; any failure, whether the
// path is missing or unreadable, reads as not a folder.
bool is_folder(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The parent as the author reads it: trailing separators name the same folder, and the root
// has none.
std::optional<fs::path> parent_of(const fs::path& folder) {
  // Example: "/a/b/" trims to "/a/b" and gives "/a"; "/" or "///" trims to "/" and gives none; a
  // bare name such as "docs" has an empty parent and also gives none.
  std::string text = folder.native();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  if (text == "/") return std::nullopt;
  fs::path parent = fs::path(text).parent_path();
  if (parent.empty()) return std::nullopt;
  return parent;
}

}  // namespace

nlohmann::json blob(std::string_view project, std::string_view hash) {
  const store::Store st = open_project(project);
  const std::string bytes = store::get(st, hash);
  return {{"mime", image_mime_type(bytes)}, {"base64", base64_encode(bytes)}};
}

nlohmann::json put_blob(std::string_view project, std::string_view base64) {
  const store::Store st = open_project(project);
  const std::string bytes = base64_decode(base64);
  std::string mime = image_mime_type(bytes);
  // The bytes are sniffed before storing, so nothing that is not an image reaches the store.
  if (!mime.starts_with("image/")) {
    throw Error(ErrorKind::InvalidInput, "that is not an image the editor can display");
  }
  std::string hash = store::put(st, bytes);
  return {{"hash", std::move(hash)}, {"mime", std::move(mime)}, {"bytes", bytes.size()}};
}

// ---- Staged files ---------------------------------------------------------------------------

std::string staged_name(std::string_view name) {
  // The view is built with length 3 so the NUL is one of the searched characters; a plain literal
  // would end before it.
  if (name.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos) {
    throw Error(ErrorKind::InvalidInput,
                util::json::quoted_for_message(name) +
                    " is not a plain file name — a dropped file's name must not contain \"/\", \"\\\" or NUL");
  }
  // These would name the staging folder itself or its parent, so they get the fixed name instead.
  if (name.empty() || name == "." || name == "..") return "dropped.docx";
  return std::string(name);
}

fs::path make_staging_folder() {
  std::string pattern = (fs::temp_directory_path() / (std::string(kStagingPrefix) + "XXXXXX")).native();
  // mkdtemp rewrites the six X's in the buffer in place, so the edited pattern is the new folder's
  // path.
  if (::mkdtemp(pattern.data()) == nullptr) throw Error::os(errno);
  return fs::path(std::move(pattern));
}

nlohmann::json stage(const std::vector<request::StagedFile>& files) {
  std::vector<std::string> names;
  names.reserve(files.size());
  for (const request::StagedFile& f : files) names.push_back(staged_name(f.name));

  const fs::path dir = make_staging_folder();
  try {
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < files.size(); ++i) {
      const fs::path path = dir / names[i];
      util::write_file(path, base64_decode(files[i].base64));
      paths.push_back(util::path_text(path));
    }
    // Paths come back in text order, not in the order the files were sent.
    std::sort(paths.begin(), paths.end());
    return {{"dir", util::path_text(dir)}, {"paths", std::move(paths)}};
  } catch (...) {
    std::error_code ignored;  // the request's own failure is the one to report
    // The error_code form does not throw, so a failed cleanup never replaces the exception being
    // rethrown.
    fs::remove_all(dir, ignored);
    throw;
  }
}

// ---- Folder listings --------------------------------------------------------------------------

nlohmann::json folders(std::string_view path) {
  const std::string_view trimmed = canonical::detail::trim_white(path);
  const fs::path folder = trimmed.empty() ? util::home_dir() : fs::path(std::string(trimmed));
  if (!folder.is_absolute()) throw Error(ErrorKind::InvalidInput, "a folder path must be absolute");
  if (!is_folder(folder)) throw Error(ErrorKind::NotFound, util::path_text(folder) + " is not a folder");

  std::vector<std::pair<std::string, std::string>> names;  // lower-cased, as listed
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  // The error_code forms of the iterator stop the loop at the first error instead of throwing;
  // that error is raised after the loop.
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    // A name that does not read as text is left out rather than shown garbled.
    std::string name = it->path().filename().native();
    if (name.starts_with('.') || util::lossy_utf8(name) != name || !is_folder(it->path())) continue;
    std::string key = util::lower_case(name);
    names.emplace_back(std::move(key), std::move(name));
  }
  if (ec) throw Error::from(ec);
  // Sorting on the lower-cased key orders without regard to case: "beta" and "Alpha" list as
  // Alpha, beta; stable_sort keeps names with equal keys in the order the folder gave them.
  std::stable_sort(names.begin(), names.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

  nlohmann::json listed = nlohmann::json::array();
  for (auto& entry : names) listed.push_back(std::move(entry.second));

  nlohmann::json places = nlohmann::json::array();
  const fs::path home = util::home_dir();
  // Only places that exist as folders are offered.
  if (is_folder(home)) places.push_back({{"name", "Home"}, {"path", util::path_text(home)}});
  for (const char* sub : {"Desktop", "Documents", "Downloads"}) {
    if (is_folder(home / sub)) places.push_back({{"name", sub}, {"path", util::path_text(home / sub)}});
  }

  const std::optional<fs::path> parent = parent_of(folder);
  return {{"folders", std::move(listed)},
          {"parent", parent ? nlohmann::json(util::path_text(*parent)) : nlohmann::json(nullptr)},
          {"path", util::path_text(folder)},
          {"places", std::move(places)}};
}

}  // namespace kestle::api

namespace kestle::api::cases {

nlohmann::json run(request::Blob&& r) { return blob(r.project, r.hash); }
nlohmann::json run(request::PutBlob&& r) { return put_blob(r.project, r.base64); }
nlohmann::json run(request::Stage&& r) { return stage(r.files); }
nlohmann::json run(request::Folders&& r) { return folders(r.path); }

}  // namespace kestle::api::cases
