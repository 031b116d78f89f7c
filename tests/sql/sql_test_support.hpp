// Helpers shared by the SQL layer's tests: rendering with the round trip built in.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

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

/// One statement (or script) in a source dialect and its DuckDB text.
struct TranspileRow {
  const char* input;
  const char* duckdb;
  bool reads_back = true;         ///< false where the DuckDB text keeps a form only the source dialect reads
  const char* warning = nullptr;  ///< the start of the first soft problem the reading reports, if any
};

/// Checks that each input reads in `dialect` (its column references typed by `schema` when one is given)
/// and renders exactly as its DuckDB text, and that the DuckDB text reads back (in "duckdb" and in the
/// generic dialect) to the same text. An input of several statements renders them joined by "; ". A row
/// with a warning reports that soft problem first; any other row reads with none.
inline void expect_transpiles(std::string_view dialect, const std::vector<TranspileRow>& rows,
                              const Schema* schema = nullptr) {
  for (const auto& row : rows) {
    SCOPED_TRACE(row.input);
    try {
      std::vector<ParseProblem> problems;
      const std::vector<NodeP> trees = parse(row.input, dialect, problems, schema);
      if (row.warning) {
        if (problems.empty()) {
          ADD_FAILURE() << "no warning";
        } else {
          EXPECT_EQ(problems.front().description.rfind(row.warning, 0), 0u) << problems.front().description;
        }
      } else {
        for (const auto& p : problems) ADD_FAILURE() << "unexpected warning: " << p.description;
      }
      std::string text;
      for (const NodeP& tree : trees) {
        if (!tree) continue;
        if (!text.empty()) text += "; ";
        text += row.reads_back ? render_round_trip(tree, "duckdb") : render(tree, "duckdb");
      }
      EXPECT_EQ(text, row.duckdb);
    } catch (const std::exception& e) {
      ADD_FAILURE() << "does not read in '" << dialect << "': " << e.what();
    }
  }
}

/// Checks that each input fails to read in `dialect` with a description starting as given.
inline void expect_rejects(std::string_view dialect, const std::vector<TranspileRow>& rows) {
  for (const auto& row : rows) {
    SCOPED_TRACE(row.input);
    try {
      parse(row.input, dialect);
      ADD_FAILURE() << "read without error";
    } catch (const ParseError& e) {
      EXPECT_EQ(e.problems().front().description.rfind(row.duckdb, 0), 0u) << e.what();
    }
  }
}

}  // namespace vz::sql::testing
