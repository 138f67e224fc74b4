// Requests run at the same time on their own threads, and closing can wait for them within a bound.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "request_pool.hpp"

using namespace kestle::shell;
using namespace std::chrono_literals;

TEST(RequestPool, SlowJobsDoNotHoldUpOthers) {
  RequestPool pool;
  std::promise<void> release;
  std::shared_future<void> gate = release.get_future().share();
  std::atomic<int> waiting{0};
  // Eight jobs all block until released: they can only all be waiting at once on eight threads.
  for (int i = 0; i < 8; ++i)
    pool.submit([&, gate] {
      waiting += 1;
      gate.wait();
    });
  for (int i = 0; i < 500 && waiting < 8; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(waiting, 8);
  EXPECT_EQ(pool.in_flight(), 8u);
  EXPECT_FALSE(pool.drain(20ms));
  release.set_value();
  EXPECT_TRUE(pool.drain(5s));
  EXPECT_EQ(pool.in_flight(), 0u);
}

TEST(RequestPool, IdleThreadsAreReusedAndEnd) {
  RequestPool pool(50ms);
  std::atomic<int> done{0};
  for (int round = 0; round < 3; ++round) {
    pool.submit([&] { done += 1; });
    ASSERT_TRUE(pool.drain(5s));
    std::this_thread::sleep_for(round == 1 ? 200ms : 0ms);  // the second pause outlasts the idle time
  }
  EXPECT_EQ(done, 3);
}

TEST(RequestPool, JobsQueueBeyondTheThreadLimit) {
  RequestPool pool(10s, 2);
  std::atomic<int> done{0};
  for (int i = 0; i < 20; ++i) pool.submit([&] { done += 1; });
  EXPECT_TRUE(pool.drain(5s));
  EXPECT_EQ(done, 20);
}
