#pragma once
// A few threads started once and kept, for work that runs beside a request: starting a thread costs
// more than many of the jobs it would do. A job not yet taken by a worker when its result is wanted
// is done by the thread that wants it, so waiting never depends on a free worker and a job may
// itself hand out work.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace kestle::util {

// The most threads (the caller's included) that work on one thing at once.
inline constexpr unsigned kMostWorkers = 4;

// One job handed to the workers.
class Job {
 public:
  Job() = default;
  // Hands `work` to a worker; with none to be had it waits for wait().
  explicit Job(std::function<void()> work);
  Job(Job&&) noexcept = default;
  Job& operator=(Job&&) noexcept;
  // Waits as wait() does, dropping its failure: a job is never left running on a caller's data.
  ~Job();

  // Runs the job here if no worker has taken it, else waits for it to end; rethrows its failure.
  void wait();

  struct State;

 private:
  std::shared_ptr<State> state_;
};

// A value made beside the caller's own work.
template <class T>
class Beside {
 public:
  template <class F>
  explicit Beside(F make) : job_([this, make = std::move(make)]() mutable { value_.emplace(make()); }) {}
  Beside(const Beside&) = delete;
  Beside& operator=(const Beside&) = delete;

  // The value, made here if no worker has begun it; the maker's failure is rethrown.
  T get() {
    job_.wait();
    return std::move(*value_);
  }

 private:
  std::optional<T> value_;
  Job job_;  // last: ends before the value it fills is destroyed
};

// Runs `work` on a worker without waiting for it, here when no worker can be had: for work whose end
// nobody waits on.
void hand_off(std::function<void()> work);

// Lets `value` go on a worker: freeing the many pieces of a large request need not hold up its reply.
template <class T>
void let_go_beside(T&& value) {
  auto held = std::make_shared<std::decay_t<T>>(std::forward<T>(value));
  hand_off([held]() mutable { held.reset(); });
}

// The number of threads for one piece of work: 1 unless `many`, else up to kMostWorkers.
unsigned threads_for(bool many);

// Runs task(i) for each i below n on the calling thread and up to `threads - 1` workers, each taking
// the next index, so the results land by index whatever thread made them. After a failure no new
// index is started; once all have stopped the failure of the lowest index is rethrown.
template <class Task>
void for_each_index(std::size_t n, unsigned threads, const Task& task) {
  if (threads <= 1 || n <= 1) {
    for (std::size_t i = 0; i < n; ++i) task(i);
    return;
  }
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  std::vector<std::exception_ptr> errors(n);
  const auto work = [&] {
    for (std::size_t i; !failed.load(std::memory_order_relaxed) && (i = next.fetch_add(1)) < n;) {
      try {
        task(i);
      } catch (...) {
        errors[i] = std::current_exception();
        failed = true;
      }
    }
  };
  {
    std::vector<Job> helpers;
    const std::size_t extra = std::min<std::size_t>(threads - 1, n - 1);
    helpers.reserve(extra);
    for (std::size_t t = 0; t < extra; ++t) helpers.emplace_back(work);
    work();
    for (Job& h : helpers) h.wait();
  }
  for (const std::exception_ptr& e : errors) {
    if (e) std::rethrow_exception(e);
  }
}

}  // namespace kestle::util
