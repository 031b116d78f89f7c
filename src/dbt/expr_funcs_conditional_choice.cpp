// Function handlers of the translator: choice and list functions, IIF and DECODE, tests, LOOKUP, regular
// expressions, variable functions and run-time control.
#include <string>

#include "dbt/expr_translator.hpp"
#include "sql/builders.hpp"

namespace vz::dbt {

// --- Choice and list functions ----------------------------------------------------------------------

sql::NodeP ExprTranslator::func_choose(Args args) {
  if (args.size() < 2) return sql::null();
  std::vector<sql::When> whens;
  whens.reserve(args.size() - 1);
  for (std::size_t k = 1; k < args.size(); ++k)
    whens.push_back({sql::eq(args[0], sql::number(std::to_string(k))), args[k]});
  return sql::case_when(std::move(whens));
}

sql::NodeP ExprTranslator::func_indexof(Args args) {
  if (args.size() < 2) return sql::null();
  std::vector<sql::When> whens;
  whens.reserve(args.size() - 1);
  for (std::size_t k = 1; k < args.size(); ++k)
    whens.push_back({sql::eq(args[0], args[k]), sql::number(std::to_string(k))});
  return sql::case_when(std::move(whens));
}

sql::NodeP ExprTranslator::func_greatest(Args args) {
  if (args.empty()) return sql::null();
  return sql::greatest(std::move(args));
}

sql::NodeP ExprTranslator::func_least(Args args) {
  if (args.empty()) return sql::null();
  return sql::least(std::move(args));
}

sql::NodeP ExprTranslator::func_in(Args args) {
  if (args.size() < 2) return sql::null();
  sql::NodeP subject = std::move(args.front());
  args.erase(args.begin());
  return sql::in(std::move(subject), std::move(args));
}

// --- IIF and DECODE ---------------------------------------------------------------------------------

sql::NodeP ExprTranslator::func_iif(Args args) {
  if (args.size() < 2) return sql::null();
  sql::NodeP otherwise = args.size() >= 3 ? std::move(args[2]) : sql::null();
  return sql::case_when({{std::move(args[0]), std::move(args[1])}}, std::move(otherwise));
}

sql::NodeP ExprTranslator::func_decode(Args args) {
  if (args.size() < 3) return sql::null();
  const sql::NodeP& value = args[0];
  std::vector<sql::When> whens;
  std::size_t i = 1;
  for (; i + 1 < args.size(); i += 2) {
    // A NULL search value matches a NULL value; an equality with NULL would never hold.
    sql::NodeP test = args[i]->kind() == sql::Kind::Null ? sql::is_null(value) : sql::eq(value, args[i]);
    whens.push_back({std::move(test), std::move(args[i + 1])});
  }
  sql::NodeP otherwise = i < args.size() ? std::move(args[i]) : nullptr;
  return sql::case_when(std::move(whens), std::move(otherwise));
}

// --- Tests and LOOKUP -------------------------------------------------------------------------------

sql::NodeP ExprTranslator::func_isnull(Args args) {
  if (args.empty()) return sql::null();
  return sql::is_null(std::move(args.front()));
}

sql::NodeP ExprTranslator::func_is_spaces(Args args) {
  if (args.empty()) return sql::null();
  return sql::eq(sql::func("TRIM", {std::move(args.front())}), sql::string(""));
}

sql::NodeP ExprTranslator::func_is_date(Args args) {
  warn("IS_DATE translated to TRY_TO_DATE \u2014 Snowflake-specific, may need dialect adjustment");
  return sql::func("TRY_TO_DATE", std::move(args));
}

sql::NodeP ExprTranslator::func_is_number(Args args) {
  warn("IS_NUMBER translated to TRY_TO_NUMERIC \u2014 Snowflake-specific, may need dialect adjustment");
  return sql::func("TRY_TO_NUMERIC", std::move(args));
}

sql::NodeP ExprTranslator::func_lookup(Args args) {
  warn("LOOKUP function deferred to Lookup rule (Sprint 7+)");
  return sql::func("LOOKUP", std::move(args));
}

// --- Regular expressions ----------------------------------------------------------------------------

sql::NodeP ExprTranslator::func_reg_extract(Args args) {
  return sql::func("REGEXP_EXTRACT", std::move(args));
}

sql::NodeP ExprTranslator::func_reg_match(Args args) {
  if (args.size() < 2) return sql::func("REGEXP_LIKE", std::move(args));
  // Informatica's REG_MATCH is true only when the pattern matches the whole value.
  return sql::regexp_full_match(std::move(args[0]), std::move(args[1]));
}

sql::NodeP ExprTranslator::func_reg_replace(Args args) {
  if (args.size() < 3) return sql::func("REGEXP_REPLACE", std::move(args));
  return sql::regexp_replace(std::move(args[0]), std::move(args[1]), std::move(args[2]));
}

// --- Variable functions -----------------------------------------------------------------------------

namespace {
// The value a variable function assigns, which is all that SQL can keep of it.
sql::NodeP assigned_value(ExprTranslator::Args& args) {
  return args.size() >= 2 ? std::move(args[1]) : sql::null();
}
constexpr std::string_view kSideEffect =
    " side effect cannot be represented in SQL \u2014 emitting expression only";
}  // namespace

sql::NodeP ExprTranslator::func_setvariable(Args args) {
  warn("SETVARIABLE" + std::string(kSideEffect));
  return assigned_value(args);
}

sql::NodeP ExprTranslator::func_setmaxvariable(Args args) {
  warn("SETMAXVARIABLE" + std::string(kSideEffect));
  return assigned_value(args);
}

sql::NodeP ExprTranslator::func_setminvariable(Args args) {
  warn("SETMINVARIABLE" + std::string(kSideEffect));
  return assigned_value(args);
}

sql::NodeP ExprTranslator::func_setcountvariable(Args args) {
  warn("SETCOUNTVARIABLE" + std::string(kSideEffect));
  return assigned_value(args);
}

// --- Run-time control -------------------------------------------------------------------------------

sql::NodeP ExprTranslator::func_abort(Args) {
  throw UnsupportedFunction("ABORT has no SQL equivalent \u2014 runtime control flow");
}

sql::NodeP ExprTranslator::func_error(Args) {
  throw UnsupportedFunction("ERROR has no SQL equivalent \u2014 runtime control flow");
}

}  // namespace vz::dbt
