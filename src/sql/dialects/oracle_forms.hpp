// Oracle forms read as DuckDB-compatible trees: function builders and the statement rewrite.
#pragma once

#include <string>
#include <vector>

#include "sql/dialect.hpp"

namespace vz::sql::detail::oracle {

/// True when the expression is known to be a date or timestamp (SYSDATE, a date literal, TO_DATE, a
/// column that `types` gives a date type, ...).
bool is_date_like(const NodeP& node, const ColumnTypes* types = nullptr);

/// TO_DATE(text, format) as Oracle reads it: any punctuation in the text where the format has some (text
/// that is not a literal is read with its runs of punctuation and the format's as single blanks), and text
/// that ends before the format's time of day (read by a list of the format cut before each time field).
NodeP lenient_to_date(const NodeP& text, const NodeP& format);

NodeP read_decode(FunctionCall& call);
NodeP read_nvl(FunctionCall& call);
NodeP read_nvl2(FunctionCall& call);
NodeP read_trunc(FunctionCall& call);
NodeP read_to_char(FunctionCall& call);
NodeP read_to_number(FunctionCall& call);
NodeP read_to_timestamp(FunctionCall& call);
NodeP read_instr(FunctionCall& call);
NodeP read_substr(FunctionCall& call);
NodeP read_months_between(FunctionCall& call);
NodeP read_listagg(FunctionCall& call);
NodeP read_lnnvl(FunctionCall& call);
NodeP read_nanvl(FunctionCall& call);
NodeP read_remainder(FunctionCall& call);
NodeP read_bitand(FunctionCall& call);
NodeP read_width_bucket(FunctionCall& call);
NodeP read_next_day(FunctionCall& call);
NodeP read_round(FunctionCall& call);
NodeP read_num_to_interval(FunctionCall& call);
NodeP read_sys_guid(FunctionCall& call);

// Text (oracle_text.cpp).
NodeP read_replace(FunctionCall& call);
NodeP read_pad(FunctionCall& call);
NodeP read_lengthb(FunctionCall& call);
NodeP read_initcap(FunctionCall& call);
NodeP read_regexp_like(FunctionCall& call);
NodeP read_regexp_substr(FunctionCall& call);
NodeP read_regexp_instr(FunctionCall& call);
NodeP read_regexp_count(FunctionCall& call);
NodeP read_regexp_replace(FunctionCall& call);

/// A hierarchical query (a SELECT with CONNECT BY) as a recursive CTE; the query itself, with a problem
/// that says why, when its form has none.
NodeP hierarchical_query(const NodeP& select, std::vector<std::string>& problems);

/// A script's multi-table inserts (INSERT ALL, INSERT FIRST) as one INSERT per table.
void rewrite_script(std::vector<NodeP>& statements, std::vector<ScriptProblem>& problems);

/// Date plus or minus a number of days, (+) outer joins and ROWNUM limits.
NodeP rewrite_statement(const NodeP& statement, Rewriting& rewriting);

}  // namespace vz::sql::detail::oracle
