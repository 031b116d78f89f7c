// Materialisation of a model from its Update Strategy analysis, and the dbt config block.
#include <fmt/format.h>

#include "dbt/update_strategy.hpp"

namespace vz::dbt {

namespace {

constexpr std::string_view kMergeWithoutKeyWarning =
    "Update Strategy requires merge but unique_key could not be inferred \u2014 set unique_key manually "
    "in dbt_project.yml";

// The unique_key item, or nothing when the key is absent or empty.
std::optional<std::string> unique_key_item(const UniqueKey& key) {
  if (!key) return std::nullopt;
  if (const auto* name = std::get_if<std::string>(&*key)) {
    if (name->empty()) return std::nullopt;
    return fmt::format("unique_key='{}'", *name);
  }
  const auto& names = std::get<std::vector<std::string>>(*key);
  if (names.empty()) return std::nullopt;
  std::string item = "unique_key=[";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i) item += ", ";
    item += fmt::format("'{}'", names[i]);
  }
  item += ']';
  return item;
}

bool is_insert_and_reject(const UpdateStrategyAnalysis& analysis) {
  return analysis.actions == std::set<DmlAction>{DmlAction::INSERT, DmlAction::REJECT};
}

}  // namespace

std::string MaterializationConfig::to_jinja() const {
  std::vector<std::string> items;
  items.push_back(fmt::format("materialized='{}'", materialized));
  if (incremental_strategy && !incremental_strategy->empty()) {
    items.push_back(fmt::format("incremental_strategy='{}'", *incremental_strategy));
  }
  if (auto key = unique_key_item(unique_key)) items.push_back(std::move(*key));
  if (!on_schema_change.empty()) items.push_back(fmt::format("on_schema_change='{}'", on_schema_change));
  for (const auto& [key, value] : extra) items.push_back(fmt::format("{}='{}'", key, value));
  return fmt::format("{{{{ config({}) }}}}", fmt::join(items, ", "));
}

MaterializationConfig build_materialization(const UpdateStrategyAnalysis* analysis,
                                            const UniqueKey& unique_key, std::vector<std::string>* warnings) {
  if (analysis == nullptr) return MaterializationConfig{.materialized = "table"};
  if (analysis->is_insert_only() || is_insert_and_reject(*analysis)) {
    return MaterializationConfig{.materialized = "incremental", .incremental_strategy = "append"};
  }
  if (analysis->has_update() || analysis->has_delete()) {
    if (!unique_key && warnings != nullptr) warnings->emplace_back(kMergeWithoutKeyWarning);
    return MaterializationConfig{
        .materialized = "incremental", .incremental_strategy = "merge", .unique_key = unique_key};
  }
  return MaterializationConfig{.materialized = "incremental", .incremental_strategy = "append"};
}

}  // namespace vz::dbt
