#include "dbt/rules/lookup_join.hpp"

#include <unordered_set>

#include <fmt/format.h>

#include "dbt/rules/attribute_condition.hpp"
#include "dbt/source_sql.hpp"
#include "dbt/sql_override_cleanup.hpp"
#include "sql/api.hpp"
#include "sql/ast.hpp"
#include "support/text.hpp"

namespace vz::dbt::rules {

namespace {

using inf::reader::LookupFacts;
using Names = std::vector<std::string>;

// The SQL layer that reads overrides, as the override warning names it.
constexpr std::string_view kToolkit = "vz::sql";

// The condition's conjuncts, top-level ANDs flattened.
void conjuncts(const sql::NodeP& node, std::vector<sql::NodeP>& out) {
  if (node->kind() == sql::Kind::Paren) return conjuncts(node->as<sql::Paren>().inner, out);
  if (node->kind() == sql::Kind::Binary && node->as<sql::Binary>().op == sql::BinOp::And) {
    conjuncts(node->as<sql::Binary>().left, out);
    conjuncts(node->as<sql::Binary>().right, out);
    return;
  }
  out.push_back(node);
}

// The name of an unqualified column reference to a lookup column, or null.
const std::string* lookup_column(const sql::NodeP& node, const std::unordered_set<std::string>& lookup) {
  if (node->kind() != sql::Kind::Column) return nullptr;
  const auto& column = node->as<sql::Column>();
  return column.qualifier.empty() && lookup.contains(column.name) ? &column.name : nullptr;
}

// The condition as the lookup applies it: an equality matches NULL with NULL. `keys` receives the lookup
// columns compared for equality; `other` tells whether any conjunct is not such an equality.
sql::NodeP lookup_condition(const sql::NodeP& condition, const std::unordered_set<std::string>& lookup,
                            Names& keys, bool& other) {
  std::vector<sql::NodeP> parts;
  conjuncts(condition, parts);
  sql::NodeP out;
  for (auto& part : parts) {
    if (part->kind() == sql::Kind::Binary && part->as<sql::Binary>().op == sql::BinOp::Eq) {
      const auto& eq = part->as<sql::Binary>();
      const std::string* key = lookup_column(eq.left, lookup);
      if (!key) key = lookup_column(eq.right, lookup);
      if (key) {
        keys.push_back(*key);
        part = sql::or_(part, sql::and_(sql::is_null(eq.left), sql::is_null(eq.right)));
      } else {
        other = true;
      }
    } else {
      other = true;
    }
    out = out ? sql::and_(out, part) : part;
  }
  return out;
}

// The lookup's rows with one row per condition key (for a condition of equalities only); with `count`,
// each with the number of rows of its key.
sql::NodeP one_row_per_key(sql::NodeP source, const LookupFacts& facts, const Names& keys, bool count) {
  Names columns = facts.ports.lookup_columns;
  std::vector<sql::NodeP> partition, items;
  for (const auto& key : keys) partition.push_back(sql::column(key));
  for (const auto& column : columns) items.push_back(sql::column(column));
  if (count) {
    items.push_back(sql::alias(sql::window(sql::count(sql::star()), {}, partition), kMatchCount));
    columns.emplace_back(kMatchCount);
  }
  items.push_back(match_rank(std::move(partition), facts, ""));
  return first_ranked(sql::select(std::move(items), sql::derived(std::move(source), "lookup_source")),
                      columns, "ranked");
}

// A text of the lookup's SQL (`what`: the setting's name) read in its dialect, its parameters pasted in;
// the text itself (`opaque`: as an opaque node, else as raw SQL) with a warning when it does not read.
sql::NodeP read_text(const std::string& text, const LookupFacts& facts, std::string_view kind,
                     std::string_view name, std::string_view what, bool opaque, LookupNotes& notes) {
  // Its table's columns typed as the definition declares them.
  sql::Schema schema;
  for (const auto& [column, type] : facts.table_columns)
    schema.add(facts.table_definition, column, type, facts.dialect);
  const SourceSqlReading read = read_source_sql(text, facts.dialect, schema.empty() ? nullptr : &schema);
  if (read.tree) {
    for (const auto& problem : read.problems)
      notes.warnings.push_back(fmt::format("{} '{}': {}: {}", kind, name, what, problem));
    return pasted_parameters(read.tree);
  }
  notes.warnings.push_back(
      fmt::format("{} '{}': {} could not be parsed by {} — embedded as raw SQL", kind, name, what, kToolkit));
  return opaque ? sql::opaque(text) : sql::raw(text);
}

// A select of the lookup columns from `from` (of all columns when it has none).
sql::NodeP lookup_columns_from(const LookupFacts& facts, sql::NodeP from) {
  std::vector<sql::NodeP> items;
  for (const auto& column : facts.ports.lookup_columns) items.push_back(sql::column(column));
  if (items.empty()) items.push_back(sql::star());
  return sql::select(std::move(items), std::move(from));
}

// The lookup's rows: the override, else the table (its lookup columns) under its source filter, else the
// flat file it reads; null without any.
sql::NodeP lookup_source(const LookupFacts& facts, std::string_view kind, std::string_view name,
                         LookupNotes& notes) {
  if (facts.sql_override) {
    const OverrideResult cleaned = process_sql_override_for_ast(*facts.sql_override);
    notes.warnings.insert(notes.warnings.end(), cleaned.warnings.begin(), cleaned.warnings.end());
    notes.variables.insert(cleaned.variables.begin(), cleaned.variables.end());
    notes.warnings.push_back(
        fmt::format("{} '{}': using SQL override. Verify dbt compatibility.", kind, name));
    return read_text(cleaned.sql, facts, kind, name, "SQL override", true, notes);
  }
  if (const auto& table = facts.table) {
    // The model reads the table as a declared source; where it cannot, it says so.
    sql::NodeP source =
        lookup_columns_from(facts, sql::table_path(support::py::split(support::py::strip(*table), ".")));
    if (const auto& filter = facts.source_filter) {
      const OverrideResult cleaned = process_sql_override_for_ast(*filter);
      notes.variables.insert(cleaned.variables.begin(), cleaned.variables.end());
      source = sql::where_and(
          source, read_text(cleaned.sql, facts, kind, name, "Lookup Source Filter", false, notes));
    }
    return source;
  }
  if (const auto& file = facts.flat_file) {
    notes.warnings.push_back(fmt::format(
        "{} '{}': reads a flat file, declared as the source table '{}' \u2014 load the file into it "
        "(see stubs/ingestion/{}.yml)",
        kind, name, file->name, file->name));
    return lookup_columns_from(facts, sql::table(file->name));
  }
  notes.warnings.push_back(fmt::format("{} '{}': no table name or SQL override", kind, name));
  return nullptr;
}

}  // namespace

sql::NodeP match_rank(std::vector<sql::NodeP> partition, const LookupFacts& facts,
                      std::string_view qualifier) {
  const bool last = facts.policy == "Use Last Value";
  std::vector<sql::NodeP> order;
  for (const auto& column : facts.cache_order) {
    sql::NodeP ref = qualifier.empty() ? sql::column(column) : sql::qualified_column(qualifier, column);
    order.push_back(last ? sql::ordered(std::move(ref), sql::SortDir::Desc, sql::NullsOrder::First)
                         : sql::ordered(std::move(ref), sql::SortDir::Asc, sql::NullsOrder::Last));
  }
  return sql::alias(sql::window(sql::func("ROW_NUMBER"), std::move(order), std::move(partition)), kMatchRank);
}

sql::NodeP first_ranked(sql::NodeP query, const std::vector<std::string>& columns, std::string_view alias) {
  std::vector<sql::NodeP> items;
  for (const auto& column : columns) items.push_back(sql::column(column));
  return sql::select(std::move(items), sql::derived(std::move(query), alias), {},
                     sql::eq(sql::column(kMatchRank), sql::integer(1)));
}

LookupJoin build_lookup_join(const LookupFacts& facts, std::string_view kind, std::string_view name,
                             LookupNotes& notes) {
  LookupJoin join;
  join.source = lookup_source(facts, kind, name, notes);
  if (facts.condition)
    if (sql::NodeP translated = translated_condition(*facts.condition, kind, name, notes.warnings)) {
      const std::unordered_set<std::string> lookup(facts.ports.lookup_columns.begin(),
                                                   facts.ports.lookup_columns.end());
      join.condition = lookup_condition(translated, lookup, join.keys, join.other_comparisons);
    }
  // One match per input row: chosen in the lookup's rows when the condition only compares keys for
  // equality, else among the joined rows of each input row.
  const bool one_match = join.source && facts.one_row_per_input_row();
  join.ranks_per_input_row = one_match && join.other_comparisons;
  if (one_match && !join.ranks_per_input_row) {
    join.counts_matches = facts.policy == kReportError && !join.keys.empty();
    join.source = one_row_per_key(std::move(join.source), facts, join.keys, join.counts_matches);
  }
  return join;
}

}  // namespace vz::dbt::rules
