#include "base/workers.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace kestle::util {
namespace {

TEST(Workers, EachIndexRunsOnceAndResultsLandByIndex) {
  for (unsigned threads : {1u, 2u, kMostWorkers}) {
    for (std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{3}, std::size_t{1000}}) {
      std::vector<std::atomic<int>> runs(n);
      std::vector<std::size_t> out(n);
      for_each_index(n, threads, [&](std::size_t i) {
        ++runs[i];
        out[i] = i * i;
      });
      for (std::size_t i = 0; i < n; ++i) {
        EXPECT_EQ(runs[i], 1) << threads << " threads, index " << i;
        EXPECT_EQ(out[i], i * i);
      }
    }
  }
}

TEST(Workers, LowestFailingIndexIsRethrownAfterAllStopped) {
  std::atomic<int> running{0};
  try {
    for_each_index(64, kMostWorkers, [&](std::size_t i) {
      ++running;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      --running;
      if (i == 5 || i == 9) throw std::runtime_error("index " + std::to_string(i));
    });
    FAIL() << "no failure came back";
  } catch (const std::runtime_error& e) {
    // A later index may fail first on another thread; the earliest is the one reported.
    EXPECT_STREQ(e.what(), "index 5");
  }
  EXPECT_EQ(running, 0);
}

TEST(Workers, BesideGivesItsValueAndItsFailure) {
  Beside<std::string> text([] { return std::string(1000, 'x'); });
  EXPECT_EQ(text.get().size(), 1000u);

  Beside<int> failing([]() -> int { throw std::runtime_error("no value"); });
  EXPECT_THROW(failing.get(), std::runtime_error);
}

TEST(Workers, WorkHandedOutFromWorkersNeverWaitsForAFreeOne) {
  // More nested jobs than workers, each waiting for its own: a job no worker took runs where it is
  // waited for.
  std::atomic<int> leaves{0};
  std::vector<Job> outer;
  for (int i = 0; i < 8; ++i) {
    outer.emplace_back([&] {
      std::vector<Job> inner;
      for (int k = 0; k < 8; ++k) inner.emplace_back([&] { ++leaves; });
      for (Job& j : inner) j.wait();
    });
  }
  for (Job& j : outer) j.wait();
  EXPECT_EQ(leaves, 64);
}

TEST(Workers, AJobDroppedUnwaitedStillEndsBeforeItsDataGoes) {
  std::atomic<int> done{0};
  {
    std::vector<Job> jobs;
    for (int i = 0; i < 16; ++i) {
      jobs.emplace_back([&] {
        std::this_thread::sleep_for(std::chrono::microseconds(100));
        ++done;
      });
    }
  }
  EXPECT_EQ(done, 16);
}

// A value let go is freed on a worker, never lost: every one goes, also while the workers are all
// busy with jobs of their own.
TEST(Workers, AValueLetGoIsFreedOnAWorker) {
  struct Counted {
    explicit Counted(std::atomic<int>& gone) : gone_(&gone) {}
    Counted(Counted&& other) noexcept : gone_(std::exchange(other.gone_, nullptr)) {}
    ~Counted() {
      if (gone_ != nullptr) ++*gone_;
    }
    std::atomic<int>* gone_;
  };
  std::atomic<int> gone{0};
  std::atomic<bool> release{false};
  std::vector<Job> busy;
  for (unsigned i = 0; i < kMostWorkers; ++i) {
    busy.emplace_back([&] {
      while (!release) std::this_thread::sleep_for(std::chrono::microseconds(50));
    });
  }
  for (int i = 0; i < 100; ++i) let_go_beside(Counted(gone));
  release = true;
  for (Job& job : busy) job.wait();
  for (int wait = 0; wait < 2000 && gone < 100; ++wait) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(gone, 100);
}

}  // namespace
}  // namespace kestle::util
