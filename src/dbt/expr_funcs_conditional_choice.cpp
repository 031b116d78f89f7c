// The translator's choice and list functions, IIF and DECODE, tests, LOOKUP, regular expressions,
// variable functions and run-time control.
#include <string>

#include "dbt/expr_funcs.hpp"

namespace vz::dbt::detail {

namespace {

// --- Choice and list functions ----------------------------------------------------------------------

sql::NodeP choose(const Context&, Args& args) {
  if (args.size() < 2) return sql::null();
  std::vector<sql::When> whens;
  whens.reserve(args.size() - 1);
  for (std::size_t k = 1; k < args.size(); ++k)
    whens.push_back({sql::eq(args[0], sql::number(std::to_string(k))), args[k]});
  return sql::case_when(std::move(whens));
}

sql::NodeP indexof(const Context&, Args& args) {
  if (args.size() < 2) return sql::null();
  std::vector<sql::When> whens;
  whens.reserve(args.size() - 1);
  for (std::size_t k = 1; k < args.size(); ++k)
    whens.push_back({sql::eq(args[0], args[k]), sql::number(std::to_string(k))});
  return sql::case_when(std::move(whens));
}

template <sql::NodeP (*Build)(std::vector<sql::NodeP>)>
sql::NodeP extreme(const Context&, Args& args) {
  if (args.empty()) return sql::null();
  return Build(std::move(args));
}

sql::NodeP in_list(const Context&, Args& args) {
  if (args.size() < 2) return sql::null();
  sql::NodeP subject = std::move(args.front());
  args.erase(args.begin());
  return sql::in(std::move(subject), std::move(args));
}

// --- IIF and DECODE ---------------------------------------------------------------------------------

// IIF(condition, a[, b]). Without b the tool returns the empty value of a's type: 0 for a number, the
// empty text for a string, NULL for a date.
sql::NodeP iif(const Context& ctx, Args& args) {
  if (args.size() < 2) return sql::null();
  sql::NodeP otherwise;
  if (args.size() >= 3) {
    otherwise = std::move(args[2]);
  } else {
    switch (ctx.type_of(args[1])) {
      case ValueType::number:
        otherwise = sql::integer(0);
        break;
      case ValueType::text:
        otherwise = sql::string("");
        break;
      case ValueType::date:
        otherwise = sql::null();
        break;
      case ValueType::unknown:
        ctx.warn(
            "IIF without a false value and of unknown type \u2014 NULL emitted where the tool gives 0 "
            "or empty text, verify in target");
        otherwise = sql::null();
        break;
    }
  }
  return sql::case_when({{std::move(args[0]), std::move(args[1])}}, std::move(otherwise));
}

sql::NodeP decode(const Context&, Args& args) {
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

// --- Tests ------------------------------------------------------------------------------------------

sql::NodeP isnull(const Context&, Args& args) {
  if (args.empty()) return sql::null();
  return sql::is_null(std::move(args.front()));
}

// IS_SPACES: one or more blanks, tabs, line feeds, carriage returns, form feeds or vertical tabs; the
// empty text is not spaces.
sql::NodeP is_spaces(const Context&, Args& args) {
  if (args.empty()) return sql::null();
  return sql::regexp_full_match(std::move(args.front()), sql::string("[ \\t\\n\\r\\f\\v]+"));
}

// IS_NUMBER: optional blanks, an optional sign, digits with an optional decimal point, an optional
// exponent, optional blanks.
sql::NodeP is_number(const Context&, Args& args) {
  if (args.empty()) return sql::null();
  return sql::regexp_full_match(std::move(args.front()),
                                sql::string("\\s*[+-]?([0-9]+\\.?[0-9]*|\\.[0-9]+)([eE][+-]?[0-9]+)?\\s*"));
}

// IS_DATE(text[, format]): whether the text reads as a date in the format (the default date format when
// none is given); NULL stays NULL.
sql::NodeP is_date(const Context& ctx, Args& args) {
  if (args.empty() || args.size() > 2) {
    ctx.warn("IS_DATE with " + std::to_string(args.size()) + " args \u2014 emitted as-is, verify in target");
    return sql::func("IS_DATE", std::move(args));
  }
  sql::NodeP format;
  if (args.size() == 1) {
    format = sql::string(date_format_to_strftime(kDefaultDateFormat));
  } else if (const auto literal = string_literal(args[1])) {
    format = sql::string(date_format_to_strftime(*literal));
  } else {
    ctx.warn("IS_DATE with a format that is not a literal \u2014 emitted as-is, verify in target");
    format = args[1];
  }
  return sql::case_when({{sql::is_null(args[0]), sql::null()}},
                        sql::is_not_null(sql::func("TRY_STRPTIME", {args[0], std::move(format)})));
}

// --- Regular expressions ----------------------------------------------------------------------------

sql::NodeP reg_match(const Context&, Args& args) {
  if (args.size() < 2) return sql::func("REGEXP_LIKE", std::move(args));
  // Informatica's REG_MATCH is true only when the pattern matches the whole value.
  return sql::regexp_full_match(std::move(args[0]), std::move(args[1]));
}

sql::NodeP reg_replace(const Context&, Args& args) {
  if (args.size() < 3) return sql::func("REGEXP_REPLACE", std::move(args));
  return sql::regexp_replace(std::move(args[0]), std::move(args[1]), std::move(args[2]));
}

// --- Variable functions -----------------------------------------------------------------------------

// SQL keeps only the value a variable function assigns, not the assignment.
sql::NodeP set_variable(const Context& ctx, Args& args) {
  ctx.warn(std::string(ctx.function) +
           " side effect cannot be represented in SQL \u2014 emitting expression only");
  return args.size() >= 2 ? std::move(args[1]) : sql::null();
}

}  // namespace

const std::vector<FuncRow>& conditional_choice_functions() {
  static const std::vector<FuncRow> kRows = {
      // Choice and list functions.
      custom("CHOOSE", choose),
      custom("GREATEST", extreme<sql::greatest>),
      custom("IN", in_list),
      custom("INDEXOF", indexof),
      custom("LEAST", extreme<sql::least>),
      // Conditional, test, lookup and control functions.
      unsupported("ABORT", "ABORT has no SQL equivalent \u2014 runtime control flow"),
      custom("DECODE", decode),
      unsupported("ERROR", "ERROR has no SQL equivalent \u2014 runtime control flow"),
      custom("IIF", iif),
      custom("ISNULL", isnull),
      custom("IS_DATE", is_date),
      custom("IS_NUMBER", is_number),
      custom("IS_SPACES", is_spaces),
      as_is("LOOKUP", "LOOKUP", "LOOKUP function deferred to Lookup rule (Sprint 7+)"),
      // Regular expressions.
      rename("REG_EXTRACT", "REGEXP_EXTRACT"),
      custom("REG_MATCH", reg_match),
      custom("REG_REPLACE", reg_replace),
      // Variable functions.
      custom("SETVARIABLE", set_variable),
      custom("SETMAXVARIABLE", set_variable),
      custom("SETMINVARIABLE", set_variable),
      custom("SETCOUNTVARIABLE", set_variable),
  };
  return kRows;
}

}  // namespace vz::dbt::detail
