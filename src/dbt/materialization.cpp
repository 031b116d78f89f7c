// Materialisation of a model from its Update Strategy analysis, and the dbt config block.
#include <fmt/format.h>
#include <fmt/ranges.h>

#include "dbt/update_strategy.hpp"
#include "inf/reader/table_attributes.hpp"
#include "support/text.hpp"

namespace vz::dbt {

namespace {

// Chooses how a model is materialised from the actions its Update Strategy analysis found, infers
// a key for merging, and writes the settings as a dbt config block. build_materialization does not
// look for a key itself: a caller that wants an inferred one calls infer_unique_key first and
// passes the result in. That inference reads the target's own definition and falls back on lookup
// conditions in the graph. The filled MaterializationConfig then becomes text in to_jinja, which
// leaves out settings that are absent or empty.
constexpr std::string_view kMergeWithoutKeyWarning =
    "Update Strategy requires merge but unique_key could not be inferred \u2014 set unique_key manually "
    "in dbt_project.yml";

// The unique_key item, or nothing when the key is absent or empty.
std::optional<std::string> unique_key_item(const UniqueKey& key) {
  if (!key) return std::nullopt;
  if (const auto* name = std::get_if<std::string>(&*key)) {
    if (name->empty()) return std::nullopt;
    return "unique_key=" + support::jinja_string_literal(*name);
  }
  // The text case has returned by now, so the variant must hold the list; std::get would throw
  // otherwise.
  const auto& names = std::get<std::vector<std::string>>(*key);
  if (names.empty()) return std::nullopt;
  std::string item = "unique_key=[";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i) item += ", ";
    item += support::jinja_string_literal(names[i]);
  }
  item += ']';
  return item;
}

using inf::reader::DataflowGraph;
using inf::reader::GraphNode;

// One name as text, several as a list, none as absent.
UniqueKey key_of(std::vector<std::string> columns) {
  if (columns.empty()) return std::nullopt;
  // A single column is kept as text so that it is written without brackets: {"ID"} becomes "ID",
  // while {"ID", "LOC"} stays a list.
  if (columns.size() == 1) return std::move(columns.front());
  return columns;
}

// The columns of a target (or source) definition whose key type names a primary key.
std::vector<std::string> pk_from_target(const GraphNode& target_node) {
  std::vector<std::string> columns;
  // The lambda is generic so that one test serves the fields of targets and of sources.
  auto collect = [&](const auto& fields) {
    for (const auto& field : fields) {
      // A substring test on the lowered text, so "PRIMARY KEY" and "Primary/Foreign Key" both
      // count, and a composite key yields several columns in field order.
      if (!field.key_type.empty() &&
          support::py::lower(field.key_type).find("primary") != std::string::npos) {
        columns.push_back(field.name);
      }
    }
  };
  if (const auto* target = std::get_if<const inf::model::Target*>(&target_node.transformation_ref)) {
    collect((*target)->fields);
  } else if (const auto* source = std::get_if<const inf::model::Source*>(&target_node.transformation_ref)) {
    collect((*source)->fields);
  }
  return columns;
}

// The name of whatever definition the node refers to, empty when it is unresolved.
std::string definition_name(const GraphNode& node) {
  return std::visit(
      [](const auto& ref) -> std::string {
        // The unresolved case has no name member, so it must be split off at compile time or the
        // other branch would not build.
        if constexpr (std::is_same_v<std::decay_t<decltype(ref)>, std::monostate>) {
          return {};
        } else {
          return ref == nullptr ? std::string() : ref->name;
        }
      },
      node.transformation_ref);
}

// The left-hand columns of the "col = ..." parts of a lookup condition joined with the capital word
// AND. Range and not-equal comparisons (">=", "<=", "!=", "^=") identify no row and give no key.
std::vector<std::string> condition_keys(std::string_view condition) {
  // For "ITEM_ID = IN_ITEM_ID AND QTY >= IN_QTY" the first part has a space before its "=" and
  // gives ITEM_ID; in the second the character before "=" is ">", so the result is {"ITEM_ID"}.
  std::vector<std::string> keys;
  for (const auto& part : support::py::split(condition, "AND")) {
    const std::string piece = support::py::strip(part);
    const auto equals = piece.find('=');
    if (equals == std::string::npos) continue;
    // The equals > 0 test guards the look at the preceding character. A part that starts with "="
    // passes on and is dropped below because its key is empty.
    if (equals > 0 && std::string_view("<>!^").find(piece[equals - 1]) != std::string_view::npos) continue;
    std::string key = support::py::strip(std::string_view(piece).substr(0, equals));
    if (!key.empty()) keys.push_back(std::move(key));
  }
  return keys;
}

