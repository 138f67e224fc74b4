#include "base/project_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <string>

namespace kestle::util {
namespace {

// One mutex per project folder, named by its absolute path with "." and ".." resolved; entries
// stay for the life of the process (one per project touched).
std::shared_ptr<std::mutex> mutex_for(const std::filesystem::path& project) {
  static std::mutex guard;
  static std::map<std::string, std::shared_ptr<std::mutex>> mutexes;
  std::error_code ec;
  std::filesystem::path key = std::filesystem::absolute(project, ec);
  if (ec) key = project;
  std::string name = key.lexically_normal().native();
  while (name.size() > 1 && name.back() == '/') name.pop_back();
  std::lock_guard<std::mutex> hold(guard);
  std::shared_ptr<std::mutex>& m = mutexes[name];
  if (!m) m = std::make_shared<std::mutex>();
  return m;
}

}  // namespace

ProjectLock::ProjectLock(const std::filesystem::path& project) : mutex_(mutex_for(project)), held_(*mutex_) {
  // Only a project folder gains the lock file: a folder that is refused as no project must be
  // left as it was.
  struct stat st {};
  if (::stat((project / "project.json").c_str(), &st) != 0 && ::stat((project / "objects").c_str(), &st) != 0) return;
  fd_ = ::open((project / ".kestle-lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd_ < 0) return;
  while (::flock(fd_, LOCK_EX) != 0) {
    if (errno != EINTR) {
      ::close(fd_);
      fd_ = -1;
      return;
    }
  }
}

ProjectLock::~ProjectLock() {
  if (fd_ >= 0) ::close(fd_);  // closing releases the advisory lock
}

}  // namespace kestle::util
