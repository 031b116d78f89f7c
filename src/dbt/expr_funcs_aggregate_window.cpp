// The translator's aggregate functions, and the functions that become window expressions.
#include <iterator>
#include <string>

#include "dbt/expr_funcs.hpp"

namespace vz::dbt::detail {

bool is_aggregate(const sql::NodeP& node) {
  if (!node) return false;
  switch (node->kind()) {
    case sql::Kind::Count:
    case sql::Kind::Sum:
    case sql::Kind::Avg:
    case sql::Kind::Min:
    case sql::Kind::Max:
    case sql::Kind::Stddev:
    case sql::Kind::Variance:
      return true;
    default:
      return false;
  }
}

namespace {

// The ordering every window built here uses, since the expression names no order of its own.
std::vector<sql::NodeP> placeholder_order() { return {sql::number("1")}; }

std::string unordered_warning(std::string_view what) {
  return std::string(what) + " \u2014 ORDER BY 1 is non-deterministic, verify in target";
}

// AVG, COUNT, ...: the aggregate over the first argument, or over the star when there is none. The ETL
// tool nests aggregates (MAX(COUNT(x)) over the groups); SQL needs a second level of grouping for that.
// The tool's conditional form AVG(value, condition) aggregates only the rows whose condition is TRUE
// (NULL, or 0 for COUNT, when there is none).
template <sql::NodeP (*Aggregate)(sql::NodeP)>
sql::NodeP plain_aggregate(const Context& ctx, Args& args) {
  sql::NodeP operand = first_or_star(args);
  if (is_aggregate(operand))
    ctx.warn("Nested aggregate in " + std::string(ctx.function) +
             " \u2014 SQL cannot nest aggregates, needs a second grouping, verify in target");
  if (args.size() >= 2 && args[1]) {
    if (operand->is<sql::Star>()) operand = sql::integer(1);
    operand = sql::case_when({{args[1], std::move(operand)}});
  }
  return Aggregate(std::move(operand));
}

// An aggregate with no SQL counterpart of its own, kept under its name for review.
sql::NodeP complex_aggregate(const Context& ctx, Args& args) {
  ctx.warn("Complex aggregate '" + std::string(ctx.function) + "' requires manual review");
  return sql::func(ctx.function, std::move(args));
}

// FIRST and LAST: FIRST_VALUE / LAST_VALUE of the first argument over the placeholder order.
sql::NodeP positional_value(const Context& ctx, Args& args) {
  const std::string value_function = std::string(ctx.function) + "_VALUE";
  ctx.warn(unordered_warning(std::string(ctx.function) + " emitted as " + value_function));
  return sql::window(sql::func(value_function, {first_or_null(args)}), placeholder_order());
}

// MOVINGAVG(v, n) and MOVINGSUM(v, n): the aggregate over the current row and the n - 1 before it, NULL
// until n rows have been seen.
template <sql::NodeP (*Aggregate)(sql::NodeP), const char* SqlName>
sql::NodeP moving_aggregate(const Context& ctx, Args& args) {
  if (args.size() < 2) return complex_aggregate(ctx, args);
  ctx.warn(unordered_warning(std::string(ctx.function) + " emitted as " + SqlName + " with window frame"));
  const sql::NodeP& rows = args[1];
  const auto literal = integer_literal(rows);
  const sql::NodeP preceding = literal ? sql::integer(*literal - 1) : sql::sub(rows, sql::integer(1));
  sql::NodeP seen =
      sql::window(sql::count(sql::star()), placeholder_order(), {}, sql::rows_preceding(preceding));
  sql::NodeP value =
      sql::window(Aggregate(std::move(args[0])), placeholder_order(), {}, sql::rows_preceding(preceding));
  return sql::case_when({{sql::lt(std::move(seen), rows), sql::null()}}, std::move(value));
}
constexpr char kAvg[] = "AVG";
constexpr char kSum[] = "SUM";

// LAG and LEAD: the call as it stands over the placeholder order.
sql::NodeP offset_window(const Context& ctx, Args& args) {
  ctx.warn(unordered_warning(std::string(ctx.function) + " emitted with OVER"));
  return sql::window(sql::func(ctx.function, std::move(args)), placeholder_order());
}

sql::NodeP rank(const Context& ctx, Args& args) {
  std::vector<sql::NodeP> partition;
  if (args.size() >= 2)
    partition.assign(std::make_move_iterator(args.begin() + 1), std::make_move_iterator(args.end()));
  std::vector<sql::NodeP> order{args.empty() ? sql::number("1") : std::move(args.front())};
  ctx.warn("RANK translated to SQL window function");
  return sql::window(sql::func("RANK"), std::move(order), std::move(partition));
}

sql::NodeP cume(const Context& ctx, Args& args) {
  ctx.warn(unordered_warning("CUME emitted as cumulative SUM"));
  return sql::window(sql::sum(first_or_star(args)), placeholder_order(), {}, sql::rows_unbounded_preceding());
}

}  // namespace

const std::vector<FuncRow>& aggregate_window_functions() {
  static const std::vector<FuncRow> kRows = {
      custom("AVG", plain_aggregate<sql::avg>),
      custom("COUNT", plain_aggregate<sql::count>),
      custom("MAX", plain_aggregate<sql::max>),
      custom("MIN", plain_aggregate<sql::min>),
      custom("SUM", plain_aggregate<sql::sum>),
      custom("STDDEV", plain_aggregate<sql::stddev>),
      custom("VARIANCE", plain_aggregate<sql::variance>),
      custom("FIRST", positional_value),
      custom("LAST", positional_value),
      custom("MEDIAN", complex_aggregate),
      custom("PERCENTILE", complex_aggregate),
      custom("MOVINGAVG", moving_aggregate<sql::avg, kAvg>),
      custom("MOVINGSUM", moving_aggregate<sql::sum, kSum>),
      custom("LAG", offset_window),
      custom("LEAD", offset_window),
      custom("RANK", rank),
      custom("CUME", cume),
  };
  return kRows;
}

}  // namespace vz::dbt::detail
