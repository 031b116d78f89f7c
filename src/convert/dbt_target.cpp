// The dbt target: each mapping's models with the hooks of the session that runs it, laid out as a dbt
// project (models, snapshots, macros, stubs, sources, project file, profiles, README).
#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "convert/project_parts.hpp"
#include "convert/targets.hpp"
#include "core/ingestion_placeholders.hpp"
#include "core/rules/rule_loader.hpp"
#include "dbt/connection_profiles.hpp"
#include "dbt/mapping_translator.hpp"
#include "dbt/model_sql_renderer.hpp"
#include "dbt/project_links.hpp"
#include "dbt/project_validation.hpp"
#include "dbt/project_writer.hpp"
#include "dbt/rules/rule_registry.hpp"
#include "dbt/session_hooks.hpp"
#include "inf/reader/lookup_facts.hpp"
#include "inf/reader/transformation_kind.hpp"
#include "support/file_names.hpp"
#include "support/regex.hpp"
#include "support/text.hpp"

namespace vz::convert {

namespace {

using namespace inf::model;

const core::RuleList& default_rules() {
  static const core::RuleList rules = core::build_rule_registry(dbt::rules::default_dbt_rules());
  return rules;
}

// The pre and post SQL that run for the mapping on the models that load its targets, each model's own
// table as its relation: the session's, the instances' of every other kind, and those of the model's own
// target instances (a snapshot's too). The parameters the hooks read become variables of the models, so
// that the project declares them.
void apply_hooks(const TranslatedMapping& item, std::vector<dbt::DbtModel>& models) {
  static const support::Regex kVar(R"re(\bvar\("(\w+)"\))re");
  const dbt::MappingHooks mapping_hooks(item.session, *item.mapping);
  for (auto& model : models) {
    // A type-2 dimension's model only reads the snapshot's versions: the load is the snapshot's.
    if (model.meta.is_reject_model() || !model.meta.versions_of.empty()) continue;
    const auto hooks = mapping_hooks.for_model(model.meta.target_table, &model.meta.target_instances);
    dbt::add_model_warnings(model, hooks.warnings);
    if (hooks.empty()) continue;
    if (model.meta.is_snapshot())
      dbt::add_model_warnings(
          model, std::vector<std::string>{
                     "Snapshot " + model.name +
                     ": the pre and post SQL of its target run on the snapshot's table \u2014 dbt keeps the "
                     "versions' validity in dbt_valid_from and dbt_valid_to, which the SQL does not change: "
                     "check what it does there"});
    std::set<std::string> hook_variables;
    for (const auto* statements : {&hooks.pre_hooks, &hooks.post_hooks})
      for (const auto& statement : *statements)
        for (auto& name : kVar.findall(statement)) hook_variables.insert(std::move(name));
    // Before its first run the model's table does not exist yet: what the hooks do to it waits for it.
    dbt::SessionHooks safe = hooks;
    std::vector<dbt::RelationColumn> own;
    for (const auto& column : model.columns) own.push_back({.name = column.name});
    for (auto& statement : safe.pre_hooks) statement = dbt::first_run_pre_hook(statement, own);
    dbt::inject_hooks_into_config(model, safe);
    if (hook_variables.empty()) continue;
    std::set<std::string> names = hook_variables;
    names.insert(model.meta.variables.begin(), model.meta.variables.end());
    model.meta.variables.assign(names.begin(), names.end());
  }
}

// Whether a node of a model was stubbed, which leaves a placeholder in its text (a stub that the record of
// the model or its mapping as a whole carries leaves none). Those records stand after the nodes' records
// of their part of the trail, so a stubbed node, shared or translated again for the model, comes first
// among the worst unless it is one the model adds after the shared records.
bool has_stubbed_node(const core::ModelAuditRecords& records) {
  const core::AuditRecord* worst = records.worst();
  if (!worst || worst->confidence != core::kStub) return false;
  if (!core::is_whole_record(*worst)) return true;
  const auto& own = records.own();
  for (std::size_t j = 0; j < own.size(); ++j)
    if (!records.replaced()[j] && own[j].confidence == core::kStub && !core::is_whole_record(own[j]))
      return true;
  return false;
}

// One stub per stored procedure, naming every mapping that calls it.
void add_procedure_stubs(const Conversion& conversion, TargetOutput& output) {
  std::map<std::string, dbt::StoredProcStub> stubs;  // procedure name -> the first stub, callers merged
  for (const auto& item : conversion.mappings)
    for (const auto& model : item.models) {
      if (model.meta.is_reject_model()) continue;
      for (const auto& stub : model.meta.sp_stubs) {
        if (stub.procedure_name.empty()) continue;
        auto [entry, inserted] = stubs.try_emplace(stub.procedure_name, stub);
        if (inserted) continue;
        auto& callers = entry->second.called_from_mappings;
        for (const auto& caller : stub.called_from_mappings)
          if (std::find(callers.begin(), callers.end(), caller) == callers.end()) callers.push_back(caller);
      }
    }
  for (const auto& [name, stub] : stubs)
    output.files.add("stubs/" + support::portable_file_name(name) + ".sql", stored_procedure_stub_text(stub));
}

// The lookup transformation an instance of `item`'s mapping refers to: the mapping's, else the folder's.
// The definitions that a mapping's lookup instances name: the mapping's own first, then the folder's.
class LookupDefinitions {
 public:
  explicit LookupDefinitions(const TranslatedMapping& item) : item_(item) {
    std::size_t lookups = 0;
    for (const auto& instance : item.mapping->instances)
      if (inf::reader::is_lookup_type(instance.transformation_type)) ++lookups;
    // Many lookups find theirs by name in a table made once; a few search the lists.
    if (lookups > kSearched)
      for (const auto* transformations : lists())
        for (const auto& transformation : *transformations)
          named_.try_emplace(transformation.name, &transformation);
  }

