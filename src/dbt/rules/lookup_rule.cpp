#include "dbt/rules/lookup_rule.hpp"

#include <algorithm>
#include <initializer_list>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>

#include "dbt/expr_translator.hpp"
#include "dbt/rules/attribute_condition.hpp"
#include "dbt/rules/node_input.hpp"
#include "dbt/rules/upstream_outputs.hpp"
#include "dbt/sql_override_cleanup.hpp"
#include "inf/reader/port_facts.hpp"
#include "inf/reader/transformation_facts.hpp"
#include "sql/api.hpp"
#include "sql/ast.hpp"
#include "support/ascii.hpp"
#include "support/text.hpp"

namespace vz::dbt::rules {

namespace {

constexpr std::string_view kPipeline = "pipeline";
constexpr std::string_view kRank = "lookup_match_rank";
constexpr std::string_view kInputRow = "lookup_input_row";

using Names = std::vector<std::string>;
using inf::reader::LookupFacts;
using inf::reader::LookupPorts;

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

// The join condition as the lookup applies it: an equality matches NULL with NULL. `keys` receives the
// lookup columns compared for equality; `other` tells whether any conjunct is not such an equality.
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

// ROW_NUMBER() over `partition`, ordered by the lookup columns (read through `qualifier` when given) so
// that rank 1 is the first match, or the last one for the "Use Last Value" policy.
sql::NodeP match_rank(std::vector<sql::NodeP> partition, const Names& columns, std::string_view qualifier,
                      std::string_view policy) {
  const bool last = policy == "Use Last Value";
  std::vector<sql::NodeP> order;
  for (const auto& column : columns) {
    sql::NodeP ref = qualifier.empty() ? sql::column(column) : sql::qualified_column(qualifier, column);
    order.push_back(last ? sql::ordered(std::move(ref), sql::SortDir::Desc, sql::NullsOrder::First)
                         : sql::ordered(std::move(ref), sql::SortDir::Asc, sql::NullsOrder::Last));
  }
  return sql::alias(sql::window(sql::func("ROW_NUMBER"), std::move(order), std::move(partition)), kRank);
}

// The rows of `query` (whose last item is the match rank) of rank 1, under the names `columns`.
sql::NodeP first_ranked(sql::NodeP query, const Names& columns, std::string_view alias) {
  std::vector<sql::NodeP> items;
  for (const auto& column : columns) items.push_back(sql::column(column));
  return sql::select(std::move(items), sql::derived(std::move(query), alias), {},
                     sql::eq(sql::column(kRank), sql::integer(1)));
}

// The lookup source with one row per condition key (for a condition of equalities only).
sql::NodeP one_row_per_key(sql::NodeP source, const Names& columns, const Names& keys,
                           std::string_view policy) {
  std::vector<sql::NodeP> partition, items;
  for (const auto& key : keys) partition.push_back(sql::column(key));
  for (const auto& column : columns) items.push_back(sql::column(column));
  items.push_back(match_rank(std::move(partition), columns, "", policy));
  return first_ranked(sql::select(std::move(items), sql::derived(std::move(source), "lookup_source")),
                      columns, "ranked");
}

sql::NodeP parse_or_opaque(const std::string& text) {
  try {
    if (sql::NodeP tree = sql::parse_one(text)) return pasted_parameters(tree);
  } catch (const std::exception&) {
  }
  return sql::opaque(text);
}

}  // namespace

bool returns_one_row_per_input_row(const inf::reader::GraphNode& node, const core::MappingContext& context) {
  const auto* facts = context.facts().transformations().lookup(node.instance_name);
  return facts && facts->one_row_per_input_row();
}

namespace {

// The lookup source: the override, else the table (its lookup columns) with its source filter, else the
// flat file it reads; null without any.
sql::NodeP lookup_source(const LookupFacts& facts, const std::string& name, core::MappingContext& context) {
  const LookupPorts& ports = facts.ports;
  if (facts.sql_override) {
    OverrideResult cleaned = process_sql_override_for_ast(*facts.sql_override);
    context.warnings.insert(context.warnings.end(), cleaned.warnings.begin(), cleaned.warnings.end());
    context.variables_used.insert(cleaned.variables.begin(), cleaned.variables.end());
    context.warnings.push_back(
        fmt::format("Lookup '{}': using SQL override. Verify dbt compatibility.", name));
    return parse_or_opaque(cleaned.sql);
  }
  if (const auto& table = facts.table) {
    context.warnings.push_back(
        fmt::format("Lookup '{}': references table '{}'. Configure as dbt source.", name, *table));
    std::vector<sql::NodeP> items;
    for (const auto& column : ports.lookup_columns) items.push_back(sql::column(column));
    if (items.empty()) items.push_back(sql::star());
    sql::NodeP source =
        sql::select(std::move(items), sql::table_path(support::py::split(support::py::strip(*table), ".")));
    if (const auto& filter = facts.source_filter) {
      OverrideResult cleaned = process_sql_override_for_ast(*filter);
      context.variables_used.insert(cleaned.variables.begin(), cleaned.variables.end());
      sql::NodeP filter_tree;
      try {
        filter_tree = pasted_parameters(sql::parse_one(cleaned.sql));
      } catch (const std::exception&) {
      }
      source = sql::where_and(source, filter_tree ? filter_tree : sql::raw(cleaned.sql));
    }
    return source;
  }
  if (const auto& file = facts.flat_file) {
    context.warnings.push_back(
        fmt::format("Lookup '{}': reads a flat file, declared as the source table '{}' \u2014 load the file "
                    "into it (see stubs/ingestion/{}.yml)",
                    name, file->name, file->name));
    std::vector<sql::NodeP> items;
    for (const auto& column : ports.lookup_columns) items.push_back(sql::column(column));
    if (items.empty()) items.push_back(sql::star());
    return sql::select(std::move(items), sql::table(file->name));
  }
  context.warnings.push_back(fmt::format("Lookup '{}': no table name or SQL override", name));
  return nullptr;
}

// The condition over the pipeline's input ports and the lookup columns, as the lookup applies it.
struct LookupCondition {
  sql::NodeP condition;
  Names keys;                      // the lookup columns compared for equality
  bool other_comparisons = false;  // a conjunct that is not such an equality
};

LookupCondition condition_of(const LookupFacts& facts, const std::string& name,
                             core::MappingContext& context) {
  LookupCondition out;
  const LookupPorts& ports = facts.ports;
  const auto& attribute = facts.condition;
  if (!attribute) return out;
  if (sql::NodeP translated = translated_condition(*attribute, "Lookup", name, context.warnings)) {
    const std::unordered_set<std::string> lookup(ports.lookup_columns.begin(), ports.lookup_columns.end());
    out.condition = lookup_condition(translated, lookup, out.keys, out.other_comparisons);
  }
  return out;
}

// The select lists of the join: the pipeline side (the upstream's columns that no port of the lookup
// shadows, then each input port) and the output (those columns, the pipeline outputs, the returns).
struct JoinLists {
  std::vector<sql::NodeP> pipeline_items, items;
  Names columns;
};

JoinLists join_lists(const InputFrame& frame, const LookupPorts& ports, bool has_source,
                     const std::string& lookup_alias) {
  JoinLists out;
  std::unordered_set<std::string> own(ports.lookup_columns.begin(), ports.lookup_columns.end());
  own.insert(ports.pipeline_inputs.begin(), ports.pipeline_inputs.end());
  own.insert(ports.pipeline_outputs.begin(), ports.pipeline_outputs.end());
  std::unordered_set<std::string> seen;
  for (const auto& column : frame.columns) {
    if (own.contains(column) || !seen.insert(column).second) continue;
    out.pipeline_items.push_back(sql::column(column));
    out.items.push_back(sql::qualified_column(kPipeline, column));
    out.columns.push_back(column);
  }
  for (const auto& port : ports.pipeline_inputs) {
    const auto it = frame.port_columns.find(port);
    sql::NodeP value = it == frame.port_columns.end() ? sql::null() : sql::column(it->second);
    out.pipeline_items.push_back(
        it != frame.port_columns.end() && it->second == port ? value : sql::alias(value, port));
  }
  const std::unordered_set<std::string> inputs(ports.pipeline_inputs.begin(), ports.pipeline_inputs.end());
  for (const auto& port : ports.pipeline_outputs) {
    out.items.push_back(inputs.contains(port) ? sql::qualified_column(kPipeline, port)
                                              : sql::alias(sql::null(), port));
    out.columns.push_back(port);
  }
  for (const auto& port : ports.lookup_outputs) {
    out.items.push_back(has_source
                            ? sql::qualified_column(lookup_alias, port)
                            : sql::alias(placeholder_null("the lookup reads no table, file or SQL"), port));
    out.columns.push_back(port);
  }
  return out;
}

// Whether the join can read the upstream's rows whole (`up.*`) instead of listing its columns: no port of
// the lookup bears the name of an upstream column (letter case aside) and no input value is computed.
bool reads_upstream_whole(const NodeInput& input, const LookupPorts& ports) {
  if (!input.computed.empty()) return false;
  for (const auto* names : {&ports.lookup_columns, &ports.pipeline_inputs, &ports.pipeline_outputs})
    for (const auto& port : *names)
      for (const auto& column : input.output->columns)
        if (support::ascii::iequals(port, column)) return false;
  return true;
}

// The condition over the upstream read whole (under the alias `pipeline`) and the lookup source: a lookup
// column is read from the source, an input port from the upstream column that feeds it (NULL when none
// does), an upstream column by its name. Names compare regardless of letter case.
sql::NodeP condition_over_upstream(const sql::NodeP& condition, const InputFrame& frame,
                                   const LookupPorts& ports, const std::string& lookup_alias) {
  const auto named = [](std::span<const std::string> names, std::string_view name) -> const std::string* {
    for (const auto& candidate : names)
      if (support::ascii::iequals(candidate, name)) return &candidate;
    return nullptr;
  };
  return sql::transform(condition, [&](const sql::NodeP& node) -> sql::NodeP {
    const auto* column = node->try_as<sql::Column>();
    if (!column || !column->qualifier.empty()) return node;
    if (const std::string* lookup = named(ports.lookup_columns, column->name))
      return sql::qualified_column(lookup_alias, *lookup);
    if (const std::string* port = named(ports.pipeline_inputs, column->name)) {
      const auto fed = frame.port_columns.find(*port);
      return fed == frame.port_columns.end() ? sql::null() : sql::qualified_column(kPipeline, fed->second);
    }
    if (const std::string* upstream = named(frame.columns, column->name))
      return sql::qualified_column(kPipeline, *upstream);
    return node;
  });
}

}  // namespace

core::NodeOutputP LookupRule::translate(const inf::reader::GraphNode& node,
                                        core::MappingContext& context) const {
  const std::string& name = node.instance_name;
  const auto input = require_node_input(node, context, "Lookup");
  if (!input) return core::make_output({});
  const auto* transformation = inf::reader::transformation_of(node);
  if (!transformation) {
    context.warnings.push_back(fmt::format("Lookup '{}': no transformation ref", name));
    return core::make_output({.columns = input->output->columns, .sql_expr = input->output->sql_expr});
  }
  const LookupFacts& facts = *context.facts().transformations().lookup(name);
  const LookupPorts& ports = facts.ports;
  const std::string lookup_alias = "lkp_" + support::py::lower(name);
  sql::NodeP source = lookup_source(facts, name, context);
  const LookupCondition condition = condition_of(facts, name, context);

  const auto& policy = facts.policy_setting;
  if (policy && *policy != "Use Any Value" && *policy != "Use First Value" && *policy != "Use Last Value")
    context.warnings.push_back(fmt::format("Lookup '{}': policy='{}' not fully supported.", name, *policy));
  // One match per input row: chosen in the lookup source when the condition only compares keys for
  // equality, else among the joined rows of each input row.
  const std::string& policy_text = facts.policy;
  const bool one_match = source && facts.one_row_per_input_row();
  const bool per_input_row = one_match && condition.other_comparisons;

  const InputFrame frame = input_frame(*input);
  std::vector<sql::NodeP> ctes = frame.ctes;
  if (source && one_match && !per_input_row)
    source = one_row_per_key(std::move(source), facts.cache_order, condition.keys, policy_text);
  if (source) ctes.push_back(sql::cte(lookup_alias, source));
  const sql::NodeP on = condition.condition ? condition.condition : sql::boolean(true);

  // The upstream's rows read whole, each lookup column listed once: the select stays the size of the
  // lookup's own ports however many columns come before it.
  if (source && !per_input_row && reads_upstream_whole(*input, ports)) {
    const std::unordered_set<std::string> inputs(ports.pipeline_inputs.begin(), ports.pipeline_inputs.end());
    core::NodeOutput out{.columns = {frame.columns.begin(), frame.columns.end()}};
    auto whole = std::make_shared<sql::Star>();
    whole->qualifier = {std::string(kPipeline)};
    std::vector<sql::NodeP> items{std::move(whole)};
    for (const auto& port : ports.pipeline_outputs) {
      const auto fed = frame.port_columns.find(port);
      items.push_back(sql::alias(inputs.contains(port) && fed != frame.port_columns.end()
                                     ? sql::qualified_column(kPipeline, fed->second)
                                     : sql::null(),
                                 port));
      out.columns.push_back(port);
    }
    for (const auto& port : ports.lookup_outputs) {
      items.push_back(sql::qualified_column(lookup_alias, port));
      out.columns.push_back(port);
    }
    auto from = std::make_shared<sql::Table>(frame.from->as<sql::Table>());
    from->alias = kPipeline;
    sql::NodeP select = sql::select(std::move(items), std::move(from),
                                    {sql::join(sql::JoinType::Left, sql::table(lookup_alias),
                                               condition_over_upstream(on, frame, ports, lookup_alias))});
    out.sql_expr = sql::with(std::move(ctes), std::move(select));
    return core::make_output(std::move(out));
  }

  JoinLists lists = join_lists(frame, ports, source != nullptr, lookup_alias);
  std::vector<sql::NodeP> joins;
  if (source) joins.push_back(sql::join(sql::JoinType::Left, sql::table(lookup_alias), on));
  if (per_input_row) {
    lists.pipeline_items.push_back(sql::alias(sql::window(sql::func("ROW_NUMBER"), {}), kInputRow));
    lists.items.push_back(match_rank({sql::qualified_column(kPipeline, kInputRow)}, facts.cache_order,
                                     lookup_alias, policy_text));
  }
  sql::NodeP select = sql::select(
      std::move(lists.items),
      sql::derived(sql::select(std::move(lists.pipeline_items), frame.from), kPipeline), std::move(joins));
  if (per_input_row) select = first_ranked(std::move(select), lists.columns, "matched");
  if (!ctes.empty()) select = sql::with(std::move(ctes), std::move(select));
  return core::make_output({.columns = std::move(lists.columns), .sql_expr = std::move(select)});
}

const inf::model::Transformation* called_lookup(std::string_view name, const core::MappingContext& context) {
  const std::string wanted = support::py::upper(name);
  const auto find = [&](const std::vector<inf::model::Transformation>& transformations)
      -> const inf::model::Transformation* {
    for (const auto& transformation : transformations)
      if (support::py::upper(transformation.name) == wanted &&
          inf::reader::kind_of(transformation) == inf::model::TransformationType::LOOKUP)
        return &transformation;
    return nullptr;
  };
  if (const auto* found = find(context.mapping.transformations)) return found;
  return context.folder ? find(context.folder->transformations) : nullptr;
}

sql::NodeP join_lookup_call(const inf::model::Transformation& lookup, const std::string& name,
                            const sql::NodeP& rows, const std::vector<std::string>& arguments,
                            const std::string& result, core::MappingContext& context) {
  // The facts of the lookup's instance in the mapping, else of the definition on its own.
  std::optional<LookupFacts> own;
  const LookupFacts* facts = nullptr;
  for (const auto& node : context.graph.nodes)
    if (inf::reader::transformation_of(node) == &lookup)
      if ((facts = context.facts().transformations().lookup(node.instance_name))) break;
  if (!facts)
    facts = &own.emplace(inf::reader::read_lookup_facts(
        {.session = context.session, .instance = name, .transformation = &lookup}, &context.mapping));
  const LookupPorts& ports = facts->ports;
  std::string returned = ports.return_port;
  if (returned.empty() && !ports.lookup_outputs.empty()) returned = ports.lookup_outputs.front();
  const auto fallback = [&](std::string_view why) -> sql::NodeP {
    context.warnings.push_back(
        fmt::format("Lookup '{}': unconnected call {} \u2014 emitted as NULL", name, why));
    return nullptr;
  };
  if (returned.empty()) return fallback("without a return port");
  sql::NodeP source = lookup_source(*facts, name, context);
  if (!source) return nullptr;
  const LookupCondition condition = condition_of(*facts, name, context);
  if (!condition.condition || condition.other_comparisons || condition.keys.empty())
    return fallback("whose condition compares more than keys for equality");
  if (facts->policy != inf::reader::kUseAllValues)
    source = one_row_per_key(std::move(source), facts->cache_order, condition.keys, facts->policy);

  // The condition reads the lookup's columns from its rows and each input port from its argument.
  const std::string lookup_alias = "lkp_" + support::py::lower(name);
  constexpr std::string_view kRows = "lookup_call_rows";
  const std::unordered_set<std::string> lookup_columns(ports.lookup_columns.begin(),
                                                       ports.lookup_columns.end());
  sql::NodeP on = sql::transform(condition.condition, [&](const sql::NodeP& node) -> sql::NodeP {
    const auto* column = node->try_as<sql::Column>();
    if (!column || !column->qualifier.empty()) return node;
    if (lookup_columns.contains(column->name)) return sql::qualified_column(lookup_alias, column->name);
    for (std::size_t i = 0; i < ports.pipeline_inputs.size() && i < arguments.size(); ++i)
      if (ports.pipeline_inputs[i] == column->name) return sql::qualified_column(kRows, arguments[i]);
    return node;
  });
  auto all_rows = std::make_shared<sql::Star>();
  all_rows->qualifier = {std::string(kRows)};
  return sql::select({all_rows, sql::alias(sql::qualified_column(lookup_alias, returned), result)},
                     sql::derived(rows, kRows),
                     {sql::join(sql::JoinType::Left, sql::derived(std::move(source), lookup_alias), on)});
}

}  // namespace vz::dbt::rules
