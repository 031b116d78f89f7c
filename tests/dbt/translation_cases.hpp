// Table tests of the expression translator: Informatica text in, flat duckdb SQL and warnings out.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dbt/expr_translator.hpp"
#include "sql/duckdb_engine.hpp"

namespace vz::dbt::test {

/// Whether DuckDB itself reads a pinned rendering (a few fallbacks for malformed calls it cannot).
enum class Duckdb { reads, cannot_read };

/// One row: an Informatica expression, its exact duckdb rendering and the exact warnings, in order.
struct TranslationCase {
  std::string_view informatica;
  std::string_view duckdb;
  std::vector<std::string> warnings = {};
  Duckdb duckdb_reads = Duckdb::reads;
};

/// Parses `informatica`, translates it with a fresh translator built from `port_columns`, renders the
/// result flat in duckdb; the translator's warnings land in `warnings` when it is given. Fails the
/// current test when the text does not parse.
std::string translate_to_duckdb(std::string_view informatica, std::vector<std::string>* warnings = nullptr,
                                PortColumns port_columns = {}, PortTypes port_types = {});

/// Checks every row: the rendering, the warnings, and that DuckDB itself reads the rendering (when its
/// library is installed; names of columns and functions are not bound, only the spelling is checked).
void expect_translations(const std::vector<TranslationCase>& cases, const PortColumns& port_columns = {});

/// Whether a value row's translation may approximate (and must then say so in a warning).
enum class Warns { no, yes };

/// One value row: an Informatica expression over one input row and the value the ETL tool computes.
struct ValueCase {
  std::string_view informatica;
  std::string_view row;                 ///< the input row as a SELECT list: "'abc' AS s, 2 AS n"
  std::optional<std::string> expected;  ///< DuckDB's text of the expected value; none for NULL
  Warns warns = Warns::no;
};

/// Translates each row's expression, runs it on DuckDB over its input row and compares the value; a row
/// that may not warn must translate without warnings. The caller skips when DuckDB is missing.
void expect_values(const std::vector<ValueCase>& cases, const PortTypes& port_types = {});

}  // namespace vz::dbt::test
