#include "support/deep_stack.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace vz::support {
namespace {

// A walk one frame per level, each frame holding some bytes, as a tree walk's frames do.
std::size_t descend(std::size_t levels) {
  volatile char frame[256] = {};
  frame[levels % sizeof(frame)] = 1;
  // Read after the call, the frame stays live across it (frame[0] is never 2).
  return levels == 0 ? 0 : 1 + descend(levels - 1) + (frame[0] == 2);
}

// A walk far deeper than a usual thread's stack of 8 MiB holds (about 100 MiB of frames) ends.
TEST(DeepStackTest, AWalkDeeperThanAUsualStackEnds) {
  constexpr std::size_t kLevels = 400'000;
  std::size_t depth = 0;
  run_on_deep_stack([&] { depth = descend(kLevels); });
  EXPECT_EQ(depth, kLevels);
}

TEST(DeepStackTest, WhatTheWorkThrowsIsThrownToTheCaller) {
  EXPECT_THROW(run_on_deep_stack([] { throw std::runtime_error("no such port"); }), std::runtime_error);
}

}  // namespace
}  // namespace vz::support
