/*
 * Splits an index range into near-equal consecutive runs, one thread each, and reports the first
 * failure in run order.
 */
#include "support/parallel.hpp"

#include <algorithm>
#include <exception>
#include <thread>
#include <vector>

#include "support/deep_stack.hpp"

namespace vz::support {

unsigned thread_count(unsigned threads) {
  return threads ? threads : std::max(1u, std::thread::hardware_concurrency());
}

void for_each_run(std::size_t n, unsigned threads, std::size_t min_run,
                  const std::function<void(std::size_t begin, std::size_t end)>& work) {
  if (n == 0) return;
  // Rounding down keeps runs from falling below min_run: 10 indices with min_run 4 make 2 runs.
  const std::size_t runs =
      std::clamp<std::size_t>(n / std::max<std::size_t>(min_run, 1), 1, thread_count(threads));
  if (runs == 1) return work(0, n);
  std::vector<std::exception_ptr> errors(runs);
  {
    // Leaving this block joins the threads, so `errors` is complete when read.
    std::vector<std::jthread> workers;
    workers.reserve(runs);
    for (std::size_t r = 0; r < runs; ++r)
      workers.emplace_back([&, r] {
        try {
          // Neighbouring runs share a bound: 10 indices in 3 runs split at 3 and 6.
          run_on_deep_stack([&] { work(n * r / runs, n * (r + 1) / runs); });
        } catch (...) {
          errors[r] = std::current_exception();
        }
      });
  }
  for (const auto& error : errors)
    if (error) std::rethrow_exception(error);
}

}  // namespace vz::support
