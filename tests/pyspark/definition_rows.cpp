#include "definition_rows.hpp"

#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "dbt/model_sql_renderer.hpp"
#include "project_binding.hpp"
#include "support/numbers.hpp"
#include "support/regex.hpp"
#include "support/text.hpp"

namespace vz::pyspark::testing {

namespace {

constexpr int kRows = 3;

// Lower-cased port name to the date format an expression reads it in ("TO_DATE(X, 'YYYY/MM/DD')").
using DateFormats = std::map<std::string, std::string>;

DateFormats date_formats(const inf::model::PowermartAST& ast) {
  static const support::Regex kConversion(
      R"((?i)\b(?:TO_DATE|IS_DATE)\s*\(\s*([A-Za-z_][\w$#]*)\s*,\s*'([^']+)')");
  DateFormats formats;
  auto scan = [&](const std::vector<inf::model::Transformation>& transformations) {
    for (const auto& transformation : transformations)
      for (const auto& field : transformation.fields)
        if (field.expression_raw)
          for (const auto& match : kConversion.finditer(*field.expression_raw))
            formats.try_emplace(support::py::lower(std::string(match[1])), std::string(match[2]));
  };
  for (const auto& repository : ast.repositories)
    for (const auto& folder : repository.folders) {
      scan(folder.transformations);
      for (const auto& mapping : folder.mappings) scan(mapping.transformations);
      for (const auto& mapplet : folder.mapplets) scan(mapplet.transformations);
    }
  return formats;
}

template <typename Field>
std::vector<DefinedColumn> columns_of(const std::vector<Field>& fields, const DateFormats& formats) {
  std::vector<DefinedColumn> columns;
  std::set<std::string> seen;
  for (const auto& field : fields) {
    const std::string name = support::py::lower(field.name);
    if (!seen.insert(name).second) continue;
    const auto format = formats.find(name);
    columns.push_back({field.name, field.datatype, field.precision, field.scale,
                       format == formats.end() ? std::string() : format->second});
  }
  return columns;
}

// A date of `row` written in a date format of the tool (its fields replaced, other text kept).
std::string formatted_date(std::string_view format, int row) {
  static const std::pair<std::string_view, std::string> kFields[] = {
      {"YYYY", "2024"}, {"HH24", "10"}, {"MON", "JAN"}, {"YY", "24"},  {"MM", ""},      {"DD", ""},
      {"HH", "10"},     {"MI", "30"},   {"SS", "00"},   {"MS", "000"}, {"US", "000000"}};
  std::string out;
  const std::string upper = support::py::upper(format);
  for (std::size_t i = 0; i < upper.size();) {
    bool matched = false;
    for (const auto& [field, text] : kFields)
      if (upper.compare(i, field.size(), field) == 0) {
        out += field == "MM"   ? fmt::format("{:02}", row)
               : field == "DD" ? fmt::format("{:02}", 10 + row)
                               : text;
        i += field.size();
        matched = true;
        break;
      }
    if (!matched) out += format[i++];
  }
  return out;
}

// The table a lookup reads by name ("Lookup table name", its schema left out); empty for none.
std::string lookup_table(const inf::model::Transformation& transformation) {
  if (support::py::lower(transformation.type.text()).find("lookup") == std::string::npos) return "";
  std::string table;
  for (const auto& attribute : transformation.table_attributes)
    if (support::py::lower(attribute.name) == "lookup table name" && !support::py::is_blank(attribute.value))
      table = support::py::split(support::py::strip(attribute.value), ".").back();
  return table;
}

bool key_like(const std::string& name) {
  const std::string upper = support::py::upper(name);
  for (const std::string_view end : {"ID", "NO", "KEY", "CODE", "NUM", "_SK", "NBR"})
    if (upper.size() >= end.size() && upper.compare(upper.size() - end.size(), end.size(), end) == 0)
      return true;
  return false;
}

// A number that depends on the column's name only, so that a column of one name holds the same values
// wherever it stands.
unsigned name_hash(const std::string& name) {
  unsigned hash = 7;
  for (const char c : support::py::lower(name)) hash = hash * 31 + static_cast<unsigned char>(c);
  return hash;
}

std::string value_of(const DefinedColumn& column, int row) {
  const std::string type = dbt::duckdb_column_type(column.datatype, column.precision, column.scale);
  const int precision = static_cast<int>(support::py_int(column.precision).value_or(0));
  const int scale = static_cast<int>(support::py_int(column.scale).value_or(0));
  const bool key = key_like(column.name);
  if (type == "BOOLEAN") return row % 2 ? "1" : "0";
  if (type == "BLOB") return "";
  if (type == "DATE" || type.starts_with("TIMESTAMP")) return fmt::format("2024-{:02}-{:02}", row, 10 + row);
  if (type == "TIME") return fmt::format("10:{:02}:00", row);
  if (type.starts_with("DECIMAL") || type == "DOUBLE" || type == "FLOAT" ||
      type.find("INT") != std::string::npos) {
    const bool integral =
        type.find("INT") != std::string::npos || (type.starts_with("DECIMAL") && scale == 0);
    // Keys count rows; other numbers are bigger, as far as the digits before the point allow (none: the
    // fraction alone).
    const int digits = precision <= 0 ? 5 : precision - std::max(scale, 0);
    long step = 1;
    if (!key && digits >= 3)
      step = (digits >= 4 ? 100 : 10) * (1 + static_cast<long>(name_hash(column.name) % 3));
    const long whole = digits <= 0 ? 0 : row * step;
    if (integral) return std::to_string(whole);
    if (type == "DOUBLE" || type == "FLOAT") return fmt::format("{}.5", whole);
    return scale >= 2 ? fmt::format("{}.25", whole) : fmt::format("{}.5", whole);
  }
  // Text: a date in the format the export reads it in; a key counts rows; a flag of one character is Y or
  // N; other text is the name's start and the row, as long as the precision allows.
  if (!column.date_format.empty()) return formatted_date(column.date_format, row);
  if (key) return std::to_string(row);
  if (precision == 1) return row % 2 ? "Y" : "N";
  std::string text = support::py::upper(column.name).substr(0, 4) + std::to_string(row);
  if (precision > 0 && static_cast<int>(text.size()) > precision) text = text.substr(text.size() - precision);
  return text;
}

}  // namespace

std::map<std::string, DefinedTable> defined_tables(const inf::model::PowermartAST& ast) {
  const DateFormats formats = date_formats(ast);
  std::map<std::string, DefinedTable> tables;
  for (const auto& repository : ast.repositories)
    for (const auto& folder : repository.folders)
      for (const auto& source : folder.sources)
        if (source)
          tables.try_emplace(support::py::lower(source->name),
                             DefinedTable{source->name, columns_of(source->fields, formats)});
  for (const auto& repository : ast.repositories)
    for (const auto& folder : repository.folders)
      for (const auto& target : folder.targets)
        tables.try_emplace(support::py::lower(target.name),
                           DefinedTable{target.name, columns_of(target.fields, formats)});
  for (const auto& repository : ast.repositories)
    for (const auto& folder : repository.folders) {
      const std::vector<const inf::model::Transformation*> lookups =
          dbt::testing::folder_transformations(folder);
      for (const auto* lookup : lookups) {
        const std::string table = lookup_table(*lookup);
        if (table.empty() || tables.contains(support::py::lower(table))) continue;
        std::vector<inf::model::TransformField> fields;
        for (const auto& field : lookup->fields)
          if (support::py::upper(field.port_type.text()).find("LOOKUP") != std::string::npos)
            fields.push_back(field);
        if (!fields.empty())
          tables.emplace(support::py::lower(table), DefinedTable{table, columns_of(fields, formats)});
      }
    }
  return tables;
}

CsvTable definition_rows(const DefinedTable& table) {
  CsvTable rows;
  for (const auto& column : table.columns) rows.header.push_back(column.name);
  // The row of NULLs first, so that the last row of a group, which an Aggregator's plain ports take,
  // holds values.
  rows.rows.emplace_back(table.columns.size(), "");
  for (int row = 1; row <= kRows; ++row) {
    std::vector<std::string> values;
    for (const auto& column : table.columns) values.push_back(value_of(column, row));
    rows.rows.push_back(std::move(values));
  }
  return rows;
}

std::string parameter_value(const inf::model::Mapping& mapping, const std::string& name) {
  const std::string wanted = "$$" + support::py::upper(name);
  for (const auto& variable : mapping.mapping_variables) {
    if (support::py::upper(variable.name) != wanted) continue;
    // A date in the form both sides read; a number or a text "1", which reads as either.
    if (support::py::lower(variable.datatype).find("date") != std::string::npos) return "2024-01-15";
    return "1";
  }
  return "1";
}

}  // namespace vz::pyspark::testing
