#pragma once
// The lock that keeps concurrent changes of one project's records from undoing each other.
//
// Every read-change-write of a project record or side file ("project.json", "labels.json", work
// chains, comments, boards, goals, spelling, typesets, sources) runs while holding it: one holder
// at a time in this process, through a mutex per project folder, and across processes (the window
// and the development server on one folder) through an advisory lock on the file ".kestle-lock"
// in the folder. Reads take no lock: records are replaced by a rename, so a reader sees the old or
// the new file whole.
//
// Holders must not nest: a thread that holds a project's lock and asks for it again waits forever.
// So the lock is taken only around the innermost read-change-write, never around a whole command.
#include <filesystem>
#include <memory>
#include <mutex>
#include <utility>

namespace kestle::util {

class ProjectLock {
 public:
  // Waits for the lock. A folder that is no project (no "project.json" and no store), or where the
  // lock file cannot be made, is locked in this process only: the write that follows reports the
  // real problem.
  explicit ProjectLock(const std::filesystem::path& project);
  ~ProjectLock();
  ProjectLock(const ProjectLock&) = delete;
  ProjectLock& operator=(const ProjectLock&) = delete;

 private:
  std::shared_ptr<std::mutex> mutex_;
  std::unique_lock<std::mutex> held_;
  int fd_ = -1;
};

// Runs `change` (which reads, changes and writes back) while holding the project's lock, and
// returns what it returns.
template <class Change>
decltype(auto) with_project_lock(const std::filesystem::path& project, Change&& change) {
  ProjectLock lock(project);
  return std::forward<Change>(change)();
}

}  // namespace kestle::util
