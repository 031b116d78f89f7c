// The translator's date functions, and the lookup of Informatica date-format units.
#include <algorithm>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "dbt/expr_funcs.hpp"
#include "support/text.hpp"

namespace vz::dbt::detail {

namespace {

// A unit's length in seconds as an SQL number.
std::string fmt_unit_seconds(double seconds) {
  if (seconds >= 1) return std::to_string(static_cast<long long>(seconds)) + ".0";
  return seconds == 0.001 ? "0.001" : "0.000001";
}

// Informatica date-part words and format tokens to a canonical unit (the tool reads every one of Y, YY,
// YYY and YYYY as the year).
std::string_view canonical_date_unit(std::string_view token) {
  static const std::unordered_map<std::string_view, std::string_view> kDateUnits = {
      {"Y", "YEAR"},         {"YY", "YEAR"},       {"YYY", "YEAR"},      {"YYYY", "YEAR"},
      {"MM", "MONTH"},       {"MON", "MONTH"},     {"MONTH", "MONTH"},   {"D", "DAY"},
      {"DD", "DAY"},         {"DDD", "DAY"},       {"DAY", "DAY"},       {"HH", "HOUR"},
      {"HH12", "HOUR"},      {"HH24", "HOUR"},     {"HOUR", "HOUR"},     {"MI", "MINUTE"},
      {"MINUTE", "MINUTE"},  {"SS", "SECOND"},     {"SECOND", "SECOND"}, {"MS", "MILLISECOND"},
      {"US", "MICROSECOND"}, {"NS", "NANOSECOND"},
  };
  const auto found = kDateUnits.find(token);
  return found == kDateUnits.end() ? token : found->second;
}

// The units DuckDB can add, subtract, truncate and extract, with the length of one unit in seconds
// (0 where it varies: months and years).
struct UnitInfo {
  std::string_view unit;
  double seconds;
};
const UnitInfo* known_unit(std::string_view unit) {
  static constexpr UnitInfo kUnits[] = {
      {"YEAR", 0},    {"MONTH", 0},  {"DAY", 86400},         {"HOUR", 3600},
      {"MINUTE", 60}, {"SECOND", 1}, {"MILLISECOND", 0.001}, {"MICROSECOND", 0.000001},
  };
  for (const auto& info : kUnits)
    if (info.unit == unit) return &info;
  return nullptr;
}

// The unit of a date function's unit argument. The unit goes into the SQL as a keyword, so only a literal
// naming a known unit is taken; anything else warns and gets nothing.
const UnitInfo* date_unit(const Context& ctx, const sql::NodeP& unit_expr) {
  if (!string_literal(unit_expr)) {
    ctx.warn("Date unit of " + std::string(ctx.function) +
             " is not a literal \u2014 emitted as-is, verify in target");
    return nullptr;
  }
  const std::string unit = extract_unit_string(unit_expr);
  if (const UnitInfo* info = known_unit(unit)) return info;
  ctx.warn("Date unit '" + unit + "' of " + std::string(ctx.function) +
           " is not a known unit \u2014 emitted as-is, verify in target");
  return nullptr;
}

// The first `count` arguments, dates, with an untyped NULL among them (a value left to be written by
// hand) read as a timestamp: DuckDB's date functions cannot tell which of their forms a bare NULL takes.
void type_dates(Args& args, std::size_t count) {
  for (std::size_t i = 0; i < count && i < args.size(); ++i)
    if (is_untyped_null(args[i])) args[i] = sql::cast(args[i], "TIMESTAMP");
}

sql::NodeP add_to_date(const Context& ctx, Args& args) {
  type_dates(args, 1);
  if (args.size() < 3) return sql::func("DATEADD", std::move(args));
  const UnitInfo* unit = date_unit(ctx, args[1]);
  if (!unit) return sql::func("DATEADD", std::move(args));
  return sql::date_add(std::move(args[0]), std::move(args[2]), sql::keyword(unit->unit));
}

// DATE_DIFF(d1, d2, unit): d1 - d2 in the unit, with its fraction (12 hours are 0.5 day). Months and
// years have no fixed length: whole units are counted, with a warning.
sql::NodeP date_diff(const Context& ctx, Args& args) {
  type_dates(args, 2);
  if (args.size() < 3) return sql::func("DATEDIFF", std::move(args));
  const UnitInfo* unit = date_unit(ctx, args[2]);
  if (!unit) return sql::func("DATEDIFF", std::move(args));
  if (unit->seconds == 0) {
    ctx.warn("DATE_DIFF in " + std::string(unit->unit) +
             " counts whole units where the tool gives a fraction \u2014 verify in target");
    return sql::date_diff(std::move(args[0]), std::move(args[1]), sql::keyword(unit->unit));
  }
  sql::NodeP seconds =
      sql::sub(sql::func("EPOCH", {std::move(args[0])}), sql::func("EPOCH", {std::move(args[1])}));
  if (unit->seconds == 1) return seconds;
  return sql::div(std::move(seconds), sql::number(fmt_unit_seconds(unit->seconds)));
}

sql::NodeP get_date_part(const Context& ctx, Args& args) {
  type_dates(args, 1);
  if (args.size() < 2) return sql::func("DATE_PART", std::move(args));
  const UnitInfo* unit = date_unit(ctx, args[1]);
  // DATE_PART reads where EXTRACT's own syntax would not.
  if (!unit) return sql::func("DATE_PART", {args[1], args[0]});
  sql::NodeP part = sql::extract(sql::keyword(unit->unit), std::move(args[0]));
  // DuckDB counts milli- and microseconds from the start of the minute; the tool within the second.
  if (unit->unit == "MILLISECOND") return sql::mod(std::move(part), sql::integer(1000));
  if (unit->unit == "MICROSECOND") return sql::mod(std::move(part), sql::integer(1000000));
  return part;
}

sql::NodeP date_compare(const Context&, Args& args) {
  type_dates(args, 2);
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

sql::NodeP last_day(const Context&, Args& args) {
  type_dates(args, 1);
  return sql::func("LAST_DAY", std::move(args));
}

// MAKE_DATE_TIME(year, month, day[, hour, minute, second[, nanosecond]]): missing parts are 0.
sql::NodeP make_date_time(const Context& ctx, Args& args) {
  if (args.size() < 3 || args.size() > 7) {
    ctx.warn("MAKE_DATE_TIME with " + std::to_string(args.size()) +
             " args \u2014 emitted as-is, verify in target");
    return sql::func("MAKE_DATE_TIME", std::move(args));
  }
  Args parts(args.begin(), args.begin() + std::min<std::size_t>(args.size(), 6));
  while (parts.size() < 6) parts.push_back(sql::integer(0));
  if (args.size() == 7) parts[5] = sql::add(parts[5], sql::div(args[6], sql::number("1000000000.0")));
  return sql::func("MAKE_TIMESTAMP", std::move(parts));
}

// SET_DATE_PART(date, unit, value): the date rebuilt from its parts with one of them replaced.
sql::NodeP set_date_part(const Context& ctx, Args& args) {
  if (args.size() != 3) {
    ctx.warn("SET_DATE_PART with " + std::to_string(args.size()) +
             " args \u2014 emitted as-is, verify in target");
    return sql::func("SET_DATE_PART", std::move(args));
  }
  type_dates(args, 1);
  const UnitInfo* unit = date_unit(ctx, args[1]);
  static constexpr std::string_view kParts[] = {"YEAR", "MONTH", "DAY", "HOUR", "MINUTE", "SECOND"};
  const auto* part = unit ? std::find(std::begin(kParts), std::end(kParts), unit->unit) : std::end(kParts);
  if (part == std::end(kParts)) {
    if (unit)
      ctx.warn("SET_DATE_PART of " + std::string(unit->unit) + " \u2014 emitted as-is, verify in target");
    return sql::func("SET_DATE_PART", std::move(args));
  }
  const sql::NodeP& date = args[0];
  Args parts;
  for (const auto name : kParts) {
    if (name == *part) {
      parts.push_back(args[2]);
    } else if (name == "SECOND") {
      // Seconds with their fraction: DuckDB's microsecond field counts from the start of the minute.
      parts.push_back(sql::div(sql::extract(sql::keyword("MICROSECOND"), date), sql::number("1000000.0")));
    } else {
      parts.push_back(sql::extract(sql::keyword(name), date));
    }
  }
  return sql::func("MAKE_TIMESTAMP", std::move(parts));
}

}  // namespace

std::string extract_unit_string(const sql::NodeP& expr) {
  const std::string rendered = sql::render(expr);
  const std::string upper = support::py::upper(support::py::strip(rendered, "'\""));
  return std::string(canonical_date_unit(upper));
}

const std::vector<FuncRow>& date_functions() {
  static const std::vector<FuncRow> kRows = {
      custom("ADD_TO_DATE", add_to_date),     custom("DATE_COMPARE", date_compare),
      custom("DATE_DIFF", date_diff),         custom("GET_DATE_PART", get_date_part),
      custom("LAST_DAY", last_day),           custom("MAKE_DATE_TIME", make_date_time),
      custom("SET_DATE_PART", set_date_part), custom("SYSTIMESTAMP", systimestamp),
  };
  return kRows;
}

// TRUNC(date[, unit]): the date cut to the start of the unit (of the day when no unit is given).
sql::NodeP truncate_date(const Context& ctx, Args& args) {
  type_dates(args, 1);
  const UnitInfo* unit = args.size() >= 2 ? date_unit(ctx, args[1]) : known_unit("DAY");
  if (!unit) return sql::func("TRUNC", std::move(args));
  return sql::func("DATE_TRUNC", {sql::string(support::py::lower(unit->unit)), args[0]});
}

// ROUND(date[, unit]): the start of the unit, or of the next one from the middle of the unit on (the
// 16th of a month, July of a year, noon of a day, ...).
sql::NodeP round_date(const Context& ctx, Args& args) {
  type_dates(args, 1);
  const UnitInfo* unit = args.size() >= 2 ? date_unit(ctx, args[1]) : known_unit("DAY");
  static constexpr std::pair<std::string_view, std::pair<std::string_view, int>> kHalves[] = {
      {"YEAR", {"MONTH", 7}},   {"MONTH", {"DAY", 16}},     {"DAY", {"HOUR", 12}},
      {"HOUR", {"MINUTE", 30}}, {"MINUTE", {"SECOND", 30}},
  };
  const auto* half = unit ? std::find_if(std::begin(kHalves), std::end(kHalves),
                                         [&](const auto& row) { return row.first == unit->unit; })
                          : std::end(kHalves);
  if (half == std::end(kHalves)) {
    if (unit)
      ctx.warn("ROUND of a date to " + std::string(unit->unit) + " \u2014 emitted as-is, verify in target");
    return sql::func("ROUND", std::move(args));
  }
  const sql::NodeP& date = args[0];
  sql::NodeP start = sql::func("DATE_TRUNC", {sql::string(support::py::lower(unit->unit)), date});
  sql::NodeP next = sql::date_add(start, sql::integer(1), sql::keyword(unit->unit));
  sql::NodeP past_half =
      sql::gte(sql::extract(sql::keyword(half->second.first), date), sql::integer(half->second.second));
  return sql::case_when({{std::move(past_half), std::move(next)}}, std::move(start));
}

}  // namespace vz::dbt::detail
