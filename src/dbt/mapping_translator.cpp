#include "dbt/mapping_translator.hpp"

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>

#include "core/rule_dispatcher.hpp"
#include "core/rules/rule_loader.hpp"
#include "dbt/model_sql_renderer.hpp"
#include "dbt/rules/lookup_join.hpp"
#include "dbt/rules/rule_registry.hpp"
#include "dbt/target_records.hpp"
#include "dbt/template_text.hpp"
#include "dbt/update_strategy.hpp"
#include "support/regex.hpp"
#include "support/text.hpp"

namespace vz::dbt {

namespace {

using detail::SessionLoadMode;
using inf::reader::GraphNode;

constexpr const char* kDescriptionPrefix = "Generated from Informatica mapping: ";

// The nodes modelled as targets: typed ones in graph order, else the graph's own target list.
std::vector<const GraphNode*> target_nodes(const inf::reader::DataflowGraph& graph) {
  std::vector<const GraphNode*> targets;
  for (const auto& node : graph.nodes)
    if (node.is_target()) targets.push_back(&node);
  if (targets.empty())
    for (const auto& node : graph.target_nodes) targets.push_back(&node);
  return targets;
}

ModelMeta base_meta(const std::string& mapping_name, ModelKind kind = ModelKind::kMain) {
  ModelMeta meta;
  meta.source_mapping = mapping_name;
  meta.kind = kind;
  return meta;
}

using detail::TranslatedTarget;

// A model's name is its file's name: lower case, shortened when too long for a file name (reject models
// add a suffix, so there is room left for it).
std::string model_name(std::string_view name) { return support::bounded_name(support::py::lower(name)); }

// The reject model of a target whose Update Strategy rejects rows: the rows of each query in `rejected`
// that its conditions reject, with their reason; none when no reject condition can be written (the main
// model then keeps every row).
std::optional<DbtModel> reject_model(
    const TranslatedTarget& parts,
    const std::vector<std::pair<std::string, UpdateStrategyAnalysis>>& rejected,
    const std::string& mapping_name) {
  std::string sql;
  std::vector<RejectReason> reasons;
  for (const auto& [query, analysis] : rejected) {
    if (!analysis.reject_condition || analysis.reject_reasons.empty()) continue;
    // The rejects read the table the main model loads through that model.
    const std::string rows =
        parts.own_columns.empty()
            ? query
            : support::py::replace(
                  query, template_code(this_relation(parts.own_columns)),
                  template_code("{{ ref(" + support::jinja_string_literal(parts.name) + ") }}"));
    sql += (sql.empty() ? "" : "\nUNION ALL\n") + build_reject_sql(rows, analysis);
    reasons.insert(reasons.end(), analysis.reject_reasons.begin(), analysis.reject_reasons.end());
  }
  if (sql.empty()) return std::nullopt;
  DbtModel model;
  model.name = parts.name + "__rejects";
  model.sql = template_text(sql);
  model.columns = parts.columns;
  model.columns.push_back(DbtColumn{"reject_reason", "Why this row was rejected", {"not_null"}});
  model.sources = parts.sources;
  model.description = "Rejected rows from " + mapping_name +
                      ". Rows that fail validation conditions are captured here with reject reasons for "
                      "monitoring and reconciliation.";
  MaterializationConfig config;
  config.materialized = "incremental";
  config.incremental_strategy = "append";
  model.config_block = config.to_jinja();
  model.meta = base_meta(mapping_name, ModelKind::kReject);
  model.meta.reject_conditions = std::move(reasons);
  detail::add_trail(model, *parts.context, parts.rendered_sql);
  return model;
}

// The materialisation a session gives a target that no Update Strategy decides.
MaterializationConfig session_materialization(SessionLoadMode mode, const GraphNode& target,
                                              core::MappingContext& context) {
  MaterializationConfig config;
  switch (mode) {
    case SessionLoadMode::kFullRebuild:
      config.materialized = "table";
      break;
    case SessionLoadMode::kAppend:
      config.materialized = "incremental";
      config.incremental_strategy = "append";
      break;
    case SessionLoadMode::kMerge: {
      UpdateStrategyAnalysis update;
      update.actions = {DmlAction::UPDATE};
      config =
          build_materialization(&update, infer_unique_key(target, context.graph), &context.model_warnings);
      break;
    }
  }
  return config;
}

// Appends the main model of `parts` (and its reject model) to `models`.
void emit_models(TranslatedTarget parts, const std::string& mapping_name, std::vector<DbtModel>& models) {
  core::MappingContext& context = *parts.context;
  DbtModel main;
  main.name = parts.name;
  main.sql = parts.rendered_sql;
  if (parts.scd.scd_type == core::SCDType::TYPE_3) main.sql = detail::add_type3_comments(main.sql, parts.scd);
  std::optional<DbtModel> rejects;
  std::optional<SessionLoadMode> load_mode;
  // A target's rows take the actions of the Update Strategy they pass; the whole mapping's model those of
  // the mapping's.
  const auto& analysis =
      parts.node ? parts.row_actions : dbt_records(std::as_const(context)).update_strategy_analysis;
  std::optional<MaterializationConfig> config;
  if (analysis) {
    // What the analysis could not read decides how the model loads its rows.
    context.model_warnings.insert(context.model_warnings.end(), analysis->warnings.begin(),
                                  analysis->warnings.end());
    const UniqueKey key = parts.node ? infer_unique_key(*parts.node, context.graph) : UniqueKey{};
    config = build_materialization(&*analysis, key, &context.model_warnings);
  }
  // The session's load settings for the target (none read without a session).
  static const inf::reader::LoadFacts kNoSettings;
  const inf::reader::LoadFacts* found =
      parts.node ? context.facts().transformations().load(parts.node->instance_name) : nullptr;
  const inf::reader::LoadFacts& load = found ? *found : kNoSettings;
  if (!analysis && context.session && parts.node) {
    load_mode = detail::session_load_mode(load);
    if (load_mode) config = session_materialization(*load_mode, *parts.node, context);
  }
  // A model that reads its own table needs the table kept (a view cannot read itself): its rows are
  // inserted, as a session inserts rows by default.
  if (!config && parts.node && !parts.own_columns.empty())
    config = session_materialization(SessionLoadMode::kAppend, *parts.node, context);
  if (config && config->materialized == "incremental" && config->incremental_strategy == "append" &&
      parts.node) {
    // A target emptied before every load holds only the rows of the last run: a table. Anything else
    // appended gets every row of the model again on each run, unless the model reads what its table
    // holds already.
    if (context.session &&
        detail::emptied_before_load(*context.session, context.mapping, *parts.node, load)) {
      config = MaterializationConfig{.materialized = "table"};
      if (load_mode) load_mode = SessionLoadMode::kFullRebuild;
    } else if (!parts.reads_own_rows) {
      context.model_warnings.push_back(
          "Target '" + parts.node->instance_name +
          "': loaded by appending (incremental, append) without a filter that limits the model to new rows "
          "\u2014 each run inserts every row again; add a filter on the model's own table or materialize it "
          "as a table");
    }
  }
  // A merge writes only the columns the load feeds: the others keep what the table holds.
  if (config && config->incremental_strategy == "merge" && !parts.updated_columns.empty() &&
      parts.updated_columns.size() < parts.columns.size())
    config->merge_update_columns = parts.updated_columns;
  if (config) main.config_block = config->to_jinja();
  // The query has left out the rows of several instances that it rejects already; one instance's rows
  // leave them out here. The rows a lookup rejects never reach the query.
  std::vector<std::pair<std::string, UpdateStrategyAnalysis>> rejected = parts.rejected_rows;
  if (parts.rejected_rows.empty() && analysis && analysis->has_reject()) {
    const UpdateStrategyAnalysis in_columns =
        parts.node ? detail::conditions_in_target_columns(*analysis, context.graph, *parts.node) : *analysis;
    // The filter reads the rendered query, so a type-3 comment does not stay in front of it.
    if (in_columns.reject_condition && !in_columns.reject_reasons.empty())
      main.sql = build_filtered_sql(parts.rendered_sql, in_columns);
    rejected.emplace_back(parts.rendered_sql, in_columns);
  }
  for (const auto& [rows, lookup] : parts.lookup_rejects) {
    UpdateStrategyAnalysis several;
    several.reject_condition = "TRUE";
    several.reject_reasons.push_back({.condition = "more than one match under Report Error",
                                      .sql_condition = "TRUE",
                                      .reason = "Lookup " + lookup + ": more than one match"});
    rejected.emplace_back(detail::render_model_sql(rows, parts.sources, *context.folder, parts.own_columns),
                          std::move(several));
  }
  if (!rejected.empty()) rejects = reject_model(parts, rejected, mapping_name);
  main.sql = template_text(main.sql);
  main.columns = std::move(parts.columns);
  main.sources = std::move(parts.sources);
  main.description = kDescriptionPrefix + mapping_name;
  main.meta = base_meta(mapping_name);
  if (parts.node) main.meta.target_table = core::target_table_name(*parts.node).value_or("");
  main.meta.target_instances = parts.instances;
  detail::add_trail(main, context, parts.rendered_sql);
  if (load_mode) main.meta.load_mode = detail::load_mode_name(*load_mode);
  if (parts.scd.is_scd()) main.meta.scd_analysis = parts.scd;
  detail::add_macro_and_stub_meta(context, main.meta);
  models.push_back(std::move(main));
  if (rejects) models.push_back(std::move(*rejects));
}

// Appends each of `more` that `sources` does not hold yet.
void add_sources(std::vector<DbtSource>& sources, const std::vector<DbtSource>& more) {
  if (more.empty()) return;
  // Each part with its length in front, so that no two sources share a key.
  const auto key = [](const DbtSource& s) {
    std::string out;
    for (const std::string* part : {&s.name, &s.table, &s.schema, &s.schema_variable})
      out += std::to_string(part->size()) + ':' + *part;
    return out;
  };
  std::unordered_set<std::string> taken;
  taken.reserve(sources.size() + more.size());
  for (const auto& source : sources) taken.insert(key(source));
  for (const auto& source : more)
    if (taken.insert(key(source)).second) sources.push_back(source);
}

// For each Report Error lookup the rows of `target` pass, the rows it rejects, translated again from the
// lookup down in a context of their own over the target's; their tables are declared as the target's are.
std::vector<std::pair<sql::NodeP, std::string>> lookup_rejects(const GraphNode& target,
                                                               TranslatedTarget& parts,
                                                               const core::RuleList& rules,
                                                               const inf::model::Folder& folder,
                                                               const detail::PortTypes& port_types) {
  core::MappingContext& context = *parts.context;
  const inf::reader::PortFacts& facts = context.facts();
  const auto& graph = context.graph;
  std::vector<std::pair<sql::NodeP, std::string>> out;
  for (const std::string_view lookup_name : facts.transformations().lookups()) {
    const auto* lookup = facts.transformations().lookup(lookup_name);
    if (lookup->policy != rules::kReportError || !facts.descends_from(target.instance_name, lookup_name))
      continue;
    const GraphNode& node = *graph.nodes.find(lookup_name);
    std::vector<std::string> below;
    for (const auto& name : graph.topological_order)
      if (name == node.instance_name || name == target.instance_name ||
          (facts.descends_from(name, node.instance_name) && facts.descends_from(target.instance_name, name)))
        below.push_back(name);
    auto scratch = core::MappingContext::scratch(context);
    dbt_records(*scratch).rejecting_lookup = node.instance_name;
    core::dispatch_nodes(*scratch, rules, below);
    const auto output = scratch->output_of(target.instance_name);
    if (!dbt_records(std::as_const(*scratch)).lookup_rejects_made || !output || !output->sql_expr) continue;
    const sql::NodeP typed =
        detail::typed_port_nulls(detail::typed_parameters(output->sql_expr, context.mapping), port_types,
                                 detail::definition_columns(target));
    auto read = detail::declare_read_tables(typed, folder, core::target_table_name(target));
    add_sources(parts.sources, read.sources);
    context.variables_used.insert(read.variables.begin(), read.variables.end());
    if (read.reads_itself && parts.own_columns.empty())
      parts.own_columns = detail::definition_columns(target);
    out.emplace_back(std::move(read.query), node.instance_name);
  }
  return out;
}

// The table a target loads (names compared regardless of case), as versions (a type-2 snapshot
// candidate) or as rows; a target without a resolved table, or a file (each instance of a flat-file
// definition writes a file of its own), stands alone.
std::string table_key(const TranslatedTarget& target) {
  const auto table = core::target_table_name(*target.node);
  const auto* const* definition = std::get_if<const inf::model::Target*>(&target.node->transformation_ref);
  const bool file =
      definition && *definition && support::py::lower((*definition)->database_type) == "flat file";
  return std::string(target.scd.is_snapshot_candidate() ? "versions:" : "rows:") +
         (table && !file ? "table:" + support::py::upper(*table) : "instance:" + target.node->instance_name);
}

// The instances that load each target table the same way, in graph order.
std::map<std::string, std::vector<TranslatedTarget*>> table_loads(std::vector<TranslatedTarget>& targets) {
  std::map<std::string, std::vector<TranslatedTarget*>> tables;
  for (auto& target : targets) tables[table_key(target)].push_back(&target);
  return tables;
}

// The nodes whose translation depends on the target: those whose rule reads the context's target, and
// every node that descends from one.
class TargetDependence {
 public:
  TargetDependence(const core::MappingContext& context, const core::RuleList& rules)
      : facts_(context.facts()) {
    const auto& graph = context.graph;
    std::vector<std::string> readers;
    for (const auto& node : graph.nodes)
      if (const auto* rule = core::find_rule(node, &context, rules); rule && rule->reads_target())
        readers.push_back(node.instance_name);
    if (readers.empty()) return;
    for (std::size_t i = 0; i < graph.topological_order.size(); ++i) {
      const std::string& name = graph.topological_order[i];
      for (const auto& reader : readers)
        if (name == reader || facts_.descends_from(name, reader)) {
          position_.emplace(name, i);
          break;
        }
    }
  }

