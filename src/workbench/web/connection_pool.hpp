// The threads that serve the workbench's connections: one for each connection under way, so that a
// client that sends its request slowly or not at all holds up no other.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <thread>

#include <httplib.h>

namespace vz::workbench::web {

/// Runs each job (one accepted connection) at once on a thread of its own: an idle thread when there is
/// one, else a new thread, up to `max_threads`; past that, jobs wait their turn. A thread that finds no
/// work for `idle_exit` ends.
class ConnectionPool final : public httplib::TaskQueue {
 public:
  explicit ConnectionPool(std::size_t max_threads,
                          std::chrono::milliseconds idle_exit = std::chrono::seconds(30));
  ~ConnectionPool() override;
  ConnectionPool(const ConnectionPool&) = delete;
  ConnectionPool& operator=(const ConnectionPool&) = delete;

  void enqueue(std::function<void()> job) override;
  /// Runs the jobs still waiting, then ends and joins every thread; later jobs are dropped.
  void shutdown() override;

  /// The threads running now.
  std::size_t threads() const;

 private:
  void work(std::list<std::thread>::iterator self);
  void join_ended(std::unique_lock<std::mutex>& lock);

  const std::size_t max_threads_;
  const std::chrono::milliseconds idle_exit_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable ended_all_;
  std::deque<std::function<void()>> jobs_;
  std::list<std::thread> running_;
  std::list<std::thread> ended_;  // ended by themselves, joined by the next call
  std::size_t idle_ = 0;
  bool stopping_ = false;
};

}  // namespace vz::workbench::web
