#include "request_pool.hpp"

#include <system_error>
#include <thread>

namespace kestle::shell {

RequestPool::RequestPool(std::chrono::milliseconds idle_timeout, std::size_t max_threads)
    : state_(std::make_shared<State>()), idle_timeout_(idle_timeout), max_threads_(max_threads) {}

RequestPool::~RequestPool() {
  std::lock_guard lock(state_->mu);
  state_->stopping = true;
  state_->work.notify_all();
}

void RequestPool::submit(std::function<void()> job) {
  std::unique_lock lock(state_->mu);
  state_->queue.push_back(std::move(job));
  state_->in_flight += 1;
  // Idle threads already waiting take queued jobs first; start a thread only for the jobs they cannot take.
  if (state_->queue.size() > state_->idle && state_->threads < max_threads_) {
    try {
      std::thread(worker, state_, idle_timeout_).detach();
      state_->threads += 1;
    } catch (const std::system_error&) {
      if (state_->threads == 0) {
        state_->queue.pop_back();
        state_->in_flight -= 1;
        throw;
      }
      // Otherwise a running thread takes the job when it is free.
    }
  }
  state_->work.notify_one();
}

std::size_t RequestPool::in_flight() const {
  std::lock_guard lock(state_->mu);
  return state_->in_flight;
}

bool RequestPool::drain(std::chrono::milliseconds bound) const {
  std::unique_lock lock(state_->mu);
  return state_->done.wait_for(lock, bound, [&] { return state_->in_flight == 0; });
}

void RequestPool::worker(std::shared_ptr<State> s, std::chrono::milliseconds idle_timeout) {
  std::unique_lock lock(s->mu);
  for (;;) {
    s->idle += 1;
    bool got = s->work.wait_for(lock, idle_timeout, [&] { return !s->queue.empty() || s->stopping; });
    s->idle -= 1;
    if (!got || s->queue.empty()) break;  // idle too long, or the pool is going away with nothing queued
    auto job = std::move(s->queue.front());
    s->queue.pop_front();
    lock.unlock();
    job();
    job = nullptr;  // release what the job holds before it counts as finished
    lock.lock();
    s->in_flight -= 1;
    if (s->in_flight == 0) s->done.notify_all();
  }
  s->threads -= 1;
}

}  // namespace kestle::shell
