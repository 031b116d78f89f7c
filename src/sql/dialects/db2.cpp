// DB2: FETCH FIRST n ROWS ONLY, isolation clauses (WITH UR) and CURRENT DATE / CURRENT TIMESTAMP.
#include "sql/dialect_helpers.hpp"

namespace vz::sql::detail {

const DialectSpec& db2_spec() {
  static const DialectSpec spec = [] {
    DialectSpec s;
    s.name = "db2";
    s.isolation_clause = true;
    s.current_with_space = true;
    s.procedural_blocks = true;
    return s;
  }();
  return spec;
}

}  // namespace vz::sql::detail
