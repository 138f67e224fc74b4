#pragma once
// Running an outside program: an argument vector started with posix_spawnp (never a shell, so no
// text of ours is ever read as a command), both output pipes drained together with poll so that a
// chatty program cannot block on a full pipe, and a time limit after which it is killed.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace kestle::util {

struct ProcessResult {
  std::string out;               // standard output
  std::string err;               // standard error
  std::optional<int> exit_code;  // when it ended by itself
  std::optional<int> signal;     // when a signal ended it
  bool timed_out = false;        // killed at the time limit
};

// Runs argv[0] (looked up on the PATH when it has no slash) with standard input closed.
// A program that cannot be started throws ErrorKind::NotFound for ENOENT, else the system's error;
// anything that happens once it runs is in the result.
ProcessResult run_process(const std::vector<std::string>& argv, std::chrono::milliseconds limit);

}  // namespace kestle::util
