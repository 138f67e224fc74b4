#include "base/folder_watch.hpp"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace kestle::util {

namespace {

// File systems whose every change passes through this kernel, so that a watch sees what any
// program does to them. A network share changed from another machine tells nothing.
bool local_file_system(const std::filesystem::path& folder) {
  struct statfs fs {};
  if (::statfs(folder.c_str(), &fs) != 0) return false;
  constexpr std::array<unsigned long, 5> kLocal = {EXT4_SUPER_MAGIC, XFS_SUPER_MAGIC, BTRFS_SUPER_MAGIC, TMPFS_MAGIC,
                                                   F2FS_SUPER_MAGIC};
  return std::find(kLocal.begin(), kLocal.end(), static_cast<unsigned long>(fs.f_type)) != kLocal.end();
}

bool identity(const std::filesystem::path& folder, dev_t& dev, ino_t& ino) {
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  dev = st.st_dev;
  ino = st.st_ino;
  return true;
}

}  // namespace

std::unique_ptr<FolderWatch> FolderWatch::start(const std::filesystem::path& folder) {
  dev_t dev = 0;
  ino_t ino = 0;
  if (!identity(folder, dev, ino) || !local_file_system(folder)) return nullptr;
  const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) return nullptr;
  constexpr std::uint32_t kMask =
      IN_CREATE | IN_MOVED_TO | IN_DELETE | IN_MOVED_FROM | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
  dev_t dev_after = 0;
  ino_t ino_after = 0;
  // The watch is on the folder found before and after it was set, not on one put in its place.
  if (::inotify_add_watch(fd, folder.c_str(), kMask) < 0 || !identity(folder, dev_after, ino_after) ||
      dev_after != dev || ino_after != ino) {
    ::close(fd);
    return nullptr;
  }
  return std::unique_ptr<FolderWatch>(new FolderWatch(fd, folder, dev, ino));
}

std::optional<FolderWatch::Changes> FolderWatch::changes() {
  if (lost_) return std::nullopt;
  Changes out;
  alignas(inotify_event) char buffer[16 * 1024];
  for (;;) {
    const ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) break;
    if (n <= 0) {
      lost_ = true;
      return std::nullopt;
    }
    for (ssize_t at = 0; at < n;) {
      inotify_event event;
      std::memcpy(&event, buffer + at, sizeof event);
      const char* name = buffer + at + sizeof event;
      at += static_cast<ssize_t>(sizeof event + event.len);
      if ((event.mask & (IN_Q_OVERFLOW | IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) != 0) {
        lost_ = true;
        return std::nullopt;
      }
      if (event.len == 0) continue;
      // The name is padded with zero bytes to its record's length.
      const std::string entry(name, ::strnlen(name, event.len));
      if ((event.mask & (IN_CREATE | IN_MOVED_TO)) != 0) {
        out.added.push_back(entry);
      } else if ((event.mask & (IN_DELETE | IN_MOVED_FROM)) != 0) {
        out.removed.push_back(entry);
      }
    }
  }
  // Another folder at the path (the project replaced from a copy) tells this watch nothing.
  dev_t dev = 0;
  ino_t ino = 0;
  if (!identity(folder_, dev, ino) || dev != dev_ || ino != ino_) {
    lost_ = true;
    return std::nullopt;
  }
  return out;
}

FolderWatch::~FolderWatch() { ::close(fd_); }

}  // namespace kestle::util
