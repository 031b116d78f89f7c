// Function handlers of the translator: date functions, and the lookup of Informatica date-format units.
#include <string>
#include <string_view>

#include "dbt/expr_translator.hpp"
#include "sql/builders.hpp"
#include "support/ascii.hpp"
#include "support/text.hpp"

namespace vz::dbt {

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
    if (!support::ascii::is_identifier_char(c)) return false;
  return true;
}

}  // namespace

std::string ExprTranslator::extract_unit_string(const sql::NodeP& expr) const {
  const std::string rendered = sql::render(expr);
  const std::string upper = support::py::upper(support::py::strip(rendered, "'\""));
  return std::string(canonical_date_unit(upper));
}

namespace {

// The unit word of a date function's unit argument, or nothing (with a warning) when it is not a plain word.
std::optional<std::string> unit_word(const ExprTranslator& translator, const sql::NodeP& unit_expr,
                                     std::string_view function, std::vector<std::string>& warnings) {
  std::string unit = translator.extract_unit_string(unit_expr);
  if (is_plain_word(unit)) return unit;
  warnings.push_back("Date unit '" + unit + "' of " + std::string(function) +
                     " is not a plain word \u2014 emitted as-is, verify in target");
  return std::nullopt;
}

}  // namespace

sql::NodeP ExprTranslator::func_add_to_date(Args args) {
  if (args.size() < 3) return sql::func("DATEADD", std::move(args));
  const auto unit = unit_word(*this, args[1], "ADD_TO_DATE", warnings_);
  if (!unit) return sql::func("DATEADD", std::move(args));
  return sql::date_add(std::move(args[0]), std::move(args[2]), sql::keyword(*unit));
}

sql::NodeP ExprTranslator::func_date_diff(Args args) {
  if (args.size() < 3) return sql::func("DATEDIFF", std::move(args));
  const auto unit = unit_word(*this, args[2], "DATE_DIFF", warnings_);
  if (!unit) return sql::func("DATEDIFF", std::move(args));
  return sql::date_diff(std::move(args[0]), std::move(args[1]), sql::keyword(*unit));
}

sql::NodeP ExprTranslator::func_get_date_part(Args args) {
  if (args.size() < 2) return sql::func("EXTRACT", std::move(args));
  const auto unit = unit_word(*this, args[1], "GET_DATE_PART", warnings_);
  if (!unit) return sql::func("EXTRACT", std::move(args));
  return sql::extract(sql::keyword(*unit), std::move(args[0]));
}

sql::NodeP ExprTranslator::func_date_compare(Args args) {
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

sql::NodeP ExprTranslator::func_last_day(Args args) { return sql::func("LAST_DAY", std::move(args)); }

sql::NodeP ExprTranslator::func_make_date_time(Args args) {
  warn("MAKE_DATE_TIME emitted as-is \u2014 dialect-dependent");
  return sql::func("MAKE_DATE_TIME", std::move(args));
}

sql::NodeP ExprTranslator::func_set_date_part(Args args) {
  warn("SET_DATE_PART emitted as-is \u2014 no standard SQL equivalent");
  return sql::func("SET_DATE_PART", std::move(args));
}

sql::NodeP ExprTranslator::func_systimestamp(Args) { return sql::current_timestamp(); }

}  // namespace vz::dbt
