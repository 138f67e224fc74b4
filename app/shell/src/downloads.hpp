#pragma once
// Where a file that the page downloads lands ("Save as file…" of the problem report): the user's
// Downloads folder, under the name the page suggested made into one plain file name, and never over
// a file that is already there.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kestle::shell {

// The suggested name as one plain file name: only the part after its last "/" or "\"; control
// characters as "_"; ill-formed UTF-8 replaced; blanks and dots at either end removed, so that it
// can neither climb out of the folder nor hide; at most 200 bytes, cut on a character boundary with
// a short extension kept. "download" when nothing is left.
std::string clean_download_name(std::string_view suggested);

// The user's Downloads folder: `xdg_download` (the desktop's configured folder) when given and not the
// home folder itself, else "Downloads" in the home folder.
std::filesystem::path downloads_folder(const std::optional<std::filesystem::path>& xdg_download,
                                       const std::filesystem::path& home);

// A path in `folder` that names nothing yet: the clean name itself, else "{stem} (2){ext}", "(3)" and
// so on. Nothing after 999 taken names. Another program may take the name before the file is made, so
// the writer must still refuse to overwrite.
std::optional<std::filesystem::path> unique_download_path(const std::filesystem::path& folder,
                                                          std::string_view suggested);

}  // namespace kestle::shell
