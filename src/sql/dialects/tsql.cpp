// T-SQL: [bracketed] names, @variables, #temp tables, N'' strings, TOP (n) and table hints.
#include "sql/dialect_helpers.hpp"

namespace vz::sql::detail {

const DialectSpec& tsql_spec() {
  static const DialectSpec spec = [] {
    DialectSpec s;
    s.name = "tsql";
    s.tokens.bracket_identifiers = true;
    s.tokens.national_strings = true;
    s.tokens.dollar_hash_in_words = true;
    s.tokens.at_variables = true;
    s.tokens.hash_temp_tables = true;
    s.reserved = {Kw::TOP};
    s.top_clause = true;
    s.table_hints = true;
    s.procedural_blocks = true;
    // LOG(x, base) takes its arguments the other way round.
    s.functions = {anonymous("LOG")};
    s.read_types = {
        rename_type("NVARCHAR", "VARCHAR"),
        rename_type("NCHAR", "CHAR"),
        rename_type("NTEXT", "TEXT"),
        rename_type("DATETIME", "TIMESTAMP"),
        rename_type("DATETIME2", "TIMESTAMP"),
        rename_type("SMALLDATETIME", "TIMESTAMP"),
        rename_type("BIT", "BOOLEAN"),
        rename_type("MONEY", "DECIMAL"),
        rename_type("UNIQUEIDENTIFIER", "UUID"),
        rename_type("VARBINARY", "BLOB"),
        rename_type("IMAGE", "BLOB"),
    };
    return s;
  }();
  return spec;
}

}  // namespace vz::sql::detail
