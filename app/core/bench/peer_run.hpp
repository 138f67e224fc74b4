#pragma once
// What the benchmarks that time a peer program share: a folder to work in, running a command line
// (the benchmark stops when it fails) and the best or the median time of several runs.
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace kestle::bench {

// A new folder under the system's temporary folder, for the benchmark to remove.
inline std::filesystem::path temp_folder() {
  std::string folder = (std::filesystem::temp_directory_path() / "kestle-bench-XXXXXX").string();
  if (::mkdtemp(folder.data()) == nullptr) {
    std::perror("mkdtemp");
    std::exit(1);
  }
  return folder;
}

inline void run(const std::string& command) {
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "failed: %s\n", command.c_str());
    std::exit(1);
  }
}

template <class Fn>
double best_seconds(int runs, Fn&& fn) {
  using Clock = std::chrono::steady_clock;
  double best = 1e300;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    fn();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
  }
  return best;
}

// The median time of several runs.
template <class Fn>
double median_seconds(int runs, Fn&& fn) {
  using Clock = std::chrono::steady_clock;
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    fn();
    times.push_back(std::chrono::duration<double>(Clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

}  // namespace kestle::bench
