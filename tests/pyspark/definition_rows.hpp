// Rows made from an export's table definitions, for running its notebooks and models over the same data:
// a few rows of values that fit each column's datatype, precision and scale, and one row of NULLs.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "inf/model/export_records.hpp"
#include "notebook_runner.hpp"

namespace vz::pyspark::testing {

/// One column of a table definition.
struct DefinedColumn {
  std::string name;
  std::string datatype;
  std::string precision;
  std::string scale;
  /// For a text column that an expression of the export reads as a date (TO_DATE, IS_DATE), the date
  /// format it reads it in; its values are dates in that format.
  std::string date_format{};
};

/// A table the export defines: a source or target definition, or the lookup ports of a lookup that
/// reads a table the export does not define otherwise.
struct DefinedTable {
  std::string name;
  std::vector<DefinedColumn> columns;
};

/// Every table the export defines, by lower-cased name: sources first, then targets, then lookup tables
/// (the first definition of a name wins; a repeated column name, case aside, counts once). A text column
/// is a date text when an expression converts a port of its name with a literal format.
std::map<std::string, DefinedTable> defined_tables(const inf::model::PowermartAST& ast);

/// The rows of `table`: a row of NULLs, then three rows of values (a column of the same name gets the
/// same values in every table, and key-like columns, named ..ID, ..NO, ..KEY, ..CODE, count 1, 2, 3, so
/// that joins match). Values are written as the CSV files and INSERT statements take them.
CsvTable definition_rows(const DefinedTable& table);

/// A value of a mapping parameter's datatype that a notebook widget and a dbt var both read.
std::string parameter_value(const inf::model::Mapping& mapping, const std::string& name);

}  // namespace vz::pyspark::testing
