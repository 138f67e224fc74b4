/*
 * Keeps a process-wide pool of up to kMostWorkers detached threads fed from one shared queue, and
 * ties each Job to a shared State that either a worker or the waiting owner may run. State::take
 * decides under the state's mutex who runs the work, so only one side calls run(); the other side
 * either drops the job or blocks on the ended condition. hand_over starts a thread while fewer are
 * idle than queued, and when no thread could ever be started the job stays with its owner.
 * hand_off uses the same path for work nobody waits on, running it inline when the pool is empty.
 */
#include "base/workers.hpp"

#include <algorithm>
#include <deque>
#include <system_error>
#include <thread>

namespace kestle::util {

// Shared by the Job and the queue entry, so it lives until both the owner and any worker holding
// it let go; step only moves forward from waiting to taken to done.
struct Job::State {
  enum Step { waiting, taken, done };
  std::function<void()> work;
  std::exception_ptr error;
  std::mutex mutex;
  std::condition_variable ended;
  Step step = waiting;

  // Whoever takes the job first runs it: a worker, or the thread that waits for it.
  bool take() {
    std::lock_guard lock(mutex);
    if (step != waiting) return false;
    step = taken;
    return true;
  }

  void run() {
    try {
      work();
    } catch (...) {
      error = std::current_exception();
    }
    // Drops the callable and all it captured before done is signalled, so a waiting owner finds
    // those captures already destroyed when wait() returns.
    work = nullptr;
    {
      std::lock_guard lock(mutex);
      // Set under the mutex so a waiter cannot test the predicate between this store and the
      // notify and then sleep through the wake-up.
      step = done;
    }
    ended.notify_all();
  }
};

namespace {

class Workers {
 public:
  // With no worker to be had the job stays with its owner, who runs it when waiting; false then.
  bool hand_over(std::shared_ptr<Job::State> job) {
    std::lock_guard lock(mutex_);
    // Example: with 2 started, 0 idle and 1 queued, 0 <= 1 starts a third thread; once 4 exist no
    // more are started and jobs simply queue.
    if (started_ < kMostWorkers && idle_ <= queue_.size()) start_one();
    // started_ is 0 only when every thread creation has failed; the job is then not queued, since
    // nothing would ever pop it.
    if (started_ == 0) return false;
    queue_.push_back(std::move(job));
    wake_.notify_one();
    return true;
  }

 private:
  void start_one() {
    try {
      // The detached thread keeps the pool's this, which is why the pool below is never destroyed.
      std::thread([this] { run(); }).detach();
      ++started_;
    } catch (const std::system_error&) {
      // Fewer workers; the callers do the rest.
    }
  }

  [[noreturn]] void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      ++idle_;
      // idle_ is raised before sleeping so hand_over can see a waiting thread and skip starting
      // another.
      wake_.wait(lock, [this] { return !queue_.empty(); });
      --idle_;
      std::shared_ptr<Job::State> job = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      // A job the owner already took in wait() is only dropped here.
      if (job->take()) job->run();
      job.reset();
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::shared_ptr<Job::State>> queue_;
  unsigned started_ = 0;
  std::size_t idle_ = 0;
};

Workers& workers() {
  static Workers* const pool = new Workers;  // never destroyed: its threads outlive main
  return *pool;
}

}  // namespace

Job::Job(std::function<void()> work) : state_(std::make_shared<State>()) {
  state_->work = std::move(work);
  workers().hand_over(state_);
}

Job& Job::operator=(Job&& other) noexcept {
  if (this != &other) {
    try {
      // Waits for the job this Job already holds before taking the other's, dropping its failure
      // as the destructor does.
      if (state_) wait();
    } catch (...) {
    }
    state_ = std::move(other.state_);
  }
  return *this;
}

Job::~Job() {
  if (!state_) return;
  try {
    wait();
  } catch (...) {
  }
}

void Job::wait() {
  if (!state_) return;
  // Moved out first, so a second wait() or the destructor finds nothing and returns at once; a
  // failure is rethrown only from this call.
  const std::shared_ptr<State> state = std::move(state_);
  if (state->take()) {
    state->run();
  } else {
    std::unique_lock lock(state->mutex);
    state->ended.wait(lock, [&] { return state->step == State::done; });
  }
  if (state->error) std::rethrow_exception(state->error);
}

void hand_off(std::function<void()> work) {
  auto state = std::make_shared<Job::State>();
  state->work = std::move(work);
  // With no thread in the pool the work runs here before hand_off returns.
  if (!workers().hand_over(state) && state->take()) state->run();
}

unsigned threads_for(bool many) {
  if (!many) return 1;
  // hardware_concurrency may report 0, which clamp raises to 1; eight cores give kMostWorkers,
  // that is 4.
  return std::clamp(std::thread::hardware_concurrency(), 1u, kMostWorkers);
}

}  // namespace kestle::util
