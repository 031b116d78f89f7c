// Helpers of the rule tests: stand-ins for the rules other work adds (a source qualifier without
// override, a generator of row numbers), running a dispatch, and comparing a query's rows in DuckDB.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "core/rule_dispatcher.hpp"
#include "dbt/rules/node_input.hpp"
#include "dbt/rules/upstream_outputs.hpp"
#include "inf/reader/reader_api.hpp"
#include "mapping_fixture.hpp"
#include "sql/api.hpp"
#include "sql/duckdb_engine.hpp"
#include "test_support/test_paths.hpp"

namespace vz::dbt::rules::test {

/// A source qualifier without override: its ports selected from the source table it reads.
class QualifierStandIn final : public core::TranslationRule {
 public:
  QualifierStandIn()
      : TranslationRule({"QualifierStandIn", {inf::model::TransformationType::SOURCE_QUALIFIER}, 20}) {}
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
  GeneratorStandIn()
      : TranslationRule({"GeneratorStandIn", {inf::model::TransformationType::SEQUENCE}, 110}) {}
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

/// Calls `visit` with every folder of every real export, the file named in the trace; false when the
/// exports folder is absent (the caller skips).
inline bool for_each_real_folder(const std::function<void(const inf::model::Folder&)>& visit) {
  const auto files = vz::test::shared_export_files();
  for (const auto& file : files) {
    SCOPED_TRACE(file.string());
    const inf::model::PowermartAST ast = inf::reader::parse_powermart(file);
    for (const auto& repository : ast.repositories)
      for (const auto& folder : repository.folders) visit(folder);
  }
  return !files.empty();
}

/// Dispatches `rules` over every mapping of `folder` once per target and hands each context to `check`,
/// the mapping named in the trace; returns how many targets were dispatched.
inline std::size_t dispatch_every_target(const inf::model::Folder& folder, const core::RuleList& rules,
                                         const std::function<void(const core::MappingContext&)>& check) {
  std::size_t targets = 0;
  for (const auto& mapping : folder.mappings) {
    if (!mapping.dataflow_graph) continue;
    SCOPED_TRACE(mapping.name);
    const auto& graph = *mapping.dataflow_graph;
    const auto facts = std::make_shared<const inf::reader::PortFacts>(
        graph, inf::reader::MappingScope{.mapping = &mapping, .folder = &folder});
    for (const auto& node : graph.nodes) {
      if (node.instance_type != "TARGET") continue;
      core::MappingContext context(mapping, &folder, graph, node.instance_name, facts);
      EXPECT_NO_THROW(core::dispatch_mapping(context, rules));
      check(context);
      ++targets;
    }
  }
  return targets;
}

}  // namespace vz::dbt::rules::test
