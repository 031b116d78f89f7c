// Helpers of the rule tests: stand-ins for the rules other work adds (a source qualifier without
// override, a generator of row numbers), running a dispatch, and comparing a query's rows in DuckDB.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include <fmt/format.h>

#include "core/rule_dispatcher.hpp"
#include "dbt/rules/node_input.hpp"
#include "dbt/rules/upstream_outputs.hpp"
#include "mapping_fixture.hpp"
#include "sql/api.hpp"
#include "sql/duckdb_engine.hpp"

namespace vz::dbt::rules::test {

/// A source qualifier without override: its ports selected from the source table it reads.
class QualifierStandIn final : public core::TranslationRule {
 public:
  QualifierStandIn() : TranslationRule({"QualifierStandIn", {"Source Qualifier"}, 20}) {}
  core::NodeOutputP translate(const inf::reader::GraphNode& node,
                              core::MappingContext& context) const override {
    const auto input = resolve_node_input(node, context, "Source Qualifier");
    if (!input) return core::make_output({});
    std::vector<sql::NodeP> items;
    std::vector<std::string> columns;
    for (const auto& port : output_port_names(node)) {
      const auto it = input->port_columns.find(port);
      if (it == input->port_columns.end()) continue;
      columns.push_back(port);
      items.push_back(sql::alias(sql::column(it->second), port));
    }
    return core::make_output(
        {.columns = columns,
         .sql_expr = sql::select(std::move(items), sql::table(*input->output->source_table))});
  }
};

/// A generator without rows of its own: NEXTVAL numbers the rows of whatever reads it, from 100.
class GeneratorStandIn final : public core::TranslationRule {
 public:
  GeneratorStandIn() : TranslationRule({"GeneratorStandIn", {"Sequence"}, 110}) {}
  core::NodeOutputP translate(const inf::reader::GraphNode& /*node*/,
                              core::MappingContext& /*context*/) const override {
    sql::NodeP value = sql::add(sql::integer(99), sql::window(sql::func("ROW_NUMBER"), {}));
    return core::make_output({.columns = {"NEXTVAL"}, .computed_columns = {{"NEXTVAL", value}}});
  }
};

/// Dispatches `loaded` for `target` with `rules` and returns the context.
inline core::MappingContext dispatch(const vz::test::LoadedMapping& loaded, const core::RuleList& rules,
                                     std::optional<std::string> target = {}) {
  core::MappingContext context = loaded.context(std::move(target));
  core::dispatch_mapping(context, rules);
  return context;
}

/// The engine, or null (the caller skips; CI must have it).
inline sql::testing::DuckdbEngine* engine() { return sql::testing::optional_engine(); }

/// Runs each statement of `setup`, then checks that `query` gives exactly the rows of `expected` (a
/// query or VALUES list), duplicates counted, order ignored.
inline void expect_rows(sql::testing::DuckdbEngine& engine, const std::vector<std::string>& setup,
                        const std::string& text, std::string_view expected) {
  for (const auto& statement : setup) ASSERT_EQ(engine.execute(statement), "") << statement;
  const std::string check = fmt::format(
      "SELECT CASE WHEN (SELECT count(*) FROM (({0}) EXCEPT ALL ({1}))) = 0 AND "
      "(SELECT count(*) FROM (({1}) EXCEPT ALL ({0}))) = 0 THEN 1 ELSE error('got ' || "
      "(SELECT COALESCE(string_agg(CAST(q AS VARCHAR), '; '), 'no rows') FROM ({0}) q)) END",
      text, expected);
  EXPECT_EQ(engine.execute(check), "") << text;
}

/// The same for a tree, rendered for DuckDB.
inline void expect_rows(sql::testing::DuckdbEngine& engine, const std::vector<std::string>& setup,
                        const sql::NodeP& query, std::string_view expected) {
  ASSERT_TRUE(query) << "no SQL";
  expect_rows(engine, setup, sql::render(query, "duckdb"), expected);
}

}  // namespace vz::dbt::rules::test
