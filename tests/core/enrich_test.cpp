/*
 * Checks that the core names are the parser's own functions, by comparing addresses rather than
 * results.
 */
#include "core/enrich.hpp"

#include <gtest/gtest.h>

namespace vz::core {
namespace {

TEST(EnrichTest, OffersTheReadingPipelinesOwnOperations) {
  EXPECT_EQ(&core::parse_expression, &inf::parser::parse_expression);
  EXPECT_EQ(&core::enrich_with_expressions, &inf::parser::enrich_with_expressions);
}

}  // namespace
}  // namespace vz::core
