// The dbt snapshot of a type-2 dimension table: which target instances feed it and the snapshot
// model made from them.
#include <unordered_map>
#include <unordered_set>

#include "dbt/mapping_translator.hpp"
#include "dbt/template_text.hpp"
#include "dbt/update_strategy.hpp"
#include "inf/reader/table_attributes.hpp"
#include "sql/builders.hpp"
#include "support/text.hpp"

namespace vz::dbt::detail {

namespace {

using inf::reader::DataflowGraph;
using inf::reader::GraphNode;

// Written as the unique key when snapshot_key finds none, so the snapshot file is still generated;
// a model warning then asks for manual configuration.
constexpr const char* kKeyPlaceholder = "TODO_SET_UNIQUE_KEY";

// True when some edge of the graph ends in this field of the instance. The instance name must
// match exactly, while the column is compared upper-cased on both sides, so "eff_date" matches an
// edge into EFF_DATE.
bool writes_column(const DataflowGraph& graph, const std::string& instance, const std::string& column) {
  const std::string wanted = support::py::upper(column);
  for (const auto& edge : graph.edges)
    if (edge.to_instance == instance && support::py::upper(edge.to_field) == wanted) return true;
  return false;
}

// Whether an Update Strategy wired straight into `instance` only updates, deletes or rejects rows.
bool fed_by_non_inserting_update_strategy(const DataflowGraph& graph, const std::string& instance,
                                          std::unordered_map<std::string, bool>& inserts_by_strategy) {
  for (const auto& edge : graph.edges) {
    if (edge.to_instance != instance) continue;
    const GraphNode* from = graph.nodes.find(edge.from_instance);
    if (from == nullptr || !from->is(inf::model::TransformationType::UPDATE_STRATEGY)) continue;
    // A strategy can have many edges into one instance and can feed several members, so its result
    // is worked out once and kept in the map that inserts_versions shares between calls. The entry
    // starts as true: a strategy without an expression attribute counts as inserting.
    auto [known, fresh] = inserts_by_strategy.try_emplace(std::string(edge.from_instance), true);
    if (fresh) {
      const auto expression =
          inf::reader::table_attribute(inf::reader::scope_of(*from), "Update Strategy Expression");
      if (expression)
        known->second = analyze_update_strategy(*expression).actions.contains(DmlAction::INSERT);
    }
    // One strategy that never inserts settles the answer, even when other edges into the instance
    // come from elsewhere.
    if (!known->second) return true;
  }
  return false;
}

// The key holds either one name or a list of names, and empty() works on both: an empty string and
// an empty list both count as no key.
bool names_a_column(const core::ScdKey& key) {
  return std::visit([](const auto& names) { return !names.empty(); }, key);
}

// The detector's key, else the key the target's definition and lookups give.
std::optional<core::ScdKey> snapshot_key(const TranslatedTarget& lead) {
  // A detected key that is present but empty does not count and falls through to the inferred one.
  // When that is missing or empty too, the caller gets nullopt and writes the placeholder.
  if (lead.scd.unique_key && names_a_column(*lead.scd.unique_key)) return lead.scd.unique_key;
  const UniqueKey inferred = infer_unique_key(*lead.node, lead.context->graph);
  if (inferred && names_a_column(*inferred)) return *inferred;
  return std::nullopt;
}

}  // namespace

// UNION ALL pairs columns by position, so each select lists the first branch's columns in that
// branch's order. With ID and NAME in the first branch and only "id" in the second, the second
// select is "id AS ID, NULL AS NAME".
sql::NodeP union_of_branches(const std::vector<const TranslatedTarget*>& branches) {
  std::vector<std::string> columns;
  std::unordered_set<std::string> seen;
  // Names that differ only in letter case are one column here; the first spelling is kept and
  // names the union's output.
  for (const auto& column : branches.front()->columns)
    if (seen.insert(support::py::upper(column.name)).second) columns.push_back(column.name);
  std::vector<sql::NodeP> selects;
  for (std::size_t i = 0; i < branches.size(); ++i) {
    std::unordered_map<std::string, std::string> own;  // upper-cased name -> the branch's spelling
    for (const auto& column : branches[i]->columns) own.emplace(support::py::upper(column.name), column.name);
    std::vector<sql::NodeP> items;
    for (const auto& column : columns) {
      const auto found = own.find(support::py::upper(column));
      if (found == own.end())
        items.push_back(sql::alias(sql::null(), column));
      else if (found->second != column)
        items.push_back(sql::alias(sql::column(found->second), column));
      else
        items.push_back(sql::column(column));
    }
    // The derived tables are numbered from 1 in branch order: versions_1, versions_2 and so on.
    selects.push_back(sql::select(std::move(items),
                                  sql::derived(branches[i]->sql_expr, "versions_" + std::to_string(i + 1))));
  }
  return sql::union_all(std::move(selects));
}

// Keeps the order in which sources first appear. The newline between name and table keeps pairs
// such as "a" + "bc" and "ab" + "c" apart in the set; letter case counts.
std::vector<DbtSource> merged_sources(const std::vector<const TranslatedTarget*>& branches) {
  std::vector<DbtSource> sources;
  std::unordered_set<std::string> taken;
  for (const auto* branch : branches)
    for (const auto& source : branch->sources)
      if (taken.insert(source.name + "\n" + source.table).second) sources.push_back(source);
  return sources;
}

// Gives one flag per member at the same index, which snapshot_models relies on when it pairs the
// two lists.
std::vector<bool> inserts_versions(const std::vector<TranslatedTarget*>& members,
                                   const DataflowGraph& graph) {
  std::unordered_map<std::string, bool> inserts_by_strategy;
  std::vector<bool> inserts;
  bool any = false;
  for (const auto* member : members) {
    const std::string& instance = member->node->instance_name;
    const auto& start = member->scd.effective_start;
    // A new version always carries its start date; a branch that only closes old versions never
    // writes it, or runs through an Update Strategy that does not insert.
    const bool versions = !fed_by_non_inserting_update_strategy(graph, instance, inserts_by_strategy) &&
                          (!start || writes_column(graph, instance, *start));
    inserts.push_back(versions);
    any = any || versions;
  }
  // When no member qualifies, all of them count as inserting. Without this, snapshot_models would
  // have no branch and would take front() of an empty vector.
  if (!any) inserts.assign(members.size(), true);
  return inserts;
}

// Makes one snapshot for the whole group, which must hold at least one member. Members that insert
// versions supply the rows; those that close versions are recorded and reported. When version
// columns are derived, a dimension model over the snapshot follows it in the result.
std::vector<DbtModel> snapshot_models(const std::vector<TranslatedTarget*>& members,
                                      const inf::model::Mapping& mapping, const inf::model::Folder& folder) {
  const auto inserts = inserts_versions(members, members.front()->context->graph);
  std::vector<const TranslatedTarget*> branches;
  for (std::size_t i = 0; i < members.size(); ++i)
    if (inserts[i]) branches.push_back(members[i]);
  // The lead is the first inserting member, not always the first member: with flags {false, true}
  // it is the second. Its key, columns and analysis stand for the group, and warnings go to its
  // context.
  const TranslatedTarget& lead = *branches.front();
  core::MappingContext& context = *lead.context;
  const core::SCDAnalysis& scd = lead.scd;

  const auto table = core::target_table_name(*lead.node);
  // The name opens the snapshot block ("{% snapshot name %}"), so it is a Jinja name.
  const std::string name =
      "snap_" + jinja_name(table && !table->empty() ? support::py::lower(*table) : lead.name);
  // Used in messages and for the dimension model, so the table keeps its own letter case here,
  // unlike in the snapshot name.
  const std::string table_text = table && !table->empty() ? *table : lead.node->instance_name;

  auto key = snapshot_key(lead);
  VersionColumns versions;
  if (key) {
    // Both forms of the key become a list, so a single name "ID" is passed on as {"ID"}.
    const std::vector<std::string> business_key = std::visit(
        [](const auto& names) -> std::vector<std::string> {
          if constexpr (std::is_same_v<std::decay_t<decltype(names)>, std::string>)
            return {names};
          else
            return names;
        },
        *key);
    // All members go in with their flags, not just the branches, so the closing ones are seen here
    // too.
    versions = version_columns(members, inserts, business_key);
  } else {
    key = std::string(kKeyPlaceholder);
    context.model_warnings.push_back(
        "unique_key could not be inferred for snapshot \u2014 using TODO placeholder, manual configuration "
        "required");
  }

  // A single branch keeps its own select and sources; the union wrapper is built only for two or
  // more.
  std::vector<DbtSource> sources = branches.size() > 1 ? merged_sources(branches) : lead.sources;
  sql::NodeP select = branches.size() > 1 ? union_of_branches(branches) : lead.sql_expr;
  std::string this_code;
  if (versions.derived()) {
    // What the snapshot reads of its own table is the dimension over its versions so far.
    select = sql::transform(select, [&](const sql::NodeP& node) -> sql::NodeP {
      const auto* read = node->try_as<sql::Table>();
      // Only a table whose whole path is the one-part placeholder is replaced. The read's alias is
      // kept so that columns qualified with it still resolve.
      if (!read || read->path != std::vector<std::string>{std::string(kThisPlaceholder)}) return node;
      return sql::derived(versions_select(versions, sql::table(kThisPlaceholder, "snapshot_versions")),
                          read->alias.empty() ? table_text : read->alias);
    });
    // A snapshot table also holds the columns dbt adds itself, so they are listed beside the
    // version columns.
    std::vector<RelationColumn> stored = versions.columns;
    for (const char* column : {"dbt_scd_id", "dbt_updated_at", "dbt_valid_from", "dbt_valid_to"})
      stored.push_back({column, std::string_view(column) == "dbt_scd_id" ? "VARCHAR" : "TIMESTAMP"});
    this_code = template_code(this_relation(stored));
  }
  const std::string select_sql = render_model_sql(select, sources, folder, lead.own_columns, this_code);

  core::SnapshotStrategy strategy = core::choose_snapshot_strategy(scd);
  // A time column the load leaves empty would never tell one version from the next.
  if (strategy.strategy == "timestamp" && strategy.updated_at &&
      !writes_column(context.graph, lead.node->instance_name, *strategy.updated_at)) {
    context.model_warnings.push_back("Snapshot " + name + ": the mapping does not load '" +
                                     *strategy.updated_at +
                                     "' \u2014 check strategy used instead of timestamp");
    // Falls back to the check columns the analysis names, or to "all" when it names none;
    // updated_at is cleared because the check strategy compares values instead.
    const bool named = scd.check_columns && !scd.check_columns->empty();
    strategy = {"check", std::nullopt, named ? *scd.check_columns : std::vector<std::string>{"all"}};
  }
  // The version columns change from one version to the next by themselves: only the others are checked.
  if (versions.derived() && strategy.check_cols == std::vector<std::string>{"all"}) {
    // This runs after the timestamp fallback, so an "all" chosen there is narrowed as well. A list
    // of named columns is left as it is.
    std::vector<std::string> checked;
    for (const auto& column : versions.columns)
      if (!versions.is_version_column(column.name)) checked.push_back(column.name);
    strategy.check_cols = std::move(checked);
  }

  std::vector<SnapshotMember> instances;
  for (std::size_t i = 0; i < members.size(); ++i) {
    const std::string& instance = members[i]->node->instance_name;
    instances.push_back({instance, inserts[i] ? "inserts_versions" : "closes_versions"});
    // Compared by address, since lead refers to one of the members. The lead is recorded above but
    // needs no warning.
    if (members[i] == &lead) continue;
    if (inserts[i])
      context.model_warnings.push_back("Target '" + instance + "': also inserts versions of " + table_text +
                                       " \u2014 its rows are part of the select of snapshot " + name);
    else
      context.model_warnings.push_back("Target '" + instance + "': closes superseded versions of " +
                                       table_text + " \u2014 dbt snapshot " + name +
                                       " closes them itself, no model generated");
  }

  std::vector<DbtModel> models(1);
  DbtModel& model = models.front();
  model.name = name;
  // The key is moved out here and the sources just below, so neither may be read afterwards; the
  // select was rendered from the sources earlier.
  model.sql = core::generate_snapshot_file(
      {name, "snapshots", std::move(*key), strategy.strategy, strategy.updated_at, strategy.check_cols},
      template_text(select_sql));
  model.columns = lead.columns;
  model.sources = std::move(sources);
  model.description = "SCD Type 2 snapshot from Informatica mapping: " + mapping.name;
  model.meta.source_mapping = mapping.name;
  model.meta.kind = ModelKind::kSnapshot;
  model.meta.target_table = table.value_or("");
  // Closing members are listed too, so a target without a model of its own can still be traced to
  // this snapshot.
  for (const auto* member : members) model.meta.target_instances.push_back(member->node->instance_name);
  add_trail(model, context, select_sql);
  model.meta.scd_analysis = scd;
  if (members.size() > 1) model.meta.snapshot_instances = std::move(instances);
  add_macro_and_stub_meta(context, model.meta);
  // The dimension model is built from the finished snapshot, so this comes last. push_back may
  // reallocate the vector, after which the reference `model` must not be used.
  if (versions.derived()) models.push_back(dimension_model(versions, models.front(), table_text, folder));
  return models;
}

}  // namespace vz::dbt::detail
