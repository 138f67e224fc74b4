#pragma once
// Projects: the projects folder where new projects are made and listed, the "project.json"
// record, the summaries of the project list, and the changes an author makes to a project as a
// whole (create, rename, archive, author, delete). Any folder can be opened as a project by its
// path; only creating, listing and deleting are tied to the projects folder.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestle::projects {

// "project.json".
struct ProjectMeta {
  std::string name;
  std::uint64_t created_ms = 0;
  bool archived = false;
  std::optional<std::string> author;  // trimmed and never empty when set by set_author

  bool operator==(const ProjectMeta&) const = default;
};

// One row of the project list.
struct ProjectSummary {
  std::string id;  // the folder's last path component
  std::string name;
  std::string path;  // the folder as given (listed projects: the projects folder joined with the id)
  std::uint64_t created_ms = 0;
  std::uint64_t checkpoints = 0;
  std::uint64_t cuts = 0;
  std::uint64_t updated_ms = 0;      // time of the last saved state; 0 without one
  std::uint64_t words = 0;           // words of the last saved state
  std::optional<std::string> error;  // why the store could not be counted
  bool archived = false;
  std::optional<std::string> author;

  bool operator==(const ProjectSummary&) const = default;
};

// What a path holds, asked before the front end opens it.
struct ProjectCheck {
  std::string path;
  bool exists = false;
  bool is_project = false;
  bool managed = false;  // directly inside the projects folder
  std::optional<ProjectSummary> info;
  std::optional<std::string> why;  // why it cannot be opened as a project

  bool operator==(const ProjectCheck&) const = default;
};

// The projects folder, looked up afresh on every call; it may not exist yet.
std::filesystem::path root();

// The folder's "project.json"; none when it is missing or unreadable in any way.
std::optional<ProjectMeta> read_meta(const std::filesystem::path& folder);

// read_meta, else a meta named after the folder with nothing else set.
ProjectMeta meta_or_default(const std::filesystem::path& folder);

// The stored text of "project.json": two-space pretty JSON, no final newline.
std::string write_project_meta(const ProjectMeta& meta);

// Never fails: a store that cannot be opened or listed is reported in `error`.
// Summarising opens the store, which creates its folders when they are missing.
ProjectSummary summary(const std::filesystem::path& folder);

// Whether the folder lies directly inside the projects folder, links resolved.
bool is_managed(const std::filesystem::path& projects_root, const std::filesystem::path& folder);

// Whether two folder paths are the same, compared component by component as given: no link is
// resolved and no case is changed, so two spellings of one folder count as two.
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b);

// The projects of the projects folder, newest first; empty when the folder does not exist.
std::vector<ProjectSummary> list();

// Newest first by the later of the last save and the creation; equal keys keep their order.
void sort_by_recent(std::vector<ProjectSummary>& projects);

// The folder name made from a project name: letters and digits in lower case, every other run
// of characters one "-", at most 48 characters; "untitled" when nothing is left or the name is
// reserved by Windows.
std::string slug(std::string_view name);

ProjectSummary create(std::string_view name);
ProjectSummary rename(const std::filesystem::path& folder, std::string_view name);
ProjectSummary set_archived(const std::filesystem::path& folder, bool archived);
ProjectSummary set_author(const std::filesystem::path& folder, std::string_view author);

// Removes a project folder and everything in it; only a real folder directly inside the
// projects folder, never through a link.
void delete_project(const std::filesystem::path& folder);

// Never fails.
ProjectCheck check(std::string_view path);

}  // namespace kestle::projects
