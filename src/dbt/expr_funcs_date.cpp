// The translator's date functions, and the lookup of Informatica date-format units.
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "dbt/expr_funcs.hpp"
#include "support/text.hpp"

namespace vz::dbt::detail {

namespace {

// Informatica date-part words and format tokens to a canonical unit.
std::string_view canonical_date_unit(std::string_view token) {
  static const std::unordered_map<std::string_view, std::string_view> kDateUnits = {
      {"Y", "YEAR"},        {"YY", "YEAR"},       {"YYYY", "YEAR"},      {"MM", "MONTH"},
      {"MON", "MONTH"},     {"MONTH", "MONTH"},   {"D", "DAY"},          {"DD", "DAY"},
      {"DDD", "DAY"},       {"DAY", "DAY"},       {"HH", "HOUR"},        {"HH12", "HOUR"},
      {"HH24", "HOUR"},     {"HOUR", "HOUR"},     {"MI", "MINUTE"},      {"MINUTE", "MINUTE"},
      {"SS", "SECOND"},     {"SECOND", "SECOND"}, {"MS", "MILLISECOND"}, {"US", "MICROSECOND"},
      {"NS", "NANOSECOND"},
  };
  const auto found = kDateUnits.find(token);
  return found == kDateUnits.end() ? token : found->second;
}

// A unit word goes into the SQL bare, so it must be a plain word: anything else could change the statement.
bool is_plain_word(std::string_view word) {
  if (word.empty()) return false;
  for (const char c : word)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'))
      return false;
  return true;
}

// The unit word of a date function's unit argument, or nothing (with a warning) when it is not a plain word.
std::optional<std::string> unit_word(const Context& ctx, const sql::NodeP& unit_expr) {
  std::string unit = extract_unit_string(unit_expr);
  if (is_plain_word(unit)) return unit;
  ctx.warn("Date unit '" + unit + "' of " + std::string(ctx.function) +
           " is not a plain word \u2014 emitted as-is, verify in target");
  return std::nullopt;
}

sql::NodeP add_to_date(const Context& ctx, Args& args) {
  if (args.size() < 3) return sql::func("DATEADD", std::move(args));
  const auto unit = unit_word(ctx, args[1]);
  if (!unit) return sql::func("DATEADD", std::move(args));
  return sql::date_add(std::move(args[0]), std::move(args[2]), sql::keyword(*unit));
}

sql::NodeP date_diff(const Context& ctx, Args& args) {
  if (args.size() < 3) return sql::func("DATEDIFF", std::move(args));
  const auto unit = unit_word(ctx, args[2]);
  if (!unit) return sql::func("DATEDIFF", std::move(args));
  return sql::date_diff(std::move(args[0]), std::move(args[1]), sql::keyword(*unit));
}

sql::NodeP get_date_part(const Context& ctx, Args& args) {
  if (args.size() < 2) return sql::func("EXTRACT", std::move(args));
  const auto unit = unit_word(ctx, args[1]);
  if (!unit) return sql::func("EXTRACT", std::move(args));
  return sql::extract(sql::keyword(*unit), std::move(args[0]));
}

sql::NodeP date_compare(const Context&, Args& args) {
  if (args.size() < 2) return sql::null();
  const sql::NodeP& d1 = args[0];
  const sql::NodeP& d2 = args[1];
  // Without an ELSE the result stays NULL when either date is NULL, as in the source function.
  return sql::case_when({
      {sql::lt(d1, d2), sql::number("-1")},
      {sql::eq(d1, d2), sql::number("0")},
      {sql::gt(d1, d2), sql::number("1")},
  });
}

sql::NodeP systimestamp(const Context&, Args&) { return sql::current_timestamp(); }

}  // namespace

std::string extract_unit_string(const sql::NodeP& expr) {
  const std::string rendered = sql::render(expr);
  const std::string upper = support::py::upper(support::py::strip(rendered, "'\""));
  return std::string(canonical_date_unit(upper));
}

const std::vector<FuncRow>& date_functions() {
  static const std::vector<FuncRow> kRows = {
      custom("ADD_TO_DATE", add_to_date),
      custom("DATE_COMPARE", date_compare),
      custom("DATE_DIFF", date_diff),
      custom("GET_DATE_PART", get_date_part),
      rename("LAST_DAY", "LAST_DAY"),
      as_is("MAKE_DATE_TIME", "MAKE_DATE_TIME", "MAKE_DATE_TIME emitted as-is \u2014 dialect-dependent"),
      as_is("SET_DATE_PART", "SET_DATE_PART",
            "SET_DATE_PART emitted as-is \u2014 no standard SQL equivalent"),
      custom("SYSTIMESTAMP", systimestamp),
  };
  return kRows;
}

}  // namespace vz::dbt::detail