// Keys from the condition of the first Lookup on the target's table (by table or instance name).
std::vector<std::string> keys_from_lookups(const GraphNode& target_node, const DataflowGraph& graph) {
  const std::string target_name = support::py::lower(target_node.instance_name);
  const std::string target_table = support::py::lower(definition_name(target_node));
  for (const auto& node : graph.nodes) {
    if (!node.is_lookup()) continue;
    const auto* lookup = std::get_if<const inf::model::Transformation*>(&node.transformation_ref);
    if (lookup == nullptr || *lookup == nullptr) continue;
    const auto scope = inf::reader::scope_of(node);
    const auto table = inf::reader::table_attribute(scope, "Lookup table name");
    if (!table || table->empty()) continue;
    const std::string lowered = support::py::lower(*table);
    // The lookup may name either the target's definition or its instance, so both are accepted,
    // without regard to case.
    if (lowered != target_table && lowered != target_name) continue;
    const auto condition = inf::reader::table_attribute(scope, "Lookup condition");
    if (!condition || condition->empty()) continue;
    auto keys = condition_keys(*condition);
    // A matching lookup whose condition yields no key does not end the search; later nodes still
    // get their turn.
    if (!keys.empty()) return keys;
  }
  return {};
}

// The sets must be equal, so an analysis that also updates or deletes does not pass and goes on to
// the merge test.
bool is_insert_and_reject(const UpdateStrategyAnalysis& analysis) {
  return analysis.actions == std::set<DmlAction>{DmlAction::INSERT, DmlAction::REJECT};
}

}  // namespace

std::string MaterializationConfig::to_jinja() const {
  std::vector<std::string> items;
  items.push_back("materialized=" + support::jinja_string_literal(materialized));
  if (incremental_strategy && !incremental_strategy->empty()) {
    items.push_back("incremental_strategy=" + support::jinja_string_literal(*incremental_strategy));
  }
  if (auto key = unique_key_item(unique_key)) items.push_back(std::move(*key));
  if (!merge_update_columns.empty()) {
    std::vector<std::string> names;
    for (const auto& column : merge_update_columns) names.push_back(support::jinja_string_literal(column));
    items.push_back(fmt::format("merge_update_columns=[{}]", fmt::join(names, ", ")));
  }
  if (!on_schema_change.empty())
    items.push_back("on_schema_change=" + support::jinja_string_literal(on_schema_change));
  // Keys from extra are written as they stand, but their values become string literals, so a
  // number or a boolean ends up quoted.
  for (const auto& [key, value] : extra) items.push_back(key + "=" + support::jinja_string_literal(value));
  // fmt reads a doubled brace as one literal brace, so four of them leave the two that Jinja
  // needs.
  return fmt::format("{{{{ config({}) }}}}", fmt::join(items, ", "));
}

// The order of the tests matters: no analysis gives a plain table, inserts with or without rejects
// append, and an update or delete leads to merge. Rejected rows write nothing, so they need no
// key.
MaterializationConfig build_materialization(const UpdateStrategyAnalysis* analysis,
                                            const UniqueKey& unique_key, std::vector<std::string>* warnings) {
  if (analysis == nullptr) return MaterializationConfig{.materialized = "table"};
  if (analysis->is_insert_only() || is_insert_and_reject(*analysis)) {
    return MaterializationConfig{.materialized = "incremental", .incremental_strategy = "append"};
  }
  if (analysis->has_update() || analysis->has_delete()) {
    // A missing key does not change the strategy: merge is still returned, and the caller learns
    // of the gap through warnings if it passed a list.
    if (!unique_key && warnings != nullptr) warnings->emplace_back(kMergeWithoutKeyWarning);
    return MaterializationConfig{
        .materialized = "incremental", .incremental_strategy = "merge", .unique_key = unique_key};
  }
  // Neither updates nor deletes remain here, so no existing row has to be found and appending is
  // enough.
  return MaterializationConfig{.materialized = "incremental", .incremental_strategy = "append"};
}

// The two origins are not mixed: one primary-key column on the target is enough to ignore the
// lookups. The result is absent when both give nothing, which is the case build_materialization
// warns about for a merge.
UniqueKey infer_unique_key(const GraphNode& target_node, const DataflowGraph& graph) {
  if (auto primary = pk_from_target(target_node); !primary.empty()) return key_of(std::move(primary));
  return key_of(keys_from_lookups(target_node, graph));
}

}  // namespace vz::dbt
