#pragma once
// The test calendars of data/fake_calendar.py, started on 127.0.0.1 for one test and stopped with
// it; and the OpenTimestamps library's own reading of a proof file (data/ots_read.py).
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

extern char** environ;

namespace kestle::testing {

// Debian's interpreter, where python3-opentimestamps is installed.
inline constexpr const char* kPython = "/usr/bin/python3";

class FakeCalendar {
 public:
  FakeCalendar() {
    int out[2];
    if (::pipe(out) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const std::string script = std::string(KESTLE_TEST_DATA) + "/fake_calendar.py";
    char* argv[] = {const_cast<char*>(kPython), const_cast<char*>(script.c_str()), nullptr};
    const int rc = posix_spawn(&pid_, kPython, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (rc != 0) {
      ::close(out[0]);
      throw std::runtime_error("cannot start the test calendar");
    }
    std::string line;
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(out[0]);
    if (line.empty()) throw std::runtime_error("the test calendar did not start");
    port_ = std::stoi(line);
  }
  ~FakeCalendar() {
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  FakeCalendar(const FakeCalendar&) = delete;
  FakeCalendar& operator=(const FakeCalendar&) = delete;

  // The address of the calendar of that name.
  std::string at(const std::string& name) const { return "http://127.0.0.1:" + std::to_string(port_) + "/" + name; }
  std::string host() const { return "127.0.0.1:" + std::to_string(port_); }

 private:
  pid_t pid_ = 0;
  int port_ = 0;
};

// The library's reading of a proof file: {"digest", "attestations": [{"kind", "uri" | "height",
// "msg"}]}; null when its strict reader refuses the file.
inline nlohmann::json library_reading(const std::filesystem::path& proof) {
  const std::string command =
      std::string(kPython) + " " + KESTLE_TEST_DATA + "/ots_read.py '" + proof.string() + "' 2>/dev/null";
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return nullptr;
  std::string out;
  char buf[4096];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  if (::pclose(p) != 0) return nullptr;
  return nlohmann::json::parse(out);
}

}  // namespace kestle::testing
