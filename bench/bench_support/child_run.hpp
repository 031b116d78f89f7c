// Measuring one piece of work in a child process of its own: its figures, and the peak of its resident
// memory above what the process held when the work began.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

namespace vz::bench {

/// The resident memory of this process now, in bytes (0 when /proc cannot be read).
std::size_t resident_bytes();

/// Starts a new peak of resident memory at the current size (Linux clear_refs).
void reset_peak_resident();

/// The peak of resident memory since the last reset_peak_resident, in bytes.
std::size_t peak_resident_bytes();

/// Runs `work` in a forked child, so that no earlier run's heap is reused, and returns the figures it
/// returned. The child may use VZ_BENCH_MEMORY_MB of address space (8192 by default), so that a run that
/// grows out of bounds fails instead of taking the machine's memory. Throws std::runtime_error with the
/// child's message when the work throws or the child dies.
std::vector<double> run_in_child(const std::function<std::vector<double>()>& work);

}  // namespace vz::bench