  // The dependent nodes that `target` descends from, with the target itself, in topological order; none
  // when the target does not depend (then neither does anything it descends from).
  std::vector<std::string> nodes_for(const std::string& target) const {
    if (!position_.contains(target)) return {};
    std::vector<std::string> nodes{target};
    std::unordered_set<std::string> seen{target};
    for (std::size_t i = 0; i < nodes.size(); ++i)
      for (const auto& upstream : facts_.upstreams(nodes[i]))
        if (const std::string name(upstream); position_.contains(name) && seen.insert(name).second)
          nodes.push_back(name);
    std::sort(nodes.begin(), nodes.end(),
              [&](const std::string& a, const std::string& b) { return position_.at(a) < position_.at(b); });
    return nodes;
  }

 private:
  const inf::reader::PortFacts& facts_;
  std::unordered_map<std::string, std::size_t> position_;  // dependent node to its topological position
};

// The nodes translated again for the targets of a mapping, each once for all the targets that give it
// the same input: what its rule reads of the target (a router: the groups that lead there) and the
// translations of the nodes above it that are translated again too. A target that meets a node with an
// input translated before takes that translation: its output, its audit record and the parameters it uses.
class Retranslation {
 public:
  Retranslation(const TargetDependence& dependence, const std::vector<const GraphNode*>& targets,
                const core::MappingContext& mapping_context, const core::RuleList& rules)
      : rules_(rules) {
    std::unordered_map<std::string, std::size_t> numbers;  // an input to its number
    for (const GraphNode* target : targets) {
      auto& nodes = nodes_.emplace_back(dependence.nodes_for(target->instance_name));
      auto& inputs = inputs_.emplace_back();
      std::unordered_map<std::string_view, std::size_t> input_of;  // a node of this target to its input
      for (const std::string& name : nodes) {
        std::string input = name;
        input += '\0';
        if (const GraphNode* node = mapping_context.graph.nodes.find(name))
          if (const auto* rule = core::find_rule(*node, &mapping_context, rules);
              rule && rule->reads_target())
            input += rule->target_reading(*node, target->instance_name, mapping_context);
        input += '\0';
        for (const auto& upstream : mapping_context.facts().upstreams(name))
          if (const auto found = input_of.find(upstream); found != input_of.end())
            input += std::to_string(found->second) + ',';
        const auto [entry, added] = numbers.try_emplace(std::move(input), uses_.size());
        if (added) uses_.push_back(0);
        ++uses_[entry->second];
        inputs.push_back(entry->second);
        input_of.emplace(name, entry->second);
      }
    }
    done_.resize(uses_.size());
  }

