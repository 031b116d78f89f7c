// Oracle: q-quoted strings, $ and # in names, (+) joins, MINUS, CONNECT BY (oracle_hierarchy.cpp), and
// Oracle-only functions read as typed nodes (TO_DATE), as CASE / COALESCE (ADD_MONTHS, DECODE, NVL, NVL2) or
// as DuckDB functions (DBMS_RANDOM.VALUE, oracle_functions.cpp); NULLs sort last ascending.
#include <string>

#include "sql/builders.hpp"
#include "sql/dialect_helpers.hpp"
#include "sql/dialects/oracle_forms.hpp"

namespace vz::sql::detail {

namespace {

// TO_DATE(text[, format]); an NLS parameter cannot be carried over.
NodeP read_to_date(FunctionCall& call) {
  if (call.args.empty() || call.args.size() > 2) {
    call.report(arity_problem(call, "1 or 2 arguments"));
    return nullptr;
  }
  if (call.args.size() == 1) return sql::call(Kind::ToDate, call.args);
  NodeP c = oracle::lenient_to_date(call.args[0], call.args[1]);
  // A format without a time of day reads a date (at midnight, which Oracle's DATE holds).
  const auto* format = call.args[1] ? call.args[1]->try_as<String>() : nullptr;
  if (format && !strftime_has_time(oracle_format_to_strftime(format->value))) return cast(c, "DATE");
  return c;
}

// DBMS_RANDOM.VALUE[(low, high)]: a random number in [0, 1), or in [low, high).
NodeP read_random_value(FunctionCall& call) {
  if (call.args.empty()) return func("RANDOM");
  if (call.args.size() != 2) {
    call.report(arity_problem(call, "no argument or 2 arguments"));
    return nullptr;
  }
  return add(call.args[0], mul(func("RANDOM"), sub(call.args[1], call.args[0])));
}

// ADD_MONTHS(date, n): date plus n months. Plain month addition clamps to the end of a shorter month
// (Jan 31 + 1 = Feb 29) but keeps the day otherwise; Oracle also moves a month's last day to the
// last day of the result month (Feb 29 + 1 = Mar 31). With m = DATE_ADD(d, n MONTH):
//   CASE WHEN CAST(d AS DATE) = LAST_DAY(d)
//        THEN DATE_ADD(m, (LAST_DAY(m) - CAST(m AS DATE)) DAY) ELSE m END
// which keeps the time of day.
NodeP read_add_months(FunctionCall& call) {
  if (call.args.size() != 2) {
    call.report(arity_problem(call, "2 arguments"));
    return nullptr;
  }
  const NodeP& date = call.args[0];
  NodeP moved = date_add(date, call.args[1], unit_keyword("MONTH"));
  NodeP days_to_end = sub(func("LAST_DAY", {moved}), cast(moved, "DATE"));
  NodeP month_end = date_add(moved, std::move(days_to_end), unit_keyword("DAY"));
  NodeP is_month_end = eq(cast(date, "DATE"), func("LAST_DAY", {date}));
  return case_when({{std::move(is_month_end), std::move(month_end)}}, std::move(moved));
}

// TO_CLOB(x), TO_NCHAR(x): x as text.
NodeP read_to_text(FunctionCall& call) {
  if (call.args.size() != 1) return nullptr;
  return cast(call.args[0], "VARCHAR");
}

// TO_BINARY_DOUBLE(x): x as a double.
NodeP read_to_double(FunctionCall& call) {
  if (call.args.size() != 1) return nullptr;
  return cast(call.args[0], "DOUBLE");
}

}  // namespace

namespace oracle {

// DECODE(x, s1, r1, ..., [default]): a CASE; a NULL search value matches a NULL x, as in Oracle.
NodeP read_decode(FunctionCall& call) {
  if (call.args.size() < 3) {
    call.report(arity_problem(call, "at least 3 arguments"));
    return nullptr;
  }
  auto c = std::make_shared<Case>();
  const NodeP& subject = call.args[0];
  std::size_t i = 1;
  for (; i + 1 < call.args.size(); i += 2) {
    const NodeP& search = call.args[i];
    if (search && search->kind() == Kind::Null) {
      auto test = std::make_shared<IsNull>();
      test->operand = subject;
      c->branches.push_back(std::move(test));
    } else {
      auto test = std::make_shared<Binary>();
      test->op = BinOp::Eq;
      test->left = subject;
      test->right = search;
      c->branches.push_back(std::move(test));
    }
    c->branches.push_back(call.args[i + 1]);
  }
  if (i < call.args.size()) c->else_value = call.args[i];
  return c;
}

// NVL(a, b): COALESCE(a, b).
NodeP read_nvl(FunctionCall& call) {
  if (call.args.size() != 2) {
    call.report(arity_problem(call, "2 arguments"));
    return nullptr;
  }
  auto c = std::make_shared<Call>(Kind::Coalesce);
  c->args = call.args;
  return c;
}

// NVL2(a, b, c): CASE WHEN a IS NOT NULL THEN b ELSE c END.
NodeP read_nvl2(FunctionCall& call) {
  if (call.args.size() != 3) {
    call.report(arity_problem(call, "3 arguments"));
    return nullptr;
  }
  auto test = std::make_shared<IsNull>();
  test->operand = call.args[0];
  test->negated = true;
  auto c = std::make_shared<Case>();
  c->branches = {std::move(test), call.args[1]};
  c->else_value = call.args[2];
  return c;
}

}  // namespace oracle

const DialectSpec& oracle_spec() {
  static const DialectSpec spec = [] {
    DialectSpec s;
    s.name = "oracle";
    s.tokens.q_strings = true;
    s.tokens.national_strings = true;
    s.tokens.dollar_hash_in_words = true;
    s.tokens.outer_join_mark = true;
    s.tokens.colon_parameters = true;
    s.reserved = {Kw::MINUS, Kw::START, Kw::CONNECT, Kw::PRIOR};
    s.minus_set_operator = true;
    s.hierarchical_queries = true;
    s.procedural_blocks = true;
    s.timestamp_words = {"SYSDATE", "SYSTIMESTAMP"};
    s.nulls_ascending = NullsOrder::Last;
    s.rewrite = oracle::rewrite_statement;
    s.rewrite_script = oracle::rewrite_script;
    s.multi_table_insert = true;
    s.functions = {
        custom("TO_DATE", read_to_date),
        custom("ADD_MONTHS", read_add_months),
        custom("DECODE", oracle::read_decode),
        custom("NVL", oracle::read_nvl),
        custom("NVL2", oracle::read_nvl2),
        custom("TRUNC", oracle::read_trunc),
        custom("TO_CHAR", oracle::read_to_char),
        custom("TO_NUMBER", oracle::read_to_number),
        custom("TO_TIMESTAMP", oracle::read_to_timestamp),
        custom("INSTR", oracle::read_instr),
        custom("SUBSTR", oracle::read_substr),
        custom("MONTHS_BETWEEN", oracle::read_months_between),
        custom("LISTAGG", oracle::read_listagg),
        custom("DBMS_RANDOM.VALUE", read_random_value),
        custom("LNNVL", oracle::read_lnnvl),
        custom("NANVL", oracle::read_nanvl),
        custom("REMAINDER", oracle::read_remainder),
        custom("BITAND", oracle::read_bitand),
        custom("WIDTH_BUCKET", oracle::read_width_bucket),
        custom("NEXT_DAY", oracle::read_next_day),
        custom("ROUND", oracle::read_round),
        custom("NUMTODSINTERVAL", oracle::read_num_to_interval),
        custom("NUMTOYMINTERVAL", oracle::read_num_to_interval),
        custom("SYS_GUID", oracle::read_sys_guid),
        custom("REPLACE", oracle::read_replace),
        custom("LPAD", oracle::read_pad),
        custom("RPAD", oracle::read_pad),
        custom("LENGTHB", oracle::read_lengthb),
        custom("INITCAP", oracle::read_initcap),
        custom("REGEXP_LIKE", oracle::read_regexp_like),
        custom("REGEXP_SUBSTR", oracle::read_regexp_substr),
        custom("REGEXP_INSTR", oracle::read_regexp_instr),
        custom("REGEXP_COUNT", oracle::read_regexp_count),
        custom("REGEXP_REPLACE", oracle::read_regexp_replace),
        typed("NLS_UPPER", Kind::Upper, 1, 1),
        typed("NLS_LOWER", Kind::Lower, 1, 1),
        custom("TO_CLOB", read_to_text),
        custom("TO_NCLOB", read_to_text),
        custom("TO_NCHAR", read_to_text),
        custom("TO_BINARY_DOUBLE", read_to_double),
        custom("TO_BINARY_FLOAT", read_to_double),
    };
    s.read_types = {
        rename_type("VARCHAR2", "VARCHAR"),
        rename_type("NVARCHAR2", "VARCHAR"),
        rename_type("NCHAR", "CHAR"),
        rename_type("CLOB", "TEXT"),
        rename_type("NCLOB", "TEXT"),
        rename_type("LONG", "TEXT"),
        rename_type("RAW", "BLOB"),
        rename_type("BINARY_FLOAT", "FLOAT"),
        rename_type("BINARY_DOUBLE", "DOUBLE"),
        // A DECIMAL without precision stands for a whole NUMBER here: the override clean-up writes
        // TO_NUMBER(x) as CAST(x AS DECIMAL), and DuckDB's own DECIMAL keeps only 3 decimals.
        rename_type("DECIMAL", "NUMBER"),
        rename_type("NUMERIC", "NUMBER"),
    };
    return s;
  }();
  return spec;
}

}  // namespace vz::sql::detail
