#pragma once
// The main window's remembered size, position and maximised state, kept in ".window-state.json" under
// the user's configuration folder so that the window reopens where the author left it.
#include <filesystem>
#include <optional>

namespace kestle::shell {

struct WindowState {
  // Size and position of the window while neither maximised nor full screen.
  std::optional<int> width, height;
  std::optional<int> x, y;
  bool maximized = false;

  bool operator==(const WindowState&) const = default;
};

// $XDG_CONFIG_HOME/kestle/.window-state.json; ~/.config when XDG_CONFIG_HOME is unset or not absolute.
std::filesystem::path window_state_file();

// Reads leniently: a missing or unreadable file, or any member of the wrong kind, counts as not remembered.
WindowState read_window_state(const std::filesystem::path& file);

// Replaces the file whole (a temporary sibling renamed over it). Throws kestle::Error.
void write_window_state(const std::filesystem::path& file, const WindowState& state);

}  // namespace kestle::shell
