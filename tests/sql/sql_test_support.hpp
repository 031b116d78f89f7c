// Helpers shared by the SQL layer's tests: rendering with the round trip built in.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "sql/api.hpp"

namespace vz::sql::testing {

/// Renders `tree` and checks that the text reads back, in the same dialect and in the generic one,
/// to a tree that renders the same text again: render(parse(render(t))) == render(t).
inline std::string render_round_trip(const NodeP& tree, std::string_view dialect = "duckdb",
                                     bool pretty = false) {
  std::string text = render(tree, dialect, pretty);
  for (std::string_view reader : {dialect, std::string_view("")}) {
    try {
      NodeP again = parse_one(text, reader);
      EXPECT_EQ(render(again, dialect, pretty), text) << "read back in '" << reader << "'";
    } catch (const std::exception& e) {
      ADD_FAILURE() << "rendered text does not read back in '" << reader << "': " << e.what() << "\n" << text;
    }
  }
  return text;
}

}  // namespace vz::sql::testing
