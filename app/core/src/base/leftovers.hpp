#pragma once
// What a killed process leaves behind: temporary files of durable writes that never reached their
// rename, and staging folders of dropped files. Removed when a project is first opened by this
// process, so they neither pile up nor ever touch a file that a live process is still writing.
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string_view>

namespace kestle::util {

// Removes, anywhere under `folder` (links are not followed), the temporary files of durable
// writes (".{name}.{pid}.{n}.tmp", see temp_path_for) whose process no longer runs. Returns how
// many went. Never fails: what cannot be read or removed is left.
std::size_t remove_orphaned_temp_files(const std::filesystem::path& folder);

// Removes the folders directly in `parent` whose name starts with `prefix` and that were last
// changed more than `age` ago, with everything in them. Never fails.
std::size_t remove_old_folders(const std::filesystem::path& parent, std::string_view prefix, std::chrono::seconds age);

}  // namespace kestle::util
