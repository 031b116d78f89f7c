// Teradata: SEL, QUALIFY, SAMPLE, TOP n and MINUS; its own functions (ZEROIFNULL, NULLIFZERO, INDEX,
// CHARACTERS, OREPLACE, STRTOK, CSUM, the calendar functions, ...) and those it shares with Oracle read as
// standard or DuckDB forms; NULLs sort first ascending.
#include "sql/builders.hpp"
#include "sql/dialect_helpers.hpp"
#include "sql/dialects/oracle_forms.hpp"
#include "sql/dialects/tsql_forms.hpp"
#include "support/ascii.hpp"

namespace vz::sql::detail {

namespace {

// ZEROIFNULL(x): COALESCE(x, 0).
NodeP read_zeroifnull(FunctionCall& call) {
  if (call.args.size() != 1) {
    call.report(arity_problem(call, "1 argument"));
    return nullptr;
  }
  return coalesce({call.args[0], integer(0)});
}

// NULLIFZERO(x): NULLIF(x, 0).
NodeP read_nullifzero(FunctionCall& call) {
  if (call.args.size() != 1) {
    call.report(arity_problem(call, "1 argument"));
    return nullptr;
  }
  return func("NULLIF", {call.args[0], integer(0)});
}

// INDEX(text, part): the position of the first `part`, 0 when there is none.
NodeP read_index(FunctionCall& call) {
  if (call.args.size() != 2) {
    call.report(arity_problem(call, "2 arguments"));
    return nullptr;
  }
  return func("INSTR", call.args);
}

// ADD_MONTHS(date, n): n months later, a day past the month's end moved back to it (Teradata keeps the
// day of the month where it can, where Oracle moves a month's last day to the last day).
NodeP read_add_months(FunctionCall& call) {
  if (call.args.size() != 2) return nullptr;
  return date_add(call.args[0], call.args[1], unit_keyword("MONTH"));
}

// TO_DATE(text, format): the text read by the format, as a date.
NodeP read_to_date(FunctionCall& call) {
  if (call.args.size() != 2 || !call.args[1]->is<String>()) return nullptr;
  return cast(sql::call(Kind::ToDate, call.args), "DATE");
}

// OREPLACE(text, search[, replacement]) and OTRANSLATE(text, from, to).
NodeP read_oreplace(FunctionCall& call) {
  if (call.args.size() == 2) return func("REPLACE", {call.args[0], call.args[1], string("")});
  if (call.args.size() == 3) return func("REPLACE", call.args);
  return nullptr;
}

NodeP read_otranslate(FunctionCall& call) {
  if (call.args.size() != 3) return nullptr;
  return func("TRANSLATE", call.args);
}

// STRTOK(text, delimiters, n): the n-th run of characters that are no delimiter.
NodeP read_strtok(FunctionCall& call) {
  if (call.args.size() != 3) return nullptr;
  const auto* delimiters = call.args[1]->try_as<String>();
  if (!delimiters || delimiters->value.empty()) return nullptr;
  std::string set;
  for (char c : delimiters->value) {
    if (c == '\\' || c == ']' || c == '[' || c == '^' || c == '-') set += '\\';
    set += c;
  }
  return func("LIST_EXTRACT",
              {func("REGEXP_EXTRACT_ALL", {call.args[0], string("[^" + set + "]+")}), call.args[2]});
}

// REGEXP_SIMILAR(text, pattern[, flags]): 1 when the pattern matches the whole text, else 0.
NodeP read_regexp_similar(FunctionCall& call) {
  if (call.args.size() != 2) return nullptr;
  return case_when({{regexp_full_match(call.args[0], call.args[1]), integer(1)}}, integer(0));
}

// EDITDISTANCE(a, b): the Levenshtein distance.
NodeP read_editdistance(FunctionCall& call) {
  if (call.args.size() != 2) return nullptr;
  return func("LEVENSHTEIN", call.args);
}

// RANDOM(low, high): a random whole number from low to high.
NodeP read_random(FunctionCall& call) {
  if (call.args.size() != 2) return nullptr;
  NodeP span = add(sub(call.args[1], call.args[0]), integer(1));
  return add(call.args[0], cast(floor(mul(func("RANDOM"), std::move(span))), "BIGINT"));
}

// CSUM(x, order), MSUM(x, n, order), MAVG(x, n, order), MDIFF(x, n, order): running and moving sums,
// averages and differences over the rows in that order.
NodeP read_running(FunctionCall& call) {
  const std::string name = support::ascii::upper(call.name);
  const bool cumulative = name == "CSUM";
  if (call.args.size() != (cumulative ? 2u : 3u)) return nullptr;
  const NodeP& value = call.args[0];
  NodeP order = ordered(call.args.back());
  if (name == "MDIFF") return sub(value, window(func("LAG", {value, call.args[1]}), {std::move(order)}));
  const auto* width = cumulative ? nullptr : call.args[1]->try_as<Number>();
  if (!cumulative && (!width || width->text.find_first_not_of("0123456789") != std::string::npos))
    return nullptr;
  const Frame frame =
      cumulative ? rows_unbounded_preceding() : rows_preceding(integer(std::stoll(width->text) - 1));
  return window(name == "MAVG" ? avg(value) : sum(value), {std::move(order)}, {}, frame);
}

// The calendar functions of a date.
NodeP read_calendar(FunctionCall& call) {
  if (call.args.size() != 1) return nullptr;
  const NodeP& date = call.args[0];
  const std::string name = support::ascii::upper(call.name);
  if (name == "TD_MONTH_BEGIN") return cast(func("DATE_TRUNC", {string("month"), date}), "DATE");
  if (name == "TD_MONTH_END") return func("LAST_DAY", {date});
  if (name == "TD_YEAR_BEGIN") return cast(func("DATE_TRUNC", {string("year"), date}), "DATE");
  if (name == "TD_YEAR_END") {
    NodeP next = date_add(func("DATE_TRUNC", {string("year"), date}), integer(1), unit_keyword("YEAR"));
    return cast(date_add(std::move(next), integer(-1), unit_keyword("DAY")), "DATE");
  }
  // Days of the week count from Sunday (1).
  if (name == "DAYNUMBER_OF_WEEK" || name == "TD_DAY_OF_WEEK")
    return add(func("DAYOFWEEK", {date}), integer(1));
  static constexpr std::pair<std::string_view, std::string_view> kParts[] = {
      {"DAYNUMBER_OF_MONTH", "DAY"},      {"TD_DAY_OF_MONTH", "DAY"},
      {"DAYNUMBER_OF_YEAR", "DAYOFYEAR"}, {"TD_DAY_OF_YEAR", "DAYOFYEAR"},
      {"MONTHNUMBER_OF_YEAR", "MONTH"},   {"TD_MONTH_OF_YEAR", "MONTH"},
      {"YEARNUMBER_OF_CALENDAR", "YEAR"}, {"QUARTERNUMBER_OF_YEAR", "QUARTER"},
  };
  for (const auto& [teradata, duckdb] : kParts)
    if (name == teradata) return func(duckdb, {date});
  return nullptr;
}

// Teradata compares text without regard to case in its default session mode, where columns are NOT
// CASESPECIFIC unless declared otherwise: each comparison with a cased literal is reported.
NodeP rewrite_statement(const NodeP& statement, Rewriting& r) {
  tsql::collation_problems(statement, r.types, "Teradata's default session", r.problems);
  return statement;
}

}  // namespace

const DialectSpec& teradata_spec() {
  static const DialectSpec spec = [] {
    DialectSpec s;
    s.name = "teradata";
    s.reserved = {Kw::SEL, Kw::QUALIFY, Kw::SAMPLE, Kw::TOP, Kw::MINUS};
    s.sel_abbreviation = true;
    s.format_phrases = true;
    s.rewrite = rewrite_statement;
    s.tokens.double_star_power = true;
    s.word_operators = {{"NE", BinOp::Neq}, {"EQ", BinOp::Eq},  {"GT", BinOp::Gt},  {"GE", BinOp::Gte},
                        {"LT", BinOp::Lt},  {"LE", BinOp::Lte}, {"MOD", BinOp::Mod}};
    s.qualify_clause = true;
    s.sample_clause = true;
    s.top_clause = true;
    s.minus_set_operator = true;
    s.procedural_blocks = true;
    s.nulls_ascending = NullsOrder::First;
    s.functions = {
        custom("ZEROIFNULL", read_zeroifnull),
        custom("NULLIFZERO", read_nullifzero),
        custom("INDEX", read_index),
        typed("CHARACTERS", Kind::Length, 1, 1),
        typed("CHARACTER_LENGTH", Kind::Length, 1, 1),
        typed("CHAR_LENGTH", Kind::Length, 1, 1),
        // The functions Teradata shares with Oracle.
        custom("NVL", oracle::read_nvl),
        custom("NVL2", oracle::read_nvl2),
        custom("DECODE", oracle::read_decode),
        custom("ADD_MONTHS", read_add_months),
        custom("TO_DATE", read_to_date),
        custom("TO_CHAR", oracle::read_to_char),
        custom("TO_NUMBER", oracle::read_to_number),
        custom("TO_TIMESTAMP", oracle::read_to_timestamp),
        custom("TRUNC", oracle::read_trunc),
        custom("ROUND", oracle::read_round),
        custom("NEXT_DAY", oracle::read_next_day),
        custom("MONTHS_BETWEEN", oracle::read_months_between),
        custom("INSTR", oracle::read_instr),
        custom("LPAD", oracle::read_pad),
        custom("RPAD", oracle::read_pad),
        custom("INITCAP", oracle::read_initcap),
        custom("REGEXP_SUBSTR", oracle::read_regexp_substr),
        custom("REGEXP_INSTR", oracle::read_regexp_instr),
        custom("REGEXP_REPLACE", oracle::read_regexp_replace),
        custom("OREPLACE", read_oreplace),
        custom("OTRANSLATE", read_otranslate),
        custom("STRTOK", read_strtok),
        custom("REGEXP_SIMILAR", read_regexp_similar),
        custom("RANDOM", read_random),
        custom("CSUM", read_running),
        custom("MSUM", read_running),
        custom("MAVG", read_running),
        custom("MDIFF", read_running),
        custom("EDITDISTANCE", read_editdistance),
        custom("TD_MONTH_BEGIN", read_calendar),
        custom("TD_MONTH_END", read_calendar),
        custom("TD_YEAR_BEGIN", read_calendar),
        custom("TD_YEAR_END", read_calendar),
        custom("DAYNUMBER_OF_WEEK", read_calendar),
        custom("TD_DAY_OF_WEEK", read_calendar),
        custom("DAYNUMBER_OF_MONTH", read_calendar),
        custom("TD_DAY_OF_MONTH", read_calendar),
        custom("DAYNUMBER_OF_YEAR", read_calendar),
        custom("TD_DAY_OF_YEAR", read_calendar),
        custom("MONTHNUMBER_OF_YEAR", read_calendar),
        custom("TD_MONTH_OF_YEAR", read_calendar),
        custom("YEARNUMBER_OF_CALENDAR", read_calendar),
        custom("QUARTERNUMBER_OF_YEAR", read_calendar),
    };
    s.read_types = {
        rename_type("BYTEINT", "TINYINT"),
        rename_type("BYTE", "BLOB"),
        rename_type("VARBYTE", "BLOB"),
        rename_type("CLOB", "TEXT"),
    };
    return s;
  }();
  return spec;
}

}  // namespace vz::sql::detail
