#include "dbt/rules/source_qualifier_rule.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "dbt/model_sql_renderer.hpp"
#include "dbt/rules/upstream_outputs.hpp"
#include "dbt/source_sql.hpp"
#include "dbt/sql_override_cleanup.hpp"
#include "inf/parser/sql_attribute_parser.hpp"
#include "inf/reader/port_facts.hpp"
#include "inf/reader/table_attributes.hpp"
#include "sql/ast_expr.hpp"
#include "sql/ast_query.hpp"
#include "support/numbers.hpp"
#include "support/text.hpp"

namespace vz::dbt::rules {

namespace {

// The SQL layer that reads overrides, as the override warning names it.
constexpr std::string_view kToolkit = "vz::sql";

// The value of `name` in `scope`, trimmed.
std::optional<std::string> trimmed(const inf::reader::AttributeScope& scope, std::string_view name) {
  const auto value = inf::reader::table_attribute(scope, name);
  return value ? std::optional<std::string>(support::py::strip(*value)) : std::nullopt;
}

// The value of a qualifier setting that runs, read from the context's mapping, folder and session.
std::optional<std::string> setting(const inf::reader::GraphNode& node, core::MappingContext& context,
                                   std::string_view name) {
  return qualifier_setting(node, context.mapping, context.folder, context.session, context.warnings, name);
}

// Cleans an SQL text of the qualifier: its notes become warnings and its parameters variables used.
OverrideResult clean(std::string_view text, core::MappingContext& context) {
  OverrideResult result = process_sql_override_for_ast(text);
  context.warnings.insert(context.warnings.end(), result.warnings.begin(), result.warnings.end());
  context.variables_used.insert(result.variables.begin(), result.variables.end());
  return result;
}

// The name a select item gives its column: its alias, or the column's own name.
std::optional<std::string> item_name(const sql::NodeP& item) {
  if (const auto* a = item->try_as<sql::Alias>()) return a->name;
  if (const auto* c = item->try_as<sql::Column>()) return c->name;
  return std::nullopt;
}

// The query with the items of its (first) select named after `ports` by position; null when its select
// list cannot be matched (a star, or a statement that is no query).
sql::NodeP name_items(const sql::NodeP& query, const std::vector<std::string>& ports, std::size_t& count) {
  if (const auto* with = query->try_as<sql::With>()) {
    sql::NodeP body = name_items(with->body, ports, count);
    if (!body) return nullptr;
    auto copy = std::make_shared<sql::With>(*with);
    copy->body = body;
    return copy;
  }
  if (const auto* set = query->try_as<sql::SetOp>()) {
    sql::NodeP left = name_items(set->left, ports, count);
    if (!left) return nullptr;
    auto copy = std::make_shared<sql::SetOp>(*set);
    copy->left = left;
    return copy;
  }
  const auto* select = query->try_as<sql::Select>();
  if (!select) return nullptr;
  for (const auto& item : select->items)
    if (item->is<sql::Star>()) return nullptr;
  count = select->items.size();
  auto copy = std::make_shared<sql::Select>(*select);
  for (std::size_t i = 0; i < copy->items.size() && i < ports.size(); ++i) {
    const sql::NodeP& item = copy->items[i];
    if (item_name(item) == ports[i]) continue;
    const auto* a = item->try_as<sql::Alias>();
    copy->items[i] = sql::alias(a ? a->operand : item, ports[i]);
  }
  return copy;
}

// The dialect of the qualifier's SQL, which runs on its sources' database.
std::string_view qualifier_dialect(const inf::reader::GraphNode& node, const core::MappingContext& context) {
  std::vector<std::string_view> types;
  for (const auto& upstream : context.facts().upstreams(node.instance_name)) {
    const auto* source_node = context.graph.nodes.find(upstream);
    const auto* definition =
        source_node ? std::get_if<const inf::model::Source*>(&source_node->transformation_ref) : nullptr;
    if (definition && *definition) types.push_back((*definition)->database_type);
  }
  return inf::parser::sources_dialect(types);
}

// The column types of the mapping's sources, by which the qualifier's SQL is read.
sql::Schema qualifier_schema(const core::MappingContext& context, std::string_view dialect) {
  std::vector<const inf::model::Source*> sources;
  for (const auto& n : context.graph.nodes)
    if (const auto* d = std::get_if<const inf::model::Source*>(&n.transformation_ref); d && *d)
      sources.push_back(*d);
  return source_schema(sources, dialect);
}

core::NodeOutputP with_override(const inf::reader::GraphNode& node, core::MappingContext& context,
                                const std::string& raw_sql) {
  const OverrideResult cleaned = clean(raw_sql, context);
  // The tool hands the override's select items to the qualifier's connected ports, in port order.
  std::vector<std::string> ports = output_port_names(node);
  const auto& wired = get_downstream_wired_columns(node, context);
  std::vector<std::string> connected;
  for (const auto& port : ports)
    if (std::find(wired.begin(), wired.end(), port) != wired.end()) connected.push_back(port);
  if (!connected.empty()) ports = std::move(connected);
  const std::string_view dialect = qualifier_dialect(node, context);
  const sql::Schema schema = qualifier_schema(context, dialect);
  const SourceSqlReading read = read_source_sql(cleaned.sql, dialect, &schema);
  sql::NodeP tree = read.tree ? pasted_parameters(read.tree) : nullptr;
  if (tree)
    for (const auto& problem : read.problems)
      context.warnings.push_back(fmt::format("SQ {}: SQL override: {}", node.instance_name, problem));
  std::vector<std::string> columns = ports;
  if (!tree) {
    tree = sql::opaque(cleaned.sql);
    context.warnings.push_back(fmt::format(
        "SQ {}: SQL override could not be parsed by {} — embedded as raw SQL", node.instance_name, kToolkit));
  } else {
    std::size_t count = 0;
    if (sql::NodeP named = name_items(tree, ports, count)) {
      tree = named;
      if (count != ports.size())
        context.warnings.push_back(
            fmt::format("SQ {}: SQL override selects {} columns for {} ports — matched by position, verify",
                        node.instance_name, count, ports.size()));
      if (count < ports.size()) columns.resize(count);
    } else {
      context.warnings.push_back(
          fmt::format("SQ {}: SQL override's columns could not be matched to the ports by position — verify",
                      node.instance_name));
    }
  }
  const auto upstreams = get_upstream_outputs(node.instance_name, context);
  std::optional<std::string> source_table;
  if (!upstreams.empty()) source_table = upstreams.front()->source_table;
  return core::make_output({.columns = std::move(columns), .sql_expr = tree, .source_table = source_table});
}

// The sources the qualifier reads, in first-connector order, with their definitions.
struct SourceRead {
  std::string instance;
  std::string table;
  const inf::model::Source* definition = nullptr;
};

std::vector<SourceRead> sources_read(const inf::reader::GraphNode& node,
                                     const core::MappingContext& context) {
  std::vector<SourceRead> out;
  for (const auto& upstream : context.facts().upstreams(node.instance_name)) {
    const auto output = context.output_of(upstream);
    if (!output || !output->source_table) continue;
    const auto* source_node = context.graph.nodes.find(upstream);
    const auto* definition =
        source_node ? std::get_if<const inf::model::Source*>(&source_node->transformation_ref) : nullptr;
    out.push_back({std::string(upstream), *output->source_table, definition ? *definition : nullptr});
  }
  return out;
}

// Equality of the columns that one source declares as a foreign key and another as a primary key of the
// same name.
sql::NodeP declared_key_join(const SourceRead& left, const SourceRead& right) {
  if (!left.definition || !right.definition) return nullptr;
  sql::NodeP on;
  for (const auto& a : left.definition->fields) {
    for (const auto& b : right.definition->fields) {
      if (a.name != b.name) continue;
      auto has = [](const std::string& type, std::string_view word) {
        return type.find(word) != std::string::npos;
      };
      auto is_key = [&](const std::string& type) { return has(type, "PRIMARY") || has(type, "FOREIGN"); };
      const bool keyed = is_key(a.key_type) && is_key(b.key_type) &&
                         (has(a.key_type, "FOREIGN") || has(b.key_type, "FOREIGN"));
      if (!keyed) continue;
      sql::NodeP eq =
          sql::eq(sql::qualified_column(left.table, a.name), sql::qualified_column(right.table, b.name));
      on = on ? sql::and_(on, eq) : eq;
    }
  }
  return on;
}

// A text condition of the qualifier (`what`: its setting's name), read in the qualifier's dialect; the
// cleaned text itself when it does not read. `note`, when given, follows the clean-up's warnings.
sql::NodeP condition(const std::string& text, core::MappingContext& context,
                     const inf::reader::GraphNode& node, std::string_view what,
                     std::optional<std::string> note = std::nullopt) {
  const std::string_view instance = node.instance_name;
  const OverrideResult cleaned = clean(text, context);
  if (note) context.warnings.push_back(std::move(*note));
  const std::string_view dialect = qualifier_dialect(node, context);
  const sql::Schema schema = qualifier_schema(context, dialect);
  const SourceSqlReading read = read_source_sql(cleaned.sql, dialect, &schema);
  if (read.tree) {
    for (const auto& problem : read.problems)
      context.warnings.push_back(fmt::format("SQ {}: {}: {}", instance, what, problem));
    return pasted_parameters(read.tree);
  }
  context.warnings.push_back(
      fmt::format("SQ {}: {} could not be parsed — embedded as raw SQL", instance, what));
  return sql::raw(cleaned.sql);
}

core::NodeOutputP passthrough(const inf::reader::GraphNode& node, core::MappingContext& context) {
  const std::vector<SourceRead> sources = sources_read(node, context);
  if (sources.empty()) {
    context.warnings.push_back(fmt::format("SQ {}: no upstream source found", node.instance_name));
    return core::make_output({});
  }
  const bool several = sources.size() > 1;
  const auto user_join = setting(node, context, "User Defined Join");
  const auto filter = setting(node, context, "Source Filter");
  // Sources are named after their tables where a join or filter may name them.
  const bool aliased = several || user_join || filter;
  // Each port reads the source column its connector names.
  std::vector<std::string> columns;
  std::vector<sql::NodeP> items;
  for (const auto& port : output_port_names(node)) {
    const auto* feed = context.facts().feed(node.instance_name, port);
    const auto source =
        feed ? std::find_if(sources.begin(), sources.end(),
                            [&](const SourceRead& s) { return s.instance == feed->from_instance; })
             : sources.end();
    if (source == sources.end()) continue;
    sql::NodeP value =
        several ? sql::qualified_column(source->table, feed->from_field) : sql::column(feed->from_field);
    columns.push_back(port);
    items.push_back(feed->from_field == port && !several ? value : sql::alias(value, port));
  }

  // The sources: the first in FROM, the others joined by the user-defined join or by their declared keys.
  auto source_table = [&](const SourceRead& s) {
    return sql::table(make_source_placeholder(s.table),
                      aliased ? std::string_view(s.table) : std::string_view());
  };
  std::vector<sql::NodeP> joins;
  sql::NodeP where;
  for (std::size_t i = 1; i < sources.size(); ++i) {
    sql::NodeP on;
    if (!user_join) {
      for (std::size_t j = 0; j < i && !on; ++j) on = declared_key_join(sources[j], sources[i]);
      if (!on)
        context.warnings.push_back(
            fmt::format("SQ {}: no user-defined join and no declared key between '{}' and the sources before "
                        "it — cross join, "
                        "verify",
                        node.instance_name, sources[i].table));
    }
    joins.push_back(
        sql::join(on ? sql::JoinType::Inner : sql::JoinType::Cross, source_table(sources[i]), on));
  }
  if (user_join) where = condition(*user_join, context, node, "User Defined Join");
  if (filter) {
    sql::NodeP cond = condition(
        *filter, context, node, "Source Filter",
        fmt::format("SQ {}: Source Filter applied as WHERE clause — verify syntax", node.instance_name));
    where = where ? sql::and_(where, cond) : cond;
  }
  sql::NodeP select = sql::select(std::move(items), source_table(sources.front()), std::move(joins), where);

  // Distinct rows and the first N ports as the sort order, when the qualifier asks for them.
  std::optional<std::vector<core::SortKey>> sort_keys;
  const inf::reader::AttributeScope scope = inf::reader::scope_of(node, context.session);
  if (inf::reader::is_yes(inf::reader::table_attribute(scope, "Select Distinct"))) {
    auto copy = std::make_shared<sql::Select>(select->as<sql::Select>());
    copy->distinct = true;
    select = copy;
  }
  const std::string sorted = trimmed(scope, "Number Of Sorted Ports").value_or("0");
  const bool digits = !sorted.empty() &&
                      std::all_of(sorted.begin(), sorted.end(), [](char c) { return c >= '0' && c <= '9'; });
  const std::size_t n = digits ? std::min<std::size_t>(std::stoul(sorted), columns.size()) : 0;
  if (n > 0) {
    sort_keys.emplace();
    std::vector<sql::NodeP> order;
    for (std::size_t i = 0; i < n; ++i) {
      order.push_back(sql::ordered(sql::column(columns[i]), sql::SortDir::Asc));
      sort_keys->emplace_back(columns[i], "ASC");
    }
    select = sql::order_by_append(select, std::move(order));
  }
  return core::make_output({.columns = std::move(columns),
                            .sql_expr = std::move(select),
                            .source_table = sources.front().table,
                            .sort_keys = std::move(sort_keys)});
}

}  // namespace

std::optional<std::string> qualifier_setting(const inf::reader::GraphNode& node,
                                             const inf::model::Mapping& mapping,
                                             const inf::model::Folder* folder,
                                             const inf::model::Session* session,
                                             std::vector<std::string>& warnings, std::string_view name) {
  if (session) return trimmed(inf::reader::scope_of(node, session), name);
  // Without a session: the value every session of the mapping sets for the instance.
  std::optional<std::string> agreed;
  bool disagree = false;
  auto visit = [&](const std::vector<inf::model::Session>& sessions) {
    for (const auto& s : sessions) {
      if (s.mapping_name != mapping.name) continue;
      auto value = trimmed({.session = &s, .instance = node.instance_name}, name);
      if (!value) continue;
      if (agreed && *agreed != *value) disagree = true;
      if (!agreed) agreed = std::move(value);
    }
  };
  if (folder) {
    visit(folder->sessions);
    for (const auto& workflow : folder->workflows) visit(workflow.sessions);
    for (const auto& worklet : folder->worklets) visit(worklet.sessions);
  }
  const auto own = [&] { return trimmed(inf::reader::scope_of(node), name); };
  if (disagree) {
    warnings.push_back(fmt::format(
        "SQ {}: sessions of mapping '{}' set different values of '{}' — the mapping's value is used, verify",
        node.instance_name, mapping.name, name));
    return own();
  }
  return agreed ? agreed : own();
}

sql::NodeP build_select(const std::vector<std::string>& columns, const std::string& source_table) {
  std::vector<sql::NodeP> items;
  for (const auto& column : columns) items.push_back(sql::column(column));
  return sql::select(std::move(items), sql::table(make_source_placeholder(source_table)));
}

core::NodeOutputP SourceQualifierRule::translate(const inf::reader::GraphNode& node,
                                                 core::MappingContext& context) const {
  const auto query = setting(node, context, "Sql Query");
  if (query) return with_override(node, context, *query);
  return passthrough(node, context);
}

}  // namespace vz::dbt::rules
