#include "dbt/rules/lookup_rule.hpp"

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>

#include "dbt/expr_translator.hpp"
#include "dbt/rules/lookup_join.hpp"
#include "dbt/rules/node_input.hpp"
#include "dbt/rules/upstream_outputs.hpp"
#include "dbt/sql_override_cleanup.hpp"
#include "dbt/target_records.hpp"
#include "inf/reader/port_facts.hpp"
#include "inf/reader/transformation_facts.hpp"
#include "sql/api.hpp"
#include "sql/ast.hpp"
#include "support/ascii.hpp"
#include "support/text.hpp"

namespace vz::dbt::rules {

namespace {

constexpr std::string_view kPipeline = "pipeline";
constexpr std::string_view kInputRow = "lookup_input_row";
// Up to this many names of a lookup's own are compared one by one with a long list of columns.
constexpr std::size_t kComparedNames = 16;

using Names = std::vector<std::string>;
using inf::reader::LookupFacts;
using inf::reader::LookupPorts;

// Adds what reading a lookup found to the context.
void note(LookupNotes& notes, core::MappingContext& context) {
  context.warnings.insert(context.warnings.end(), notes.warnings.begin(), notes.warnings.end());
  context.variables_used.insert(notes.variables.begin(), notes.variables.end());
}

}  // namespace

bool returns_one_row_per_input_row(const inf::reader::GraphNode& node, const core::MappingContext& context) {
  const auto* facts = context.facts().transformations().lookup(node.instance_name);
  return facts && facts->one_row_per_input_row();
}

namespace {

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

// Upstream columns by their places among the upstream's columns and their names, in order.
struct Shadowed {
  std::vector<std::size_t> places;
  Names names;
};

// The upstream columns the join reads its upstream's rows whole without (`up.* EXCLUDE (...)`) instead of
// listing the columns it keeps: those that bear the name of a port of the lookup. Nothing when the rows
// cannot be read whole: an input value is computed, or a port's name differs from an upstream column's
// only in letter case (the listed select keeps both), or, when the matches of each input row are ranked
// (`ranked`), an upstream column bears the name of the row number or the rank.
std::optional<Shadowed> shadowed_upstream_columns(const NodeInput& input, const LookupPorts& ports,
                                                  bool ranked) {
  if (!input.computed.empty()) return std::nullopt;
  std::vector<std::string_view> own;
  for (const auto* names : {&ports.lookup_columns, &ports.pipeline_inputs, &ports.pipeline_outputs})
    own.insert(own.end(), names->begin(), names->end());
  std::vector<std::string_view> folded = own;
  if (ranked) {
    folded.push_back(kInputRow);
    folded.push_back(kMatchRank);
  }
  // The lookup's few names are compared one by one where a hash of them costs more.
  const std::unordered_set<std::string_view> own_set =
      own.size() > kComparedNames ? std::unordered_set<std::string_view>(own.begin(), own.end())
                                  : std::unordered_set<std::string_view>();
  const auto is_own = [&](const std::string& column) {
    return own_set.empty() ? std::find(own.begin(), own.end(), column) != own.end()
                           : own_set.contains(column);
  };
  // The upstream columns that bear one of those names in some letter case, in their order: a lookup over
  // rows that many lookups read costs what its ports are, however many columns the rows carry.
  const core::ColumnList& upstream = input.output->columns;
  Shadowed shadowed{.places = upstream.find_folded(folded), .names = {}};
  for (const std::size_t place : shadowed.places) {
    if (!is_own(upstream[place])) return std::nullopt;
    shadowed.names.push_back(upstream[place]);
  }
  // The listed select keeps one of a repeated column: the rows read whole keep it repeated only where no
  // column is left out, as they always have.
  if (!shadowed.places.empty() && upstream.has_repeats()) return std::nullopt;
  return shadowed;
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
    if (const auto places = frame.columns.find_folded(column->name); !places.empty())
      return sql::qualified_column(kPipeline, frame.columns[places.front()]);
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
  LookupNotes notes;
  const LookupJoin join = build_lookup_join(facts, "Lookup", name, notes);
  note(notes, context);

  const auto& policy = facts.policy_setting;
  if (policy && *policy != "Use Any Value" && *policy != "Use First Value" && *policy != "Use Last Value" &&
      !join.counts_matches)
    context.warnings.push_back(fmt::format("Lookup '{}': policy='{}' not fully supported.", name, *policy));
  // Under Report Error an input row with several matches is rejected: it goes no further, and a translation
  // of the rows the target rejects keeps those rows alone.
  const bool rejecting = dbt_records(std::as_const(context)).rejecting_lookup == name;
  const auto filtered = [&](sql::NodeP select) {
    if (!join.counts_matches) return select;
    const sql::NodeP count = sql::qualified_column(lookup_alias, kMatchCount);
    if (rejecting) dbt_records(context).lookup_rejects_made = true;
    return sql::where_and(select, rejecting ? sql::gt(count, sql::integer(1))
                                            : sql::or_(sql::is_null(count), sql::eq(count, sql::integer(1))));
  };
  const sql::NodeP& source = join.source;
  const bool per_input_row = join.ranks_per_input_row;

  const InputFrame frame = input_frame(*input);
  std::vector<sql::NodeP> ctes = frame.ctes;
  if (source) ctes.push_back(sql::cte(lookup_alias, source));
  const sql::NodeP on = join.condition ? join.condition : sql::boolean(true);

  // The upstream's rows read whole, without the columns a port of the lookup shadows, each of its own
  // ports listed once: the select stays the size of the lookup's ports however many columns come before.
  std::optional<Shadowed> shadowed =
      source ? shadowed_upstream_columns(*input, ports, per_input_row) : std::nullopt;
  if (shadowed) {
    const std::unordered_set<std::string> inputs(ports.pipeline_inputs.begin(), ports.pipeline_inputs.end());
    // The upstream's columns are shared, not copied, also those kept when some are left out.
    core::NodeOutput out{.columns = frame.columns.without(std::move(shadowed->places))};
    auto whole = std::make_shared<sql::Star>();
    whole->qualifier = {std::string(kPipeline)};
    whole->excluded = std::move(shadowed->names);
    if (per_input_row) whole->excluded.emplace_back(kInputRow);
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
    sql::NodeP from;
    if (per_input_row) {
      // Each input row numbered, its matches ranked, the first kept.
      items.push_back(match_rank({sql::qualified_column(kPipeline, kInputRow)}, facts, lookup_alias));
      from = sql::derived(
          sql::select({sql::star(), sql::alias(sql::window(sql::func("ROW_NUMBER"), {}), kInputRow)},
                      frame.from),
          kPipeline);
    } else {
      auto table = std::make_shared<sql::Table>(frame.from->as<sql::Table>());
      table->alias = kPipeline;
      from = std::move(table);
    }
    sql::NodeP select = sql::select(std::move(items), std::move(from),
                                    {sql::join(sql::JoinType::Left, sql::table(lookup_alias),
                                               condition_over_upstream(on, frame, ports, lookup_alias))});
    select = filtered(std::move(select));
    if (per_input_row) {
      auto kept = std::make_shared<sql::Star>();
      kept->excluded = {std::string(kMatchRank)};
      select = sql::select({std::move(kept)}, sql::derived(std::move(select), "matched"), {},
                           sql::eq(sql::column(kMatchRank), sql::integer(1)));
    }
    out.sql_expr = sql::with(std::move(ctes), std::move(select));
    return core::make_output(std::move(out));
  }

  JoinLists lists = join_lists(frame, ports, source != nullptr, lookup_alias);
  std::vector<sql::NodeP> joins;
  if (source) joins.push_back(sql::join(sql::JoinType::Left, sql::table(lookup_alias), on));
  if (per_input_row) {
    lists.pipeline_items.push_back(sql::alias(sql::window(sql::func("ROW_NUMBER"), {}), kInputRow));
    lists.items.push_back(match_rank({sql::qualified_column(kPipeline, kInputRow)}, facts, lookup_alias));
  }
  sql::NodeP select = filtered(sql::select(
      std::move(lists.items),
      sql::derived(sql::select(std::move(lists.pipeline_items), frame.from), kPipeline), std::move(joins)));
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
  LookupNotes notes;
  LookupJoin join = build_lookup_join(*facts, "Lookup", name, notes);
  note(notes, context);
  if (!join.source) return nullptr;
  if (!join.condition || join.other_comparisons || join.keys.empty())
    return fallback("whose condition compares more than keys for equality");

  // The condition reads the lookup's columns from its rows and each input port from its argument.
  const std::string lookup_alias = "lkp_" + support::py::lower(name);
  constexpr std::string_view kRows = "lookup_call_rows";
  const std::unordered_set<std::string> lookup_columns(ports.lookup_columns.begin(),
                                                       ports.lookup_columns.end());
  sql::NodeP on = sql::transform(join.condition, [&](const sql::NodeP& node) -> sql::NodeP {
    const auto* column = node->try_as<sql::Column>();
    if (!column || !column->qualifier.empty()) return node;
    if (lookup_columns.contains(column->name)) return sql::qualified_column(lookup_alias, column->name);
    for (std::size_t i = 0; i < ports.pipeline_inputs.size() && i < arguments.size(); ++i)
      if (ports.pipeline_inputs[i] == column->name) return sql::qualified_column(kRows, arguments[i]);
    return node;
  });
  auto all_rows = std::make_shared<sql::Star>();
  all_rows->qualifier = {std::string(kRows)};
  return sql::select(
      {all_rows, sql::alias(sql::qualified_column(lookup_alias, returned), result)},
      sql::derived(rows, kRows),
      {sql::join(sql::JoinType::Left, sql::derived(std::move(join.source), lookup_alias), on)});
}

}  // namespace vz::dbt::rules
