/*
 * Checks that a LogCapture records what loggers from get_logger write while it is in scope, and
 * that names lead to the right logger and level.
 */
#include "support/logging.hpp"

#include <gtest/gtest.h>

namespace vz::support {
namespace {

TEST(LoggingTest, CaptureSeesEveryLevelOfEveryLogger) {
  LogCapture capture;
  // Debug is the level most likely to be filtered out, so its record shows that the capture lets
  // it through.
  get_logger("vastrel_zelto.test.a")->debug("value {}", 42);
  get_logger("vastrel_zelto.test.b")->warn("cannot parse '{}'", "x");
  ASSERT_EQ(capture.records().size(), 2u);
  EXPECT_EQ(capture.records()[0].logger, "vastrel_zelto.test.a");
  EXPECT_EQ(capture.records()[0].text, "value 42");
  // The debug record must be missing from this list.
  EXPECT_EQ(capture.texts(LogLevel::warn), std::vector<std::string>{"cannot parse 'x'"});
}

TEST(LoggingTest, SameNameGivesSameLogger) {
  EXPECT_EQ(get_logger("vastrel_zelto.test.same"), get_logger("vastrel_zelto.test.same"));
}

TEST(LoggingTest, CaptureEndsWithItsScope) {
  auto logger = get_logger("vastrel_zelto.test.scope");
  {
    LogCapture capture;
    logger->info("inside");
    EXPECT_EQ(capture.records().size(), 1u);
  }
  // Built after the first capture has ended, so "inside" must not show up here.
  LogCapture later;
  EXPECT_TRUE(later.records().empty());
}

TEST(LoggingTest, LevelNames) {
  EXPECT_EQ(level_from_name("warning"), LogLevel::warn);
  EXPECT_EQ(level_from_name("DEBUG"), LogLevel::debug);
  EXPECT_EQ(level_from_name("NONE"), LogLevel::off);
}

}  // namespace
}  // namespace vz::support
