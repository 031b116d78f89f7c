// Running work that walks deep trees on a thread whose stack has room for them.
#pragma once

#include <cstddef>
#include <functional>

namespace vz::support {

/// The stack of a thread that translates mappings. A mapping's query nests the query of every step
/// before it, so its trees are as deep as its longest chain of steps (about a kilobyte of stack a step);
/// the pages are only reserved, and taken as deep walks reach them.
inline constexpr std::size_t kDeepStackBytes = std::size_t{256} << 20;

/// Runs `work` on a thread of its own with a stack of `stack_bytes` and waits for it; what `work` throws
/// is thrown again here. When no such thread can be started, `work` runs on the calling thread.
void run_on_deep_stack(const std::function<void()>& work, std::size_t stack_bytes = kDeepStackBytes);

}  // namespace vz::support