  // Translates the nodes of the `index`th target again in `context`, its context over the mapping's.
  void translate(std::size_t index, core::MappingContext& context) {
    const auto& nodes = nodes_[index];
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      const std::string& name = nodes[i];
      const std::size_t input = inputs_[index][i];
      if (const auto& done = done_[input]) {
        if (done->output) context.store_output(name, done->output);
        if (done->record) context.audit.record(*done->record);
        context.variables_used.insert(done->variables.begin(), done->variables.end());
        continue;
      }
      if (uses_[input] < 2) {
        core::dispatch_nodes(context, rules_, std::span<const std::string>(&name, 1));
        continue;
      }
      // Translated with a set of parameters of its own, to tell which the node uses.
      std::set<std::string> before = std::exchange(context.variables_used, {});
      const std::size_t records = context.audit.records().size();
      core::dispatch_nodes(context, rules_, std::span<const std::string>(&name, 1));
      Translated& done = done_[input].emplace();
      done.variables = std::exchange(context.variables_used, std::move(before));
      context.variables_used.insert(done.variables.begin(), done.variables.end());
      if (const auto output = context.node_outputs.find(name); output != context.node_outputs.end())
        done.output = output->second;
      if (context.audit.records().size() > records) done.record = context.audit.records().back();
    }
  }

