/*
 * Finds a file named "typst" in the folder of a given program path, giving it only when it is a
 * regular file the user may execute.
 */
#include "startup.hpp"

#include <sys/stat.h>
#include <unistd.h>

namespace kestle::shell {

std::optional<std::filesystem::path> typst_beside(const std::filesystem::path& executable) {
  // A bare name with no folder gives nothing.
  if (!executable.has_parent_path()) return std::nullopt;
  auto candidate = executable.parent_path() / "typst";
  struct stat st {};
  if (::stat(candidate.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || ::access(candidate.c_str(), X_OK) != 0)
    return std::nullopt;
  return candidate;
}

}  // namespace kestle::shell
