/*
 * Builds a qualifier's output from the query that build_qualifier_query derives from the node and
 * its facts, and passes that query's warnings and variables to the mapping context.
 */
#include "dbt/rules/source_qualifier_rule.hpp"

#include "dbt/model_sql_renderer.hpp"
#include "dbt/qualifier_query.hpp"

namespace vz::dbt::rules {

// The table is named through a placeholder, not directly; columns keep the order given.
sql::NodeP build_select(const std::vector<std::string>& columns, const std::string& source_table) {
  std::vector<sql::NodeP> items;
  for (const auto& column : columns) items.push_back(sql::column(column));
  return sql::select(std::move(items), sql::table(make_source_placeholder(source_table)));
}

core::NodeOutputP SourceQualifierRule::translate(const inf::reader::GraphNode& node,
                                                 core::MappingContext& context) const {
  const auto* facts = context.facts().transformations().qualifier(node.instance_name);
  if (!facts) return core::make_output({});
  QualifierQuery query = build_qualifier_query(node, *facts, context.facts());
  // Warnings and variables are recorded before the check for a query, so they reach the context
  // even when the output is empty.
  context.warnings.insert(context.warnings.end(), query.warnings.begin(), query.warnings.end());
  context.variables_used.insert(query.variables.begin(), query.variables.end());
  if (!query.query) return core::make_output({});
  return core::make_output({.columns = std::move(query.columns),
                            .sql_expr = std::move(query.query),
                            .source_table = std::move(query.source_table),
                            .sort_keys = std::move(query.sort_keys)});
}

}  // namespace vz::dbt::rules
