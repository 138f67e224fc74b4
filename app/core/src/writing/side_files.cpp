/*
 * Moves an unreadable file aside to an unused name beside it and returns the new path.
 */
#include "writing/side_files.hpp"

#include <string>

#include "base/util.hpp"

namespace kestle::side_files {

std::filesystem::path move_aside(const std::filesystem::path& file) {
  const std::string base = file.string() + ".unreadable-" + std::to_string(util::now_ms());
  std::filesystem::path target = base;
  // Appends -1, -2 and so on until no such path exists, so two moves in the same millisecond don't
  // collide.
  for (int n = 1; util::path_exists(target); ++n) target = base + "-" + std::to_string(n);
  util::rename_with_retry(file, target);
  return target;
}

}  // namespace kestle::side_files
