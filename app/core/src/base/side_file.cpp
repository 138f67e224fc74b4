#include "base/side_file.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <cerrno>

#include "base/error.hpp"
#include "base/util.hpp"

namespace kestle::util {

namespace fs = std::filesystem;

namespace {

// Enough to step past every name a burst of failed saves could have taken in one millisecond.
constexpr int kMaxNameTries = 1000;

// Renames without ever replacing an existing target; 0 or an errno value.
int rename_no_replace(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // A file system without the no-replace flag: look first, then rename.
  struct stat st {};
  if (::lstat(to.c_str(), &st) == 0) return EEXIST;
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

}  // namespace

std::optional<std::string> read_side_file(const fs::path& file) {
  try {
    return read_file(file);
  } catch (const Error&) {
    return std::nullopt;
  }
}

void set_aside_unreadable(const fs::path& file, const std::function<bool(std::string_view)>& reads) {
  detail::set_aside_unreadable(file, reads, now_ms());
}

void replace_side_file(const fs::path& file, std::string_view text,
                       const std::function<bool(std::string_view)>& reads) {
  set_aside_unreadable(file, reads);
  write_durably(file, text);
}

void detail::set_aside_unreadable(const fs::path& file, const std::function<bool(std::string_view)>& reads,
                                  std::uint64_t now_ms) {
  struct stat st {};
  if (::lstat(file.c_str(), &st) != 0) return;  // nothing there to lose
  if (const std::optional<std::string> bytes = read_side_file(file); bytes && reads(*bytes)) return;

  const std::string name = path_text(file.filename());
  int code = EEXIST;
  for (int i = 0; i < kMaxNameTries && code == EEXIST; ++i) {
    const fs::path aside = file.parent_path() / (name + ".unreadable-" + std::to_string(now_ms + i));
    code = rename_no_replace(file, aside);
  }
  if (code == 0) return;
  throw Error(ErrorKind::Os, name + " cannot be read and could not be set aside: " + Error::os(code).text());
}

}  // namespace kestle::util
