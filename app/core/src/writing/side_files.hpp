#pragma once
// Side files of a project that hold the author's own choices (goals, habit settings): one that
// exists but cannot be read is moved aside before a new one is written, never silently replaced.
#include <filesystem>

namespace kestle::side_files {

// Renames the file to "<name>.unreadable-<ms>" beside it (a number is added when that name is
// taken) and returns the new path. Fails with the file-system error of the rename.
std::filesystem::path move_aside(const std::filesystem::path& file);

}  // namespace kestle::side_files
