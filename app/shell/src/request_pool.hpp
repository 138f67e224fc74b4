#pragma once
// The threads that run the page's requests. Each request gets a thread of its own for as long as it runs:
// an idle thread is reused, otherwise a new one is started, so a slow request never holds up another.
// Threads left idle for a while end by themselves.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace kestle::shell {

class RequestPool {
 public:
  explicit RequestPool(std::chrono::milliseconds idle_timeout = std::chrono::seconds(10), std::size_t max_threads = 64);
  // Does not wait for running jobs: their threads finish them and end.
  ~RequestPool();
  RequestPool(const RequestPool&) = delete;
  RequestPool& operator=(const RequestPool&) = delete;

  // Runs the job on a pool thread. A job must not throw. Throws std::system_error when no thread exists
  // and none can be started; the job has then not been taken.
  void submit(std::function<void()> job);

  // Jobs submitted and not yet finished.
  std::size_t in_flight() const;

  // Waits until no job is in flight or the time is up; true when none is left.
  bool drain(std::chrono::milliseconds bound) const;

 private:
  struct State {
    mutable std::mutex mu;
    std::condition_variable work;
    mutable std::condition_variable done;
    std::deque<std::function<void()>> queue;
    std::size_t threads = 0, idle = 0, in_flight = 0;
    bool stopping = false;
  };
  static void worker(std::shared_ptr<State> state, std::chrono::milliseconds idle_timeout);

  std::shared_ptr<State> state_;
  std::chrono::milliseconds idle_timeout_;
  std::size_t max_threads_;
};

}  // namespace kestle::shell
