// The Databricks notebook-source form of generated PySpark code: a header cell, the import cell, the
// widget cell of the mapping parameters, a description cell, the code and a completion cell.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vz::pyspark {

inline constexpr std::string_view kNotebookHeader = "# Databricks notebook source";
inline constexpr std::string_view kCellSeparator = "# COMMAND ----------";

/// A mapping parameter as the notebook declares it: a text widget named `name` whose value, read as
/// `datatype`, is bound to the notebook variable `variable`.
struct NotebookParameter {
  std::string name;
  std::string variable;
  std::string default_value{};
  std::string datatype = "string";
};

/// What the header, widget and description cells say about a mapping.
struct NotebookMetadata {
  std::string mapping_name = "unknown";
  std::vector<NotebookParameter> parameters{};
  std::vector<std::string> source_tables{};
  std::vector<std::string> target_names{};
};

class NotebookFormatter {
 public:
  /// The main notebook of a mapping from its generated source (docstring line, import line, body).
  std::string format(std::string_view content, const NotebookMetadata& metadata) const;
  /// A plain notebook: the content, trimmed, as its one code cell, then the completion cell for `name`.
  std::string format_simple(std::string_view content, std::string_view name) const;

  /// The first line beginning "from zelto_lib_pyspark" and the rest of the content without the header
  /// docstring (and without docstring lines before the import), leading blank lines removed.
  static std::pair<std::string, std::string> split_import(std::string_view content);
  static std::string markdown_header_cell(std::string_view mapping_name,
                                          const std::vector<std::string>& source_tables,
                                          const std::vector<std::string>& target_names);
  /// One widget and one typed variable per distinct parameter name, in name order.
  static std::string parameter_cell(const std::vector<NotebookParameter>& parameters);
  static std::string markdown_description_cell(std::string_view mapping_name,
                                               const std::vector<std::string>& source_tables,
                                               const std::vector<std::string>& target_names);
};

/// The completion line of a notebook: a print of "Notebook completed successfully: " and `name`.
std::string completion_line(std::string_view name);

}  // namespace vz::pyspark
