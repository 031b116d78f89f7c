// The translator's function tables: one row per Informatica function, in a small vocabulary (rename,
// emit as-is with a warning, unsupported, custom body), and the context a custom body works in.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dbt/expr_translator.hpp"
#include "sql/builders.hpp"

namespace vz::dbt::detail {

/// The translated arguments of a function call, in source order.
using Args = std::vector<sql::NodeP>;

/// The kind of value a translated expression yields, where it can be told.
enum class ValueType { unknown, number, text, date };

/// True for the typed SQL aggregates (COUNT, SUM, AVG, MIN, MAX, STDDEV, VARIANCE); false for null.
bool is_aggregate(const sql::NodeP& node);

/// The value type of an Informatica datatype name ("string", "decimal", "date/time", ...).
ValueType value_type_of_datatype(std::string_view datatype);

/// What a handler may use of the translator: its warnings, its port maps, and the name of the function
/// being translated (upper case; empty outside a function call).
struct Context {
  ExprTranslator& translator;
  std::vector<std::string>& warnings;
  const PortColumns& port_columns;
  const PortTypes& column_types;  ///< datatypes by column name
  std::string_view function;

  void warn(std::string text) const { warnings.push_back(std::move(text)); }
  /// The value type of a translated expression: from literals, typed columns and the functions that
  /// make dates, text or numbers.
  ValueType type_of(const sql::NodeP& node) const;
};

/// The body of a custom row: the call's translated arguments to one SQL tree. It may throw
/// UnsupportedFunction, which the dispatcher turns into a warning and the NULL literal.
using FuncBody = sql::NodeP (*)(const Context&, Args&);

/// How a row translates its function.
enum class FuncForm {
  rename,       ///< an anonymous call of `target` over all arguments
  as_is,        ///< `warning`, then an anonymous call of `target` over all arguments
  unsupported,  ///< no SQL form: the warning carries `warning` as the reason, the value is NULL
  custom,       ///< `body` builds the tree
};

/// One row of a function family's table.
struct FuncRow {
  std::string_view name;  ///< upper-case Informatica name
  FuncForm form = FuncForm::custom;
  std::string_view target;   ///< SQL function name (rename, as_is)
  std::string_view warning;  ///< warning (as_is) or reason (unsupported)
  FuncBody body = nullptr;   ///< custom
};

/// `name(args)` becomes `to(args)`.
constexpr FuncRow rename(std::string_view name, std::string_view to) {
  return FuncRow{name, FuncForm::rename, to, {}, nullptr};
}
/// `name(args)` becomes `to(args)` with `warning`.
constexpr FuncRow as_is(std::string_view name, std::string_view to, std::string_view warning) {
  return FuncRow{name, FuncForm::as_is, to, warning, nullptr};
}
/// `name` has no SQL form; `reason` says why.
constexpr FuncRow unsupported(std::string_view name, std::string_view reason) {
  return FuncRow{name, FuncForm::unsupported, {}, reason, nullptr};
}
/// `name` is built by `body`.
constexpr FuncRow custom(std::string_view name, FuncBody body) {
  return FuncRow{name, FuncForm::custom, {}, {}, body};
}

/// The families, each in its own file.
const std::vector<FuncRow>& aggregate_window_functions();
const std::vector<FuncRow>& conditional_choice_functions();
const std::vector<FuncRow>& date_functions();
const std::vector<FuncRow>& string_conversion_functions();
const std::vector<FuncRow>& numeric_encoding_functions();

/// The first argument, taken out of the list, or the NULL literal (or the star) when there is none.
sql::NodeP first_or_null(Args& args);
sql::NodeP first_or_star(Args& args);

/// The value of a string literal, or nothing for any other tree.
std::optional<std::string> string_literal(const sql::NodeP& node);
/// The value of an integer literal, or nothing for any other tree.
std::optional<long long> integer_literal(const sql::NodeP& node);

/// Informatica's default date format, used where a conversion names none.
inline constexpr std::string_view kDefaultDateFormat = "MM/DD/YYYY HH24:MI:SS";
/// An Informatica date format as a strftime / strptime format.
std::string date_format_to_strftime(std::string_view format);

/// Concatenation as the ETL tool does it: NULL operands count as empty text, and the result is NULL only
/// when every operand is NULL.
sql::NodeP concat_ignoring_nulls(Args operands);

/// TRUNC and ROUND of a date: to the start of a unit, or to the nearest start.
sql::NodeP truncate_date(const Context& ctx, Args& args);
sql::NodeP round_date(const Context& ctx, Args& args);

/// A custom body that applies a one-operand builder to the first argument (NULL when there is none).
template <sql::NodeP (*Build)(sql::NodeP)>
sql::NodeP unary(const Context&, Args& args) {
  return Build(first_or_null(args));
}

/// The canonical date unit of a translated unit argument: its generic rendering without surrounding
/// quote characters, upper-cased, looked up among the Informatica date-format tokens (unchanged when it
/// is not one).
std::string extract_unit_string(const sql::NodeP& expr);

}  // namespace vz::dbt::detail