  const Transformation* of(const Instance& instance) const {
    if (!inf::reader::is_lookup_type(instance.transformation_type)) return nullptr;
    if (!named_.empty()) {
      const auto found = named_.find(instance.transformation_name);
      return found == named_.end() ? nullptr : found->second;
    }
    for (const auto* transformations : lists())
      for (const auto& transformation : *transformations)
        if (transformation.name == instance.transformation_name) return &transformation;
    return nullptr;
  }

 private:
  static constexpr std::size_t kSearched = 16;
  std::array<const std::vector<Transformation>*, 2> lists() const {
    return {&item_.mapping->transformations, &item_.folder->transformations};
  }
  const TranslatedMapping& item_;
  std::unordered_map<std::string_view, const Transformation*> named_;
};

// One ingestion placeholder per file the models read: the folders' file sources, then the flat files
// that lookups read (gathered as each mapping was translated).
void add_ingestion_placeholders(const Conversion& conversion, TargetOutput& output) {
  std::set<std::string> written;
  const auto add = [&](const Source& source) {
    std::string path = core::ingestion_placeholder_path(source);
    if (written.insert(path).second) output.files.add(path, core::ingestion_placeholder_text(source));
  };
  for (const auto& repository : conversion.ast.repositories)
    for (const auto& folder : repository.folders)
      for (const auto& source : folder.sources)
        if (core::is_file_based_source(*source)) add(*source);
  for (const auto& item : conversion.mappings)
    for (const auto& file : item.lookup_files) add(file);
}

}  // namespace

void translate_dbt(TranslatedMapping& item) {
  const LookupDefinitions definitions(item);
  for (const auto& instance : item.mapping->instances)
    if (const auto* lookup = definitions.of(instance))
      if (auto file =
              inf::reader::flat_file_lookup_source(inf::reader::scope_of(&instance, lookup, item.session)))
        item.lookup_files.push_back(std::move(*file));
  try {
    item.models = dbt::translate_mapping(*item.mapping, *item.folder, default_rules(), item.session);
  } catch (const dbt::MappingWithoutTargets&) {
    // It yields no model: the reports and the README say why, with what its graph's builder found.
    std::vector<std::string> warnings{fmt::format(
        "Mapping '{}' has no target — nothing to load, no model generated; implement manually if it "
        "should load a table",
        item.mapping->name)};
    if (item.mapping->dataflow_graph)
      warnings.insert(warnings.end(), item.mapping->dataflow_graph->warnings.begin(),
                      item.mapping->dataflow_graph->warnings.end());
    item.audit_records.push_back(core::whole_record(core::kMappingRecord, item.mapping->name,
                                                    item.mapping->name, std::string(dbt::kMappingTranslator),
                                                    std::move(warnings)));
    return;
  }
  apply_hooks(item, item.models);
}

void write_dbt(const Conversion& conversion, TargetOutput& output) {
  for (const char* dir : {"models", "snapshots", "macros", "stubs"}) output.files.add_directory(dir);
  // A model named "sources" leaves the project's sources file its name.
  output.files.reserve("models/sources.yml");
  std::size_t models = 0, snapshots = 0, rejects = 0;
  std::vector<std::string> stub_models;
  std::set<std::string> macros;
  // A table that a model of the project loads is read through that model.
  std::vector<dbt::DbtModel*> linked;
  for (auto& item : conversion.mappings)
    for (auto& model : item.models) linked.push_back(&model);
  dbt::link_project_models(linked);
  dbt::unify_source_spellings(linked);
  for (dbt::DbtModel* written : linked) {
    const dbt::DbtModel& model = *written;
    const std::string stem = support::portable_file_name(model.name);
    if (has_stubbed_node(model.meta.audit_records)) stub_models.push_back(model.name);
    if (model.meta.is_snapshot()) {
      output.files.add("snapshots/" + stem + ".sql", std::move(written->sql));
      output.files.add("snapshots/" + stem + ".yml", dbt::schema_yml_text(model));
      ++snapshots;
    } else {
      output.files.add("models/" + stem + ".sql", dbt::emit_sql(model));
      output.files.add("models/" + stem + ".yml", dbt::schema_yml_text(model));
      ++(model.meta.is_reject_model() ? rejects : models);
    }
    // Every instance of one mapplet gives the same macro: each name once, the first text kept.
    for (const auto& macro : model.meta.macro_outputs)
      if (!macro.macro_name.empty() && macros.insert(macro.macro_name).second)
        output.files.add("macros/" + support::portable_file_name(macro.macro_name) + ".sql", macro.macro_sql);
    // The model's text now lives in its file.
    std::string().swap(written->sql);
  }
  add_procedure_stubs(conversion, output);
  add_ingestion_placeholders(conversion, output);

  // The mappings that gave no model: those without a target (their record says why) and those that failed.
  std::vector<dbt::MappingWithoutModel> without_models;
  for (const auto& item : conversion.mappings)
    if (item.models.empty())
      for (const auto& record : item.audit_records)
        if (record.node_type == core::kMappingRecord && !record.warnings.empty()) {
          without_models.push_back({item.mapping->name, item.folder->name, record.warnings.front()});
          break;
        }
  for (const auto& failure : conversion.failures)
    without_models.push_back({failure.mapping, failure.folder, "not converted: " + failure.error});

  const ProjectParts parts = collect_project_parts(conversion.mappings);
  output.files.add("models/sources.yml", dbt::sources_yml_text(parts.sources, parts.schemas));
  output.files.add("dbt_project.yml", dbt::dbt_project_yml_text(conversion.options.project_name,
                                                                parts.variables, parts.defaults));
  output.files.add("profiles_snippet.yml",
                   dbt::generate_profiles_snippet(dbt::collect_connections(all_sessions(conversion.ast))));
  // The README comes last: a project without it was not finished.
  output.files.add("README.md",
                   dbt::readme_text({{"files", 1},
                                     {"mappings", static_cast<long long>(conversion.mappings.size())},
                                     {"models", static_cast<long long>(models + snapshots + rejects)},
                                     {"warnings", static_cast<long long>(conversion.warnings)}},
                                    stub_models, without_models));
  output.written = {{"models", models}, {"snapshots", snapshots}, {"reject models", rejects}};
}

std::vector<std::string> check_dbt(const std::filesystem::path& output_dir, unsigned threads) {
  return dbt::validate_dbt_project(output_dir, dbt::kDbtCompileTimeout, threads);
}

}  // namespace vz::convert
