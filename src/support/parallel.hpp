// Splitting independent work over the cores.
#pragma once

#include <cstddef>
#include <functional>

namespace vz::support {

/// The number of threads that `threads` asks for: itself, or every core the machine has when 0.
unsigned thread_count(unsigned threads);

/// Runs `work(begin, end)` over consecutive runs of the indices below `n`, each on a thread of its own
/// (with the stack of run_on_deep_stack), on at most `threads` threads (every core when 0) and with at
/// least `min_run` indices a run, and waits for them all. When runs throw, what the first of them threw
/// is thrown again once every run has returned. With one run, `work` runs on the calling thread.
void for_each_run(std::size_t n, unsigned threads, std::size_t min_run,
                  const std::function<void(std::size_t begin, std::size_t end)>& work);

}  // namespace vz::support
