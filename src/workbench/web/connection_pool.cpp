#include "workbench/web/connection_pool.hpp"

namespace vz::workbench::web {

ConnectionPool::ConnectionPool(std::size_t max_threads, std::chrono::milliseconds idle_exit)
    : max_threads_(max_threads == 0 ? 1 : max_threads), idle_exit_(idle_exit) {}

ConnectionPool::~ConnectionPool() { shutdown(); }

void ConnectionPool::join_ended(std::unique_lock<std::mutex>& lock) {
  if (ended_.empty()) return;
  std::list<std::thread> ended;
  ended.swap(ended_);
  lock.unlock();
  for (auto& thread : ended) thread.join();
  lock.lock();
}

void ConnectionPool::enqueue(std::function<void()> job) {
  std::unique_lock lock(mutex_);
  join_ended(lock);
  if (stopping_) return;
  jobs_.push_back(std::move(job));
  // Every waiting job needs a thread of its own: wake an idle one, or start one while there is room.
  if (jobs_.size() <= idle_ || running_.size() >= max_threads_) {
    wake_.notify_one();
    return;
  }
  const auto self = running_.emplace(running_.end());
  *self = std::thread([this, self] { work(self); });
}

void ConnectionPool::work(std::list<std::thread>::iterator self) {
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_;
    wake_.wait_for(lock, idle_exit_, [this] { return stopping_ || !jobs_.empty(); });
    --idle_;
    if (jobs_.empty()) break;  // idle too long, or stopping with nothing left to do
    auto job = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    job();
    lock.lock();
  }
  // The thread's handle moves to the ended list; whoever takes the list joins it.
  ended_.splice(ended_.end(), running_, self);
  if (running_.empty()) ended_all_.notify_all();
}

void ConnectionPool::shutdown() {
  std::unique_lock lock(mutex_);
  stopping_ = true;
  wake_.notify_all();
  ended_all_.wait(lock, [this] { return running_.empty(); });
  join_ended(lock);
}

std::size_t ConnectionPool::threads() const {
  std::lock_guard lock(mutex_);
  return running_.size();
}

}  // namespace vz::workbench::web