 private:
  struct Translated {
    core::NodeOutputP output;
    std::optional<core::AuditRecord> record;
    std::set<std::string> variables;
  };

  const core::RuleList& rules_;
  std::vector<std::vector<std::string>> nodes_;   // by target: the nodes translated again, in order
  std::vector<std::vector<std::size_t>> inputs_;  // by target: each node's input
  std::vector<std::size_t> uses_;                 // by input: the targets that meet it
  std::vector<std::optional<Translated>> done_;   // by input met more than once: its translation
};

}  // namespace

std::vector<DbtModel> translate_mapping(const inf::model::Mapping& mapping, const inf::model::Folder& folder,
                                        const std::optional<core::RuleList>& rules,
                                        const inf::model::Session* session) {
  const core::RuleList rule_list = rules ? *rules : core::build_rule_registry(rules::default_dbt_rules());
  if (!mapping.dataflow_graph)
    throw MappingTranslationError("Mapping '" + mapping.name +
                                  "' has no dataflow graph. Run build_all_graphs() first.");
  const auto& graph = *mapping.dataflow_graph;
  const auto targets = target_nodes(graph);
  if (targets.empty())
    throw MappingWithoutTargets("Mapping '" + mapping.name + "': no target nodes in graph.");
  const detail::PortTypes port_types = detail::agreed_port_types(graph);

  // The graph is translated once; each target reads its output there, and only the nodes whose
  // translation depends on the target are translated again for it, in a context over the mapping's.
  const auto facts = std::make_shared<const inf::reader::PortFacts>(
      graph, inf::reader::MappingScope{.mapping = &mapping, .folder = &folder, .session = session});
  core::MappingContext mapping_context(mapping, &folder, graph, std::nullopt, facts, session);
  // The records show each step's parameters and sources as the models write them (the contexts of the
  // targets share the list of sources).
  const auto read =
      std::make_shared<const std::vector<DbtSource>>(detail::qualified_sources(mapping_context, folder));
  mapping_context.step_writer = [&mapping, &folder, read](const sql::NodeP& step) {
    return detail::reviewed_sql(step, mapping, *read, folder.name, sql::text_form);
  };
  const sql::NodeP last = core::dispatch_mapping(mapping_context, rule_list);
  // What concerns the whole mapping (its graph's findings) is recorded once, after its nodes, for all its
  // models.
  std::vector<std::string> mapping_warnings = mapping_context.model_warnings;
  mapping_warnings.insert(mapping_warnings.end(), graph.warnings.begin(), graph.warnings.end());
  if (!mapping_warnings.empty())
    mapping_context.audit.record(core::whole_record(core::kMappingRecord, mapping.name, mapping.name,
                                                    std::string(kMappingTranslator),
                                                    std::move(mapping_warnings)));
  const std::vector<DbtSource> sources = detail::collect_sources(mapping_context, folder);
  const TargetDependence dependence(mapping_context, rule_list);
  Retranslation retranslation(dependence, targets, mapping_context, rule_list);
  const core::GraphEvidence evidence = core::gather_graph_evidence(graph);
  const auto& analysis = dbt_records(std::as_const(mapping_context)).update_strategy_analysis;
  const bool updates = analysis && analysis->has_update();

  std::vector<TranslatedTarget> translated;
  for (std::size_t index = 0; index < targets.size(); ++index) {
    const GraphNode* target = targets[index];
    auto context = core::MappingContext::scratch(mapping_context);
    context->current_target = target->instance_name;
    retranslation.translate(index, *context);
    // Translated again, the nodes warn and keep records as they did in the mapping's translation.
    context->warnings.clear();
    context->records.reset();
    const auto output = context->output_of(target->instance_name);
    if (!output || !output->sql_expr) continue;
    TranslatedTarget parts;
    parts.node = target;
    parts.instances = {target->instance_name};
    parts.sources = sources;
    const sql::NodeP typed = detail::typed_port_nulls(detail::typed_parameters(output->sql_expr, mapping),
                                                      port_types, detail::definition_columns(*target));
    auto read = detail::declare_read_tables(typed, folder, core::target_table_name(*target));
    parts.sql_expr = std::move(read.query);
    add_sources(parts.sources, read.sources);
    context->variables_used.insert(read.variables.begin(), read.variables.end());
    if (read.reads_itself) parts.own_columns = detail::definition_columns(*target);
    parts.reads_own_rows = read.reads_own_rows;
    detail::warn_undeclared_lookup_tables(*target, parts.sources, read.reads_itself, *context);
    parts.columns = detail::collect_columns_for_target(*context, target->instance_name);
    parts.name = model_name(targets.size() == 1 ? mapping.name : target->instance_name);
    parts.scd = core::detect_scd_pattern(*target, graph, updates, evidence);
    parts.row_actions = detail::target_row_actions(*target, *facts);
    parts.updated_columns = detail::fed_columns(*target, parts.columns, *facts);
    parts.context = std::move(context);
    parts.lookup_rejects = lookup_rejects(*target, parts, rule_list, folder, port_types);
    translated.push_back(std::move(parts));
  }

  // A table yields one model, where its first instance stands: a snapshot for a type-2 table, else the
  // model of every instance's rows.
  const auto tables = table_loads(translated);
  std::vector<DbtModel> models;
  for (auto& target : translated) {
    const auto& members = tables.at(table_key(target));
    if (members.front() != &target) continue;
    if (target.scd.is_snapshot_candidate()) {
      for (auto& model : detail::snapshot_models(members, mapping, folder))
        models.push_back(std::move(model));
      continue;
    }
    TranslatedTarget& loads = members.size() > 1 ? detail::merge_table_loads(members, folder) : target;
    loads.rendered_sql = detail::render_model_sql(loads.sql_expr, loads.sources, folder, loads.own_columns);
    emit_models(std::move(loads), mapping.name, models);
  }
  if (!models.empty()) return models;

  // No target produced a query: one model of the whole mapping from the last query the translation made.
  if (last) {
    TranslatedTarget whole;
    whole.context = core::MappingContext::scratch(mapping_context);
    whole.sources = sources;
    auto read = detail::declare_read_tables(
        detail::typed_port_nulls(detail::typed_parameters(last, mapping), port_types, {}), folder,
        std::nullopt);
    whole.sql_expr = std::move(read.query);
    add_sources(whole.sources, read.sources);
    whole.context->variables_used.insert(read.variables.begin(), read.variables.end());
    whole.rendered_sql = detail::render_model_sql(whole.sql_expr, whole.sources, folder);
    for (auto it = graph.topological_order.rbegin(); it != graph.topological_order.rend(); ++it) {
      const auto output = mapping_context.output_of(*it);
      if (!output || !output->sql_expr) continue;
      for (const auto& column : output->columns) whole.columns.push_back(DbtColumn{column});
      break;
    }
    whole.name = model_name(mapping.name);
    emit_models(std::move(whole), mapping.name, models);
  }
  if (models.empty())
    throw MappingTranslationError("Mapping '" + mapping.name +
                                  "': no models produced after dispatching all targets.");
  return models;
}

}  // namespace vz::dbt
