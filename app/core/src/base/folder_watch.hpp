// What became of a folder's entries since the last look, as the kernel tells it: a long folder
// read on every request costs more than the request, and most looks find it as it was.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kestle::util {

class FolderWatch {
 public:
  struct Changes {
    std::vector<std::string> added;    // created or moved in, in the order it happened
    std::vector<std::string> removed;  // removed or moved away
  };

  // A watch on `folder`, started before the caller reads the folder so that nothing done after
  // that reading is missed. None where changes cannot be told reliably: the folder is not there,
  // lies on a file system whose changes may come from elsewhere (a network share) or the kernel
  // refuses a watch.
  static std::unique_ptr<FolderWatch> start(const std::filesystem::path& folder);

  // The entries added and removed since the start or the last call. None once the watch may have
  // missed something (its events overflowed, the folder was moved, removed or another stands at
  // its path): the caller reads the folder afresh and starts a new watch.
  std::optional<Changes> changes();

  ~FolderWatch();
  FolderWatch(const FolderWatch&) = delete;
  FolderWatch& operator=(const FolderWatch&) = delete;

 private:
  FolderWatch(int fd, std::filesystem::path folder, dev_t dev, ino_t ino)
      : fd_(fd), folder_(std::move(folder)), dev_(dev), ino_(ino) {}

  int fd_;
  std::filesystem::path folder_;
  dev_t dev_;
  ino_t ino_;
  bool lost_ = false;
};

}  // namespace kestle::util
