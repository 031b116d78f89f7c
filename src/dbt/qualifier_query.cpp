#include "dbt/qualifier_query.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "dbt/model_sql_renderer.hpp"
#include "dbt/rules/upstream_outputs.hpp"
#include "dbt/source_sql.hpp"
#include "dbt/sql_override_cleanup.hpp"
#include "sql/ast_expr.hpp"
#include "sql/ast_query.hpp"

namespace vz::dbt {

namespace {

using inf::reader::GraphNode;
using inf::reader::QualifierFacts;
using inf::reader::QualifierSource;

// The SQL layer that reads overrides, as the override warning names it.
constexpr std::string_view kToolkit = "vz::sql";

// Cleans an SQL text of the qualifier: its notes become warnings and its parameters variables used.
OverrideResult clean(std::string_view text, QualifierQuery& out) {
  OverrideResult result = process_sql_override_for_ast(text);
  out.warnings.insert(out.warnings.end(), result.warnings.begin(), result.warnings.end());
  out.variables.insert(result.variables.begin(), result.variables.end());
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

// The column types of the qualifier's sources, by which its SQL is read.
sql::Schema qualifier_schema(const QualifierFacts& facts) {
  std::vector<const inf::model::Source*> definitions;
  for (const auto& source : facts.sources)
    if (source.definition) definitions.push_back(source.definition);
  return source_schema(definitions, facts.dialect);
}

void with_override(const GraphNode& node, const QualifierFacts& facts, const inf::reader::PortFacts& ports,
                   QualifierQuery& out) {
  const OverrideResult cleaned = clean(*facts.sql_query, out);
  // The tool hands the override's select items to the qualifier's connected ports, in port order.
  std::vector<std::string> names = rules::output_port_names(node);
  const auto& wired = ports.wired_outputs(node.instance_name);
  std::vector<std::string> connected;
  for (const auto& port : names)
    if (std::find(wired.begin(), wired.end(), port) != wired.end()) connected.push_back(port);
  if (!connected.empty()) names = std::move(connected);
  const sql::Schema schema = qualifier_schema(facts);
  const SourceSqlReading read = read_source_sql(cleaned.sql, facts.dialect, &schema);
  sql::NodeP tree = read.tree ? pasted_parameters(read.tree) : nullptr;
  if (tree)
    for (const auto& problem : read.problems)
      out.warnings.push_back(fmt::format("SQ {}: SQL override: {}", node.instance_name, problem));
  out.columns = names;
  if (!tree) {
    tree = sql::opaque(cleaned.sql);
    out.warnings.push_back(fmt::format("SQ {}: SQL override could not be parsed by {} — embedded as raw SQL",
                                       node.instance_name, kToolkit));
  } else {
    std::size_t count = 0;
    if (sql::NodeP named = name_items(tree, names, count)) {
      tree = named;
      if (count != names.size())
        out.warnings.push_back(
            fmt::format("SQ {}: SQL override selects {} columns for {} ports — matched by position, verify",
                        node.instance_name, count, names.size()));
      if (count < names.size()) out.columns.resize(count);
    } else {
      out.warnings.push_back(
          fmt::format("SQ {}: SQL override's columns could not be matched to the ports by position — verify",
                      node.instance_name));
    }
  }
  out.query = tree;
  if (!facts.sources.empty()) out.source_table = facts.sources.front().table;
}

// Equality of the columns that one source declares as a foreign key and another as a primary key of the
// same name.
sql::NodeP declared_key_join(const QualifierSource& left, const QualifierSource& right) {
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
sql::NodeP condition(const std::string& text, const GraphNode& node, const QualifierFacts& facts,
                     std::string_view what, QualifierQuery& out,
                     std::optional<std::string> note = std::nullopt) {
  const std::string_view instance = node.instance_name;
  const OverrideResult cleaned = clean(text, out);
  if (note) out.warnings.push_back(std::move(*note));
  const sql::Schema schema = qualifier_schema(facts);
  const SourceSqlReading read = read_source_sql(cleaned.sql, facts.dialect, &schema);
  if (read.tree) {
    for (const auto& problem : read.problems)
      out.warnings.push_back(fmt::format("SQ {}: {}: {}", instance, what, problem));
    return pasted_parameters(read.tree);
  }
  out.warnings.push_back(fmt::format("SQ {}: {} could not be parsed — embedded as raw SQL", instance, what));
  return sql::raw(cleaned.sql);
}

void select_from_sources(const GraphNode& node, const QualifierFacts& facts,
                         const inf::reader::PortFacts& ports, QualifierQuery& out) {
  const auto& sources = facts.sources;
  if (sources.empty()) {
    out.warnings.push_back(fmt::format("SQ {}: no upstream source found", node.instance_name));
    return;
  }
  const bool several = sources.size() > 1;
  const auto& user_join = facts.user_defined_join;
  const auto& filter = facts.source_filter;
  // Sources are named after their tables where a join or filter may name them.
  const bool aliased = several || user_join || filter;
  // Each port reads the source column its connector names.
  std::vector<sql::NodeP> items;
  for (const auto& port : rules::output_port_names(node)) {
    const auto* feed = ports.feed(node.instance_name, port);
    const auto source =
        feed ? std::find_if(sources.begin(), sources.end(),
                            [&](const QualifierSource& s) { return s.instance == feed->from_instance; })
             : sources.end();
    if (source == sources.end()) continue;
    sql::NodeP value =
        several ? sql::qualified_column(source->table, feed->from_field) : sql::column(feed->from_field);
    out.columns.push_back(port);
    items.push_back(feed->from_field == port && !several ? value : sql::alias(value, port));
  }

  // The sources: the first in FROM, the others joined by the user-defined join or by their declared keys.
  auto source_table = [&](const QualifierSource& s) {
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
        out.warnings.push_back(
            fmt::format("SQ {}: no user-defined join and no declared key between '{}' and the sources before "
                        "it — cross join, "
                        "verify",
                        node.instance_name, sources[i].table));
    }
    joins.push_back(
        sql::join(on ? sql::JoinType::Inner : sql::JoinType::Cross, source_table(sources[i]), on));
  }
  if (user_join) where = condition(*user_join, node, facts, "User Defined Join", out);
  if (filter) {
    sql::NodeP cond = condition(
        *filter, node, facts, "Source Filter", out,
        fmt::format("SQ {}: Source Filter applied as WHERE clause — verify syntax", node.instance_name));
    where = where ? sql::and_(where, cond) : cond;
  }
  sql::NodeP select = sql::select(std::move(items), source_table(sources.front()), std::move(joins), where);

  // Distinct rows and the first N ports as the sort order, when the qualifier asks for them.
  if (facts.distinct) {
    auto copy = std::make_shared<sql::Select>(select->as<sql::Select>());
    copy->distinct = true;
    select = copy;
  }
  const std::size_t n = std::min(facts.sorted_ports, out.columns.size());
  if (n > 0) {
    out.sort_keys.emplace();
    std::vector<sql::NodeP> order;
    for (std::size_t i = 0; i < n; ++i) {
      order.push_back(sql::ordered(sql::column(out.columns[i]), sql::SortDir::Asc));
      out.sort_keys->emplace_back(out.columns[i], "ASC");
    }
    select = sql::order_by_append(select, std::move(order));
  }
  out.query = std::move(select);
  out.source_table = sources.front().table;
}

}  // namespace

QualifierQuery build_qualifier_query(const GraphNode& node, const QualifierFacts& facts,
                                     const inf::reader::PortFacts& ports) {
  QualifierQuery out;
  out.warnings = facts.notes;
  if (facts.sql_query)
    with_override(node, facts, ports, out);
  else
    select_from_sources(node, facts, ports, out);
  return out;
}

}  // namespace vz::dbt
