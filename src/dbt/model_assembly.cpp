// The pieces of a model taken from a translated target: sources, columns, SQL text and metadata.
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "dbt/mapping_translator.hpp"
#include "dbt/mapplet_macro.hpp"
#include "dbt/model_sql_renderer.hpp"
#include "dbt/target_records.hpp"
#include "dbt/template_text.hpp"
#include "support/regex.hpp"
#include "support/text.hpp"

namespace vz::dbt::detail {

std::vector<DbtSource> collect_sources(const core::MappingContext& context,
                                       const inf::model::Folder& folder) {
  // The outputs are kept by name; the audit trail's order is the dispatch order.
  std::vector<DbtSource> sources;
  std::unordered_set<std::string> taken;
  const std::string source_name = support::py::lower(folder.name);
  for (const auto& name : context.graph.topological_order) {
    const auto output = context.output_of(name);
    if (!output || !output->source_table || output->source_table->empty()) continue;
    if (taken.contains(*output->source_table)) continue;
    const auto* node = context.graph.nodes.find(name);
    if (!node) continue;
    if (!node->is_source()) continue;
    taken.insert(*output->source_table);
    sources.push_back(DbtSource{source_name, *output->source_table});
  }
  return sources;
}

std::vector<DbtColumn> collect_columns_for_target(const core::MappingContext& context,
                                                  const std::string& target_name) {
  std::vector<DbtColumn> columns;
  if (const auto output = context.output_of(target_name)) {
    columns.reserve(output->columns.size());
    for (const auto& column : output->columns) columns.push_back(DbtColumn{column});
  }
  return columns;
}

std::string render_model_sql(const sql::NodeP& sql_ast, const std::vector<DbtSource>& sources,
                             const inf::model::Folder& folder) {
  return render_marked_sql(sql_ast, sources, folder.name);
}

std::vector<std::string> variables_in_sql(const std::string& model_sql) {
  static const support::Regex kVar(R"(\{\{ var\('(\w+)'\) \}\})");
  std::set<std::string> names;
  for (auto& name : kVar.findall(model_sql)) names.insert(std::move(name));
  return {names.begin(), names.end()};
}

void add_macro_and_stub_meta(const core::MappingContext& context, ModelMeta& meta) {
  const auto& records = dbt_records(context);
  for (const auto& [instance, macro] : records.macro_outputs)
    meta.macro_outputs.push_back({instance, macro.macro_name,
                                  generate_macro_file(macro.macro_name, macro.input_ports, macro.sql_body)});
  meta.sp_stubs = records.sp_stubs;
}

std::string add_type3_comments(const std::string& sql, const core::SCDAnalysis& scd) {
  if (!scd.previous_value_columns || scd.previous_value_columns->empty()) return sql;
  std::string key = "primary_key";
  if (scd.unique_key) {
    if (const auto* one = std::get_if<std::string>(&*scd.unique_key)) {
      if (!one->empty()) key = *one;
    } else if (const auto& many = std::get<std::vector<std::string>>(*scd.unique_key); !many.empty()) {
      key = many.front();
    }
  }
  // A Jinja comment: our marks open and close it, the names inside are data.
  std::string text = template_code("{#") +
                     "\n"
                     "  SCD Type 3 detected \u2014 previous value columns.\n"
                     "  The PREV_* columns should be populated from the existing row\n"
                     "  before overwriting. This requires a pre-hook or custom merge:\n"
                     "\n";
  for (const auto& pair : *scd.previous_value_columns)
    text += "  " + pair.previous + " = (SELECT " + support::py::lower(pair.current) +
            " FROM target_table WHERE " + key + " = src." + key + ")\n";
  text += "\n  TODO: Implement pre-update capture of previous values.\n" + template_code("#}") + "\n";
  return text + sql;
}

std::vector<std::pair<std::string, std::string>> variable_defaults(const inf::model::Mapping& mapping,
                                                                   const std::set<std::string>& variables) {
  std::unordered_map<std::string, const std::string*> declared;  // upper-cased name without "$$"
  for (const auto& variable : mapping.mapping_variables) {
    if (variable.default_value.empty()) continue;
    std::string_view name = variable.name;
    if (name.starts_with("$$")) name.remove_prefix(2);
    declared.emplace(support::py::upper(name), &variable.default_value);
  }
  std::vector<std::pair<std::string, std::string>> defaults;
  for (const auto& name : variables)
    if (const auto found = declared.find(support::py::upper(name)); found != declared.end())
      defaults.emplace_back(name, *found->second);
  return defaults;
}

namespace {

// What the graph builder found (connectors to nothing, cycles, ports declared twice) concerns every model.
void add_graph_warnings(ModelMeta& meta, const core::MappingContext& context) {
  meta.warnings.insert(meta.warnings.end(), context.graph.warnings.begin(), context.graph.warnings.end());
}

}  // namespace

void add_trail(ModelMeta& meta, core::MappingContext& context, const std::string& model_sql) {
  for (auto& name : variables_in_sql(model_sql)) context.variables_used.insert(std::move(name));
  const core::MappingContext* mapping_context = context.base();
  if (!mapping_context) {
    meta.warnings = context.warnings;
    add_graph_warnings(meta, context);
    meta.variables.assign(context.variables_used.begin(), context.variables_used.end());
    meta.variable_defaults = variable_defaults(context.mapping, context.variables_used);
    meta.audit_records = core::ModelAuditRecords(context.audit.shared());
    return;
  }
  // A target's context over the mapping's: the mapping's findings, then the target's own.
  meta.warnings = mapping_context->warnings;
  meta.warnings.insert(meta.warnings.end(), context.warnings.begin(), context.warnings.end());
  add_graph_warnings(meta, context);
  std::set<std::string> variables = mapping_context->variables_used;
  variables.insert(context.variables_used.begin(), context.variables_used.end());
  meta.variables.assign(variables.begin(), variables.end());
  meta.variable_defaults = variable_defaults(context.mapping, variables);
  // The mapping's audit trail is shared; the nodes translated again for the target bring their own records.
  const auto shared = mapping_context->audit.shared();
  const auto& own = context.audit.records();
  std::vector<std::optional<std::size_t>> replaced(own.size());
  if (!own.empty()) {
    std::unordered_map<std::string_view, std::size_t> position;
    for (std::size_t i = 0; i < shared->size(); ++i) position.try_emplace((*shared)[i].node_name, i);
    for (std::size_t j = 0; j < own.size(); ++j)
      if (const auto found = position.find(own[j].node_name); found != position.end())
        replaced[j] = found->second;
  }
  meta.audit_records = core::ModelAuditRecords(shared, own, std::move(replaced));
}

namespace {

const std::string* attribute_value(const std::vector<inf::model::Attribute>& attributes,
                                   std::string_view name) {
  for (const auto& attribute : attributes)
    if (attribute.name == name) return &attribute.value;
  return nullptr;
}

bool is_yes(const std::string* value) {
  return value && support::py::upper(support::py::strip(*value)) == "YES";
}

}  // namespace

std::optional<SessionLoadMode> session_load_mode(const inf::model::Session& session,
                                                 const std::string& target_instance) {
  const std::string* treat = attribute_value(session.attributes, "Treat source rows as");
  if (!treat) return std::nullopt;
  const std::vector<inf::model::Attribute>* writer = nullptr;
  for (const auto& extension : session.session_extensions) {
    if (extension.sinstance_name == target_instance && extension.type == "WRITER") {
      writer = &extension.attributes;
      break;
    }
  }
  const std::string mode = support::py::lower(support::py::strip(*treat));
  if (mode == "update") return SessionLoadMode::kMerge;
  if (mode != "insert") return std::nullopt;
  if (writer && is_yes(attribute_value(*writer, "Truncate target table option")))
    return SessionLoadMode::kFullRebuild;
  return SessionLoadMode::kAppend;
}

const char* load_mode_name(SessionLoadMode mode) {
  switch (mode) {
    case SessionLoadMode::kMerge:
      return "merge";
    case SessionLoadMode::kAppend:
      return "append";
    case SessionLoadMode::kFullRebuild:
      return "full_rebuild";
  }
  return "full_rebuild";
}

}  // namespace vz::dbt::detail
