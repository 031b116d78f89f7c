// DB2: FETCH FIRST n ROWS ONLY, isolation clauses (WITH UR) and CURRENT DATE / CURRENT TIMESTAMP,
// labeled durations (d + 7 DAYS);
// NULLs sort last ascending.
#include "sql/dialect_helpers.hpp"

namespace vz::sql::detail {

const DialectSpec& db2_spec() {
  static const DialectSpec spec = [] {
    DialectSpec s;
    s.name = "db2";
    s.isolation_clause = true;
    s.current_with_space = true;
    s.procedural_blocks = true;
    s.nulls_ascending = NullsOrder::Last;
    s.labeled_durations = true;
    return s;
  }();
  return spec;
}

}  // namespace vz::sql::detail
