// Function handlers of the translator: aggregates, and the functions that become window expressions.
#include "dbt/expr_translator.hpp"

#include "sql/builders.hpp"

namespace vz::dbt {

namespace {

// The ordering every window built here uses, since the expression names no order of its own.
std::vector<sql::NodeP> placeholder_order() { return {sql::number("1")}; }

}  // namespace

sql::NodeP ExprTranslator::func_avg(Args args) { return sql::avg(first_or_star(args)); }
sql::NodeP ExprTranslator::func_count(Args args) { return sql::count(first_or_star(args)); }
sql::NodeP ExprTranslator::func_max(Args args) { return sql::max(first_or_star(args)); }
sql::NodeP ExprTranslator::func_min(Args args) { return sql::min(first_or_star(args)); }
sql::NodeP ExprTranslator::func_sum(Args args) { return sql::sum(first_or_star(args)); }
sql::NodeP ExprTranslator::func_stddev(Args args) { return sql::stddev(first_or_star(args)); }
sql::NodeP ExprTranslator::func_variance(Args args) { return sql::variance(first_or_star(args)); }

sql::NodeP ExprTranslator::func_first(Args args) {
  warn("FIRST emitted as FIRST_VALUE \u2014 ORDER BY 1 is non-deterministic, verify in target");
  return sql::window(sql::func("FIRST_VALUE", {first_or_null(args)}), placeholder_order());
}

sql::NodeP ExprTranslator::func_last(Args args) {
  warn("LAST emitted as LAST_VALUE \u2014 ORDER BY 1 is non-deterministic, verify in target");
  return sql::window(sql::func("LAST_VALUE", {first_or_null(args)}), placeholder_order());
}

sql::NodeP ExprTranslator::func_complex_agg(std::string_view name, Args args) {
  warn("Complex aggregate '" + std::string(name) + "' requires manual review");
  return sql::func(std::string(name), std::move(args));
}

sql::NodeP ExprTranslator::func_median(Args args) { return func_complex_agg("MEDIAN", std::move(args)); }
sql::NodeP ExprTranslator::func_percentile(Args args) {
  return func_complex_agg("PERCENTILE", std::move(args));
}

sql::NodeP ExprTranslator::func_movingavg(Args args) {
  if (args.size() < 2) return func_complex_agg("MOVINGAVG", std::move(args));
  warn("MOVINGAVG emitted as AVG with window frame \u2014 ORDER BY 1 is non-deterministic, verify in target");
  return sql::window(sql::avg(std::move(args[0])), placeholder_order(), {},
                     sql::rows_preceding(std::move(args[1])));
}

sql::NodeP ExprTranslator::func_movingsum(Args args) {
  if (args.size() < 2) return func_complex_agg("MOVINGSUM", std::move(args));
  warn("MOVINGSUM emitted as SUM with window frame \u2014 ORDER BY 1 is non-deterministic, verify in target");
  return sql::window(sql::sum(std::move(args[0])), placeholder_order(), {},
                     sql::rows_preceding(std::move(args[1])));
}

sql::NodeP ExprTranslator::func_lag(Args args) {
  warn("LAG emitted with OVER \u2014 ORDER BY 1 is non-deterministic, verify in target");
  return sql::window(sql::func("LAG", std::move(args)), placeholder_order());
}

sql::NodeP ExprTranslator::func_lead(Args args) {
  warn("LEAD emitted with OVER \u2014 ORDER BY 1 is non-deterministic, verify in target");
  return sql::window(sql::func("LEAD", std::move(args)), placeholder_order());
}

sql::NodeP ExprTranslator::func_rank(Args args) {
  std::vector<sql::NodeP> partition;
  if (args.size() >= 2)
    partition.assign(std::make_move_iterator(args.begin() + 1), std::make_move_iterator(args.end()));
  std::vector<sql::NodeP> order{args.empty() ? sql::number("1") : std::move(args.front())};
  warn("RANK translated to SQL window function");
  return sql::window(sql::func("RANK"), std::move(order), std::move(partition));
}

sql::NodeP ExprTranslator::func_cume(Args args) {
  warn("CUME emitted as cumulative SUM \u2014 ORDER BY 1 is non-deterministic, verify in target");
  return sql::window(sql::sum(first_or_star(args)), placeholder_order(), {}, sql::rows_unbounded_preceding());
}

}  // namespace vz::dbt
