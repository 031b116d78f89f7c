#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dbt/update_strategy.hpp"

namespace vz::dbt {
namespace {

using Keys = std::vector<std::string>;

TEST(Materialization, ConfigBlockText) {
  struct Row {
    MaterializationConfig config;
    std::string expected;
  };
  const std::vector<Row> rows = {
      {{.materialized = "table"},
       "{{ config(materialized='table', on_schema_change='append_new_columns') }}"},
      {{.materialized = "incremental", .incremental_strategy = "append"},
       "{{ config(materialized='incremental', incremental_strategy='append', "
       "on_schema_change='append_new_columns') }}"},
      {{.materialized = "incremental", .incremental_strategy = "merge", .unique_key = "ID"},
       "{{ config(materialized='incremental', incremental_strategy='merge', unique_key='ID', "
       "on_schema_change='append_new_columns') }}"},
      {{.materialized = "incremental", .incremental_strategy = "merge", .unique_key = Keys{"A", "B"}},
       "{{ config(materialized='incremental', incremental_strategy='merge', unique_key=['A', 'B'], "
       "on_schema_change='append_new_columns') }}"},
      // a one-element list keeps the bracket form
      {{.materialized = "incremental", .unique_key = Keys{"A"}},
       "{{ config(materialized='incremental', unique_key=['A'], on_schema_change='append_new_columns') }}"},
      // empty keys, an empty strategy and an empty on_schema_change leave their items out
      {{.materialized = "incremental", .incremental_strategy = "", .unique_key = Keys{}},
       "{{ config(materialized='incremental', on_schema_change='append_new_columns') }}"},
      {{.materialized = "incremental", .unique_key = "", .on_schema_change = ""},
       "{{ config(materialized='incremental') }}"},
      // extra items follow, in insertion order; quotes are written as they are
      {{.materialized = "table", .extra = {{"schema", "stg"}, {"alias", "o'brien"}}},
       "{{ config(materialized='table', on_schema_change='append_new_columns', schema='stg', "
       "alias='o'brien') }}"},
  };
  for (const auto& row : rows) EXPECT_EQ(row.config.to_jinja(), row.expected);
}

UpdateStrategyAnalysis analysis_of(std::set<DmlAction> actions) {
  UpdateStrategyAnalysis analysis;
  analysis.actions = std::move(actions);
  return analysis;
}

TEST(Materialization, ChosenByActions) {
  using enum DmlAction;
  struct Row {
    std::optional<std::set<DmlAction>> actions;  // nothing: no analysis
    std::string expected;
  };
  const std::string append =
      "{{ config(materialized='incremental', incremental_strategy='append', "
      "on_schema_change='append_new_columns') }}";
  const std::string merge_with_key =
      "{{ config(materialized='incremental', incremental_strategy='merge', unique_key='ID', "
      "on_schema_change='append_new_columns') }}";
  const std::vector<Row> rows = {
      {std::nullopt, "{{ config(materialized='table', on_schema_change='append_new_columns') }}"},
      {std::set{INSERT}, append},
      {std::set{INSERT, REJECT}, append},
      {std::set{REJECT}, append},
      {std::set<DmlAction>{}, append},
      {std::set{UPDATE}, merge_with_key},
      {std::set{DELETE}, merge_with_key},
      {std::set{INSERT, UPDATE, DELETE, REJECT}, merge_with_key},
  };
  for (const auto& row : rows) {
    std::vector<std::string> warnings;
    const auto analysis = row.actions ? std::optional(analysis_of(*row.actions)) : std::nullopt;
    const auto config = build_materialization(analysis ? &*analysis : nullptr, "ID", &warnings);
    EXPECT_EQ(config.to_jinja(), row.expected);
    EXPECT_TRUE(warnings.empty());
  }
}

TEST(Materialization, MergeWithoutKeyWarnsOnlyWhenTheKeyIsAbsent) {
  const auto analysis = analysis_of({DmlAction::INSERT, DmlAction::UPDATE});
  std::vector<std::string> warnings = {"earlier"};
  auto config = build_materialization(&analysis, std::nullopt, &warnings);
  EXPECT_EQ(config.incremental_strategy, "merge");
  EXPECT_FALSE(config.unique_key.has_value());
  EXPECT_EQ(warnings, (std::vector<std::string>{
                          "earlier",
                          "Update Strategy requires merge but unique_key could not be inferred \u2014 set "
                          "unique_key manually in dbt_project.yml"}));

  // without a list to append to, the same configuration and no failure
  EXPECT_EQ(build_materialization(&analysis).to_jinja(), config.to_jinja());

  // an empty key is a key: no warning, and no unique_key item
  for (const UniqueKey& empty : {UniqueKey(""), UniqueKey(Keys{})}) {
    std::vector<std::string> none;
    const auto merged = build_materialization(&analysis, empty, &none);
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(merged.to_jinja(),
              "{{ config(materialized='incremental', incremental_strategy='merge', "
              "on_schema_change='append_new_columns') }}");
  }

  // a list key is stored as given
  const auto deleted = analysis_of({DmlAction::DELETE});
  std::vector<std::string> none;
  EXPECT_EQ(build_materialization(&deleted, Keys{"A", "B"}, &none).unique_key, UniqueKey(Keys{"A", "B"}));
  EXPECT_TRUE(none.empty());
}

TEST(Materialization, InsertOnlyDropsTheGivenKey) {
  const auto analysis = analysis_of({DmlAction::INSERT});
  EXPECT_FALSE(build_materialization(&analysis, "ID").unique_key.has_value());
}

}  // namespace
}  // namespace vz::dbt
