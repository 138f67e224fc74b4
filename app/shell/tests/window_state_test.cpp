// The remembered window is read leniently and written back whole.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "window_state.hpp"

using namespace kestle::shell;
namespace fs = std::filesystem;

namespace {

// Each test gets a fresh folder from mkdtemp, removed with its contents on destruction.
struct TempDir {
  fs::path path;
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "kestle-shell-XXXXXX").string();
    path = mkdtemp(tmpl.data());
  }
  ~TempDir() { fs::remove_all(path); }
};

// Overwrites the file with the given text, then reads it back.
WindowState read_text(const fs::path& file, const std::string& text) {
  std::ofstream(file, std::ios::binary) << text;
  return read_window_state(file);
}

}  // namespace

TEST(WindowState, RoundTrip) {
  TempDir dir;
  const fs::path file = dir.path / "kestle" / ".window-state.json";
  // The fields initialise in order: width, height, x, y, maximized. The negative x must survive
  // the round trip.
  WindowState s{900, 700, -20, 35, true};
  write_window_state(file, s);  // makes the folder
  EXPECT_EQ(read_window_state(file), s);
  // A default state writes only maximized:false, and reads back with every member unset.
  write_window_state(file, WindowState{});
  EXPECT_EQ(read_window_state(file), WindowState{});
  // A single entry shows that no temporary sibling is left behind after the file is replaced.
  EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()), 1);
}

TEST(WindowState, LenientRead) {
  TempDir dir;
  const fs::path file = dir.path / "state.json";
  EXPECT_EQ(read_window_state(dir.path / "missing.json"), WindowState{});
  // An empty file, malformed text, a non-object root, a non-object "main" and a missing "main" all
  // give defaults.
  const std::pair<const char*, WindowState> cases[] = {
      {"", {}},
      {"{not json", {}},
      {"[1,2]", {}},
      {R"({"main": 5})", {}},
      {R"({"other": {"width": 900}})", {}},
      {R"({"main": {"width": 900, "height": "700", "x": 1.5, "y": 40, "maximized": "yes", "extra": 1}})",
       {900, std::nullopt, std::nullopt, 40, false}},
      {R"({"main": {"width": 0, "height": -5, "x": 99999999999, "y": -10, "maximized": true}})",
       {std::nullopt, std::nullopt, std::nullopt, -10, true}},
      {R"({"main": {"width": 18446744073709551615, "height": 700, "x": 18446744073709551615, "y": -10,
                    "maximized": true}})",
       {std::nullopt, 700, std::nullopt, -10, true}},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(read_text(file, text), want) << text;
}

TEST(WindowState, FileFollowsXdgConfigHome) {
  // The old values are copied to strings before any change and restored at the end, so later tests
  // see the original environment.
  const char* saved_xdg = std::getenv("XDG_CONFIG_HOME");
  const char* saved_home = std::getenv("HOME");
  const std::string xdg = saved_xdg ? saved_xdg : "", home = saved_home ? saved_home : "";
  setenv("HOME", "/home/author", 1);
  setenv("XDG_CONFIG_HOME", "/tmp/config", 1);
  EXPECT_EQ(window_state_file(), fs::path("/tmp/config/kestle/.window-state.json"));
  // A relative XDG_CONFIG_HOME is disregarded, just as an unset one is.
  setenv("XDG_CONFIG_HOME", "relative/config", 1);
  EXPECT_EQ(window_state_file(), fs::path("/home/author/.config/kestle/.window-state.json"));
  unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(window_state_file(), fs::path("/home/author/.config/kestle/.window-state.json"));
  saved_xdg ? setenv("XDG_CONFIG_HOME", xdg.c_str(), 1) : unsetenv("XDG_CONFIG_HOME");
  saved_home ? setenv("HOME", home.c_str(), 1) : unsetenv("HOME");
}
