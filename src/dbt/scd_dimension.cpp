// The versioning columns of a type-2 dimension, which the snapshot's validity decides: a key per
// version, the end date and the current flag of a closed version, derived over the snapshot's rows.
#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "dbt/expr_translator.hpp"
#include "dbt/mapping_translator.hpp"
#include "dbt/rules/upstream_outputs.hpp"
#include "dbt/template_text.hpp"
#include "sql/builders.hpp"
#include "support/text.hpp"

namespace vz::dbt::detail {

namespace {

using inf::reader::DataflowGraph;
using inf::reader::GraphNode;

bool same_name(std::string_view a, std::string_view b) {
  return support::py::upper(a) == support::py::upper(b);
}

bool contains(const std::vector<std::string>& names, std::string_view name) {
  return std::any_of(names.begin(), names.end(), [&](const std::string& n) { return same_name(n, name); });
}

// The column of `columns` named `name` (letter case aside), or null.
const RelationColumn* column_named(const std::vector<RelationColumn>& columns,
                                   const std::optional<std::string>& name) {
  if (!name) return nullptr;
  for (const auto& column : columns)
    if (same_name(column.name, *name)) return &column;
  return nullptr;
}

bool numeric_type(std::string_view type) {
  return type == "INTEGER" || type == "BIGINT" || type == "SMALLINT" || type == "DOUBLE" ||
         type.starts_with("DECIMAL");
}

bool has_column(const sql::NodeP& node) {
  if (!node) return false;
  if (node->kind() == sql::Kind::Column) return true;
  bool found = false;
  sql::for_each_child(*node, [&](const sql::NodeP& child) { found = found || has_column(child); });
  return found;
}

// The value that reaches input port `port` of `instance` when it is a constant written in an Expression
// (followed through ports that pass their input on, a Router's groups among them); null otherwise.
sql::NodeP constant_feed(const inf::reader::PortFacts& facts, std::string_view instance,
                         std::string_view port) {
  const auto origin = rules::port_origin(facts, instance, port);
  if (!origin || !origin->field || !origin->field->expression_ast) return nullptr;
  const std::string expression = support::py::strip(origin->field->expression_raw.value_or(""));
  if (expression.empty() || same_name(expression, origin->field->name)) return nullptr;
  ExprTranslator translator;
  sql::NodeP value = translator.translate(origin->field->expression_ast);
  return translator.warnings().empty() && !has_column(value) ? value : nullptr;
}

// The flag of a closed version when the flag of a current one is `current`: N for Y, 0 for 1, F for T,
// FALSE for TRUE (in the current value's letter case); null when it is none of these.
sql::NodeP opposite_flag(const sql::NodeP& current) {
  if (!current) return nullptr;
  if (const auto* text = current->try_as<sql::String>()) {
    static const std::pair<std::string_view, std::string_view> kPairs[] = {
        {"Y", "N"}, {"y", "n"}, {"1", "0"}, {"T", "F"}, {"t", "f"}, {"TRUE", "FALSE"}, {"true", "false"}};
    for (const auto& [on, off] : kPairs)
      if (text->value == on) return sql::string(off);
    return nullptr;
  }
  if (const auto* number = current->try_as<sql::Number>(); number && number->text == "1")
    return sql::integer(0);
  if (const auto* boolean = current->try_as<sql::Boolean>(); boolean && boolean->value)
    return sql::boolean(false);
  return nullptr;
}

std::vector<sql::NodeP> columns_of(const std::vector<std::string>& names) {
  std::vector<sql::NodeP> out;
  for (const auto& name : names) out.push_back(sql::column(name));
  return out;
}

}  // namespace

bool VersionColumns::is_version_column(std::string_view column) const {
  for (const auto* name : {&key, &start, &end, &flag})
    if (*name && same_name(**name, column)) return true;
  return false;
}

std::vector<RelationColumn> definition_columns(const GraphNode& target) {
  const auto* const* definition = std::get_if<const inf::model::Target*>(&target.transformation_ref);
  // The last field of each name gives the column's type.
  std::unordered_map<std::string_view, const inf::model::TargetField*> fields;
  if (definition && *definition)
    for (const auto& field : (*definition)->fields) fields.insert_or_assign(field.name, &field);
  std::vector<RelationColumn> columns;
  columns.reserve(target.input_ports.size());
  for (const auto& port : target.input_ports) {
    RelationColumn column{.name = std::string(port.field_name)};
    if (const auto field = fields.find(port.field_name); field != fields.end())
      column.type =
          duckdb_column_type(field->second->datatype, field->second->precision, field->second->scale);
    columns.push_back(std::move(column));
  }
  return columns;
}

VersionColumns version_columns(const std::vector<TranslatedTarget*>& members,
                               const std::vector<bool>& inserts,
                               const std::vector<std::string>& business_key) {
  VersionColumns out;
  const TranslatedTarget* lead = nullptr;
  for (std::size_t i = 0; i < members.size() && !lead; ++i)
    if (inserts[i]) lead = members[i];
  const core::SCDAnalysis& scd = lead->scd;
  out.columns = definition_columns(*lead->node);
  out.business_key = business_key;
  const auto named = [&](const std::optional<std::string>& name) -> std::optional<std::string> {
    const RelationColumn* column = column_named(out.columns, name);
    return column && !contains(business_key, column->name) ? std::optional(column->name) : std::nullopt;
  };
  out.start = named(scd.effective_start);
  out.end = named(scd.effective_end);
  out.flag = named(scd.current_flag);
  // The key of a version: the one numeric primary-key column that is not the business key.
  const auto* const* definition = std::get_if<const inf::model::Target*>(&lead->node->transformation_ref);
  std::vector<std::string> keys;
  if (definition && *definition)
    for (const auto& field : (*definition)->fields)
      if (support::py::lower(field.key_type).find("primary") != std::string::npos &&
          !contains(business_key, field.name))
        keys.push_back(field.name);
  if (keys.size() == 1)
    if (const RelationColumn* column = column_named(out.columns, keys.front());
        column && numeric_type(column->type))
      out.key = column->name;

  // A closed version's flag: the constant a closing instance writes, else the opposite of the one an
  // inserting instance writes.
  if (out.flag) {
    const auto& facts = lead->context->facts();
    for (std::size_t i = 0; i < members.size() && !out.closed_flag; ++i)
      if (!inserts[i]) out.closed_flag = constant_feed(facts, members[i]->node->instance_name, *out.flag);
    if (!out.closed_flag)
      out.closed_flag = opposite_flag(constant_feed(facts, lead->node->instance_name, *out.flag));
  }
  return out;
}

sql::NodeP versions_select(const VersionColumns& versions, sql::NodeP from) {
  const sql::NodeP valid_to = sql::column("dbt_valid_to");
  const auto closed = [&](sql::NodeP current, sql::NodeP other) {
    return sql::case_when({{sql::is_null(valid_to), std::move(current)}}, std::move(other));
  };
  const auto by_start = [&](std::vector<sql::NodeP> then) {
    std::vector<sql::NodeP> order{sql::column("dbt_valid_from")};
    for (auto& item : then) order.push_back(std::move(item));
    return order;
  };
  std::vector<sql::NodeP> items;
  for (const auto& column : versions.columns) {
    const std::string& name = column.name;
    sql::NodeP value;
    if (versions.key && same_name(*versions.key, name)) {
      // Numbered in the order the versions came, from the first key the table was given.
      std::vector<sql::NodeP> then{sql::column(name)};
      for (auto& key : columns_of(versions.business_key)) then.push_back(std::move(key));
      value =
          sql::sub(sql::add(sql::coalesce({sql::window(sql::min(sql::column(name)), {}), sql::integer(1)}),
                            sql::window(sql::func("ROW_NUMBER"), by_start(std::move(then)))),
                   sql::integer(1));
      value = cast_to_column_type(std::move(value), column.type);
    } else if (versions.end && same_name(*versions.end, name)) {
      // A version ends where the next one starts.
      sql::NodeP ended = cast_to_column_type(valid_to, column.type);
      if (versions.start)
        ended = sql::coalesce({sql::window(sql::func("LEAD", {sql::column(*versions.start)}), by_start({}),
                                           columns_of(versions.business_key)),
                               std::move(ended)});
      value = closed(sql::column(name), std::move(ended));
    } else if (versions.flag && same_name(*versions.flag, name)) {
      value = closed(sql::column(name), versions.closed_flag ? versions.closed_flag : sql::null());
    } else {
      items.push_back(sql::column(name));
      continue;
    }
    items.push_back(sql::alias(std::move(value), name));
  }
  return sql::select(std::move(items), std::move(from));
}

DbtModel dimension_model(const VersionColumns& versions, const DbtModel& snapshot, const std::string& table,
                         const inf::model::Folder& folder) {
  DbtModel model;
  model.name = support::bounded_name(support::py::lower(table));
  const std::string versions_of =
      template_code("{{ ref(" + support::jinja_string_literal(snapshot.name) + ") }}");
  model.sql = template_text(
      render_model_sql(versions_select(versions, sql::table(kThisPlaceholder, "snapshot_versions")), {},
                       folder, {}, versions_of));
  model.columns = snapshot.columns;
  model.description = "Generated from Informatica mapping: " + snapshot.meta.source_mapping;
  MaterializationConfig config{.materialized = "view"};
  config.on_schema_change.clear();
  model.config_block = config.to_jinja();
  model.meta.source_mapping = snapshot.meta.source_mapping;
  model.meta.target_table = snapshot.meta.target_table;
  model.meta.versions_of = snapshot.name;
  // The snapshot's translation is this model's: its trail, listed once with the mapping's.
  model.meta.audit_records = core::ModelAuditRecords(snapshot.meta.audit_records.shared());
  if (versions.flag && !versions.closed_flag)
    model.meta.warnings.push_back("Dimension " + model.name + ": the mapping does not tell the value of '" +
                                  *versions.flag + "' in a closed version \u2014 NULL there, set it by hand");
  return model;
}

}  // namespace vz::dbt::detail
