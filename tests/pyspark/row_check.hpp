// The row check of the notebook tests: a small mapping, source rows, and the rows its notebook writes
// compared with the rows the dbt model of the same mapping gives on DuckDB from the same source rows.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "core/mapping_fixture.hpp"
#include "notebook_runner.hpp"

namespace vz::pyspark::testing {

/// One mapping with its source rows and the rows the ETL tool writes into one target.
struct RowCase {
  std::string name;
  vz::test::MappingXml mapping;
  /// Source table to its rows (header = the source's column names; "" for NULL).
  std::map<std::string, CsvTable> sources;
  /// The target whose rows are compared, and those rows (values joined by "|", normalised, sorted).
  std::string target;
  std::vector<std::string> expected;
  /// Notebook parameters ("NAME=VALUE") and the literal the dbt model's var() reads.
  std::vector<std::string> params{};
  std::string var_literal = "0";
  /// The dbt model is not compared (it computes the case differently).
  bool notebook_only = false;
  /// A second run over these source rows, which finds the tables as the first run left them, and the
  /// target's rows after it (the notebook's alone); no second run when empty.
  std::map<std::string, CsvTable> second_sources{};
  std::vector<std::string> expected_second{};
};

/// The session that runs `mapping` as the conversion finds it: the folder's own sessions first, then
/// those of its workflows and worklets; null when none does.
const inf::model::Session* session_of(const inf::model::Folder& folder, const inf::model::Mapping& mapping);

/// Runs the case: the notebooks compile and pass pyflakes, the notebook (run by the mapping's session)
/// writes `expected` and, unless `notebook_only`, the dbt model gives the same rows; a second run, when
/// asked for, writes `expected_second`. Reports failures through googletest.
void check_rows(const RowCase& c);

}  // namespace vz::pyspark::testing
