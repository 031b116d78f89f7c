// Teradata: SEL, QUALIFY, SAMPLE, TOP n and MINUS; ZEROIFNULL, NULLIFZERO, INDEX and CHARACTERS read as
// standard forms; NULLs sort first ascending.
#include "sql/builders.hpp"
#include "sql/dialect_helpers.hpp"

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

}  // namespace

const DialectSpec& teradata_spec() {
  static const DialectSpec spec = [] {
    DialectSpec s;
    s.name = "teradata";
    s.reserved = {Kw::SEL, Kw::QUALIFY, Kw::SAMPLE, Kw::TOP, Kw::MINUS};
    s.sel_abbreviation = true;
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
