#pragma once
// Start-up decisions that do not need the window.
#include <filesystem>
#include <optional>

namespace kestle::shell {

// The typesetter installed beside the program: a regular executable file named "typst" in the folder of
// `executable`. Nothing when there is none.
std::optional<std::filesystem::path> typst_beside(const std::filesystem::path& executable);

}  // namespace kestle::shell
