#include "dbt/session_hooks.hpp"

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <variant>

#include <fmt/format.h>

#include "dbt/source_sql.hpp"
#include "dbt/sql_override_cleanup.hpp"
#include "dbt/template_text.hpp"
#include "inf/parser/sql_attribute_parser.hpp"
#include "inf/reader/dataflow_graph.hpp"
#include "inf/reader/table_attributes.hpp"
#include "sql/api.hpp"
#include "support/regex.hpp"
#include "support/text.hpp"

namespace vz::dbt {

namespace {

namespace model = inf::model;

const support::Regex& param_pattern() {
  static const support::Regex pattern(R"(\$\$(\w+))");
  return pattern;
}

// The template code that reads the variable `name` in hook text.
std::string var_code(std::string_view name) {
  return template_code(fmt::format("{{{{ var(\"{}\") }}}}", name));
}

// How the statements of one session are read and written.
struct HookReading {
  std::string_view owner;  // "Session 'name'", or the mapping's for SQL no session runs
  std::string_view dialect;
  std::string_view target_table;
  std::vector<std::string>* warnings;
};

// One statement read in the source dialect and written for the model's database as hook texts (one, or
// several where the statement reads as several), the model's own table as "{{ this }}"; as written
// (parameters translated) when it does not read; nothing for a bare COMMIT.
std::vector<std::string> transpile_statement(std::string_view statement, const HookReading& reading) {
  static const support::Regex kCommit(R"(COMMIT(\s+WORK)?)", support::Regex::kIgnoreCase);
  if (kCommit.fullmatch(statement)) {
    reading.warnings->push_back(
        fmt::format("{}: COMMIT in pre/post SQL dropped \u2014 dbt commits the model's transaction itself",
                    reading.owner));
    return {};
  }
  const OverrideResult cleaned = process_sql_override_for_ast(statement);
  SourceSqlReading read = read_source_sql(cleaned.sql, reading.dialect);
  const std::string excerpt = support::py::truncate_chars(std::string(statement), 80);
  if (!read.tree) {
    reading.warnings->push_back(
        fmt::format("{}: pre/post SQL '{}' could not be read as {} SQL \u2014 kept as written, verify",
                    reading.owner, excerpt, dialect_label(reading.dialect)));
    return {translate_param_refs(statement)};
  }
  for (const auto& problem : read.problems)
    reading.warnings->push_back(fmt::format("{}: pre/post SQL '{}': {}", reading.owner, excerpt, problem));
  auto written = [&](sql::NodeP tree) {
    constexpr std::string_view kThis = "__HOOK_THIS__";
    if (!reading.target_table.empty()) {
      const std::string own = support::py::upper(reading.target_table);
      tree = sql::transform(tree, [&](const sql::NodeP& node) -> sql::NodeP {
        const auto* table = node->try_as<sql::Table>();
        if (!table || table->path.empty() || support::py::upper(table->path.back()) != own) return node;
        auto renamed = std::make_shared<sql::Table>(*table);
        renamed->path = {std::string(kThis)};
        return renamed;
      });
    }
    // The rendered statement is data; the model's relation and the parameters are our template code.
    static const support::Regex kCode(R"(\b__HOOK_THIS__\b|)" + support::Regex::escape(VAR_SENTINEL_PREFIX) +
                                      R"((\w+))" + support::Regex::escape(VAR_SENTINEL_SUFFIX));
    const std::string marked = kCode.sub(sql::render(tree, "duckdb"), [&](const support::Match& m) {
      if (m[0] == kThis) return template_code("{{ this }}");
      return var_code(m[1]);
    });
    return template_text(marked);
  };
  std::vector<std::string> out{written(std::move(read.tree))};
  for (auto& more : read.more) out.push_back(written(std::move(more)));
  return out;
}

// The statements of one pre or post SQL value, in order. The value is cut at the semicolons outside its
// strings and comments; a value the SQL tokenizer cannot read (an unclosed quote) stays one statement.
void append_statements(std::string_view value, std::vector<std::string>& out, const HookReading& reading) {
  std::vector<std::string> statements;
  try {
    statements = sql::split_statements(value);
  } catch (const sql::ParseError&) {
    if (!support::py::is_blank(value)) statements.push_back(support::py::strip(value));
  }
  for (const auto& statement : statements)
    for (auto& written : transpile_statement(statement, reading)) out.push_back(std::move(written));
}

using PrePost = std::pair<std::optional<std::string>, std::optional<std::string>>;

// The values of "Pre SQL" and "Post SQL" among `attributes`.
PrePost pre_post(const std::vector<model::Attribute>& attributes) {
  const auto value = [&](std::string_view name) -> std::optional<std::string> {
    const auto* found = inf::reader::last_attribute(attributes, name);
    return found ? std::optional<std::string>(found->value) : std::nullopt;
  };
  return {value("Pre SQL"), value("Post SQL")};
}

// The instance's values of "Pre SQL" and "Post SQL", each read on its own.
PrePost pre_post(const inf::reader::AttributeScope& scope) {
  return {inf::reader::table_attribute(scope, "Pre SQL"), inf::reader::table_attribute(scope, "Post SQL")};
}

void add(const PrePost& values, SessionHooks& hooks, const HookReading& reading) {
  if (values.first) append_statements(*values.first, hooks.pre_hooks, reading);
  if (values.second) append_statements(*values.second, hooks.post_hooks, reading);
}

// The dialect the mapping's sources are written in.
std::string_view source_dialect(const model::Mapping* mapping) {
  std::vector<std::string_view> types;
  if (mapping)
    for (const auto& source : mapping->sources)
      if (source) types.push_back(source->database_type);
  return inf::parser::sources_dialect(types);
}

// The dialect of an instance's pre and post SQL: a target's runs on the target's database, the others'
// on the sources'.
std::string_view instance_dialect(const model::Mapping& mapping, const model::Instance& instance,
                                  std::string_view sources) {
  const auto* node = mapping.dataflow_graph ? mapping.dataflow_graph->nodes.find(instance.name) : nullptr;
  const auto* target = node ? std::get_if<const model::Target*>(&node->transformation_ref) : nullptr;
  return target && *target ? inf::parser::source_sql_dialect((*target)->database_type) : sources;
}

// A Jinja string literal holding `sql` (hook text, which dbt renders again when it runs the hook).
std::string jinja_string(std::string_view sql) { return support::jinja_string_literal(sql, '"'); }

std::string hook_argument(std::string_view key, const std::vector<std::string>& statements) {
  if (statements.size() == 1) return std::string(key) + "=" + jinja_string(statements.front());
  std::string out = std::string(key) + "=[";
  for (std::size_t i = 0; i < statements.size(); ++i) {
    if (i > 0) out += ", ";
    out += jinja_string(statements[i]);
  }
  return out + "]";
}

}  // namespace

std::string translate_param_refs(std::string_view sql) {
  return template_text(
      param_pattern().sub(sql, [](const support::Match& match) { return var_code(match[1]); }));
}

SessionHooks extract_hooks(const model::Session& session, const model::Mapping* mapping,
                           std::string_view target_table) {
  if (mapping) return extract_mapping_hooks(&session, *mapping, target_table);
  SessionHooks hooks;
  const std::string owner = "Session '" + session.name + "'";
  const HookReading reading{owner, source_dialect(nullptr), target_table, &hooks.warnings};
  add(pre_post(session.attributes), hooks, reading);
  for (const auto& inst : session.transformation_insts) add(pre_post(inst.attributes), hooks, reading);
  return hooks;
}

MappingHooks::MappingHooks(const model::Session* session, const model::Mapping& mapping)
    : owner_(session ? "Session '" + session->name + "'" : "Mapping '" + mapping.name + "'"),
      dialect_(source_dialect(&mapping)) {
  if (session) session_ = pre_post(session->attributes);
  std::unordered_map<std::string_view, const model::Transformation*> transformations;
  transformations.reserve(mapping.transformations.size());
  for (const auto& transformation : mapping.transformations)
    transformations.try_emplace(transformation.name, &transformation);
  for (const auto& instance : mapping.instances) {
    // The session's setting for the instance, else the instance's own, else its transformation's.
    const auto found = transformations.find(instance.transformation_name);
    PrePost values = pre_post(
        inf::reader::scope_of(&instance, found == transformations.end() ? nullptr : found->second, session));
    if (!values.first && !values.second) continue;
    instances_.push_back({instance.name, instance.instance_type == model::InstanceType::TARGET,
                          instance_dialect(mapping, instance, dialect_), std::move(values)});
  }
}

SessionHooks MappingHooks::for_model(std::string_view target_table,
                                     const std::vector<std::string>* own_targets) const {
  SessionHooks hooks;
  const HookReading reading{owner_, dialect_, target_table, &hooks.warnings};
  add(session_, hooks, reading);
  for (const auto& instance : instances_) {
    // A target instance's SQL runs where that instance is loaded.
    if (own_targets && instance.is_target &&
        std::find(own_targets->begin(), own_targets->end(), instance.name) == own_targets->end())
      continue;
    HookReading own = reading;
    own.dialect = instance.dialect;
    add(instance.values, hooks, own);
  }
  return hooks;
}

SessionHooks extract_mapping_hooks(const model::Session* session, const model::Mapping& mapping,
                                   std::string_view target_table,
                                   const std::vector<std::string>* own_targets) {
  return MappingHooks(session, mapping).for_model(target_table, own_targets);
}

std::string first_run_pre_hook(std::string_view hook, const std::vector<RelationColumn>& own_columns) {
  static constexpr std::string_view kThis = "{{ this }}";
  if (hook.find(kThis) == std::string_view::npos) return std::string(hook);
  static const support::Regex kChangesThis(
      R"(^\s*(?:DELETE\s+(?:FROM\s+)?|UPDATE\s+|TRUNCATE\s+(?:TABLE\s+)?|(?:INSERT|MERGE)\s+INTO\s+)\{\{ this \}\})",
      support::Regex::kIgnoreCase);
  if (kChangesThis.search(hook))
    return "{% if load_relation(this) is not none %}" + std::string(hook) + "{% endif %}";
  return support::py::replace(hook, kThis, this_relation(own_columns));
}

void inject_hooks_into_config(DbtModel& model, const SessionHooks& hooks) {
  if (hooks.empty()) return;
  std::vector<std::string> parts;
  if (!hooks.pre_hooks.empty()) parts.push_back(hook_argument("pre_hook", hooks.pre_hooks));
  if (!hooks.post_hooks.empty()) parts.push_back(hook_argument("post_hook", hooks.post_hooks));
  // A snapshot's config is the first call of its file, one argument a line.
  if (model.meta.is_snapshot()) {
    const auto close = model.sql.find("\n) }}");
    if (close == std::string::npos) return;
    std::string lines;
    for (const auto& part : parts) lines += "\n    " + part + ",";
    model.sql.insert(close, lines);
    return;
  }
  std::string joined;
  for (const auto& part : parts) joined += (joined.empty() ? "" : ", ") + part;

  const std::string fresh = "{{ config(" + joined + ") }}";
  if (model.config_block.empty()) {
    model.config_block = fresh;
    return;
  }
  const std::string trimmed = support::py::rstrip(model.config_block);
  if (trimmed.size() >= 4 && trimmed.ends_with(") }}")) {
    auto head = support::py::rstrip(trimmed.substr(0, trimmed.size() - 4));
    model.config_block = head + (head.ends_with("(") ? "" : ", ") + joined + ") }}";
  } else {
    model.config_block += "\n" + fresh;
  }
}

}  // namespace vz::dbt
