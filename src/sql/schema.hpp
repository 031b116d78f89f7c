// The column types of the tables that SQL text reads: some dialects compute a form by its operands' types
// (T-SQL's / of two integers drops the remainder, + of two texts joins them), which the reading takes
// from here.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "sql/ast_expr.hpp"

namespace vz::sql {

/// Tables and the types of their columns. Names match without regard to case; a table is found by the
/// last part of the path that names it (dbo.orders as orders).
class Schema {
 public:
  /// Records a column of a table, its type written as `dialect` writes types ("nvarchar(50)", "int",
  /// "NUMBER(10,0)"); words after the type ("int identity") are ignored. A type that does not read
  /// leaves the column known with an unknown type.
  void add(std::string_view table, std::string_view column, std::string_view type,
           std::string_view dialect = "");

  /// The columns of a recorded table in the order recorded, by upper-case name: their type, or a type
  /// with an empty name when it is not known; nullptr for a table not recorded.
  const std::vector<std::pair<std::string, DataType>>* columns(std::string_view table) const;
  /// True when no table is recorded.
  bool empty() const { return tables_.empty(); }
  /// Every recorded table by its key (the last part of its path, in capitals) with its columns.
  const std::unordered_map<std::string, std::vector<std::pair<std::string, DataType>>>& tables() const {
    return tables_;
  }

 private:
  std::unordered_map<std::string, std::vector<std::pair<std::string, DataType>>> tables_;
};

}  // namespace vz::sql
