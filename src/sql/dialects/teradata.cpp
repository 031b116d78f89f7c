// Teradata: SEL, QUALIFY, SAMPLE, TOP n and MINUS; NULLs sort first ascending.
#include "sql/dialect_helpers.hpp"

namespace vz::sql::detail {

const DialectSpec& teradata_spec() {
  static const DialectSpec spec = [] {
    DialectSpec s;
    s.name = "teradata";
    s.reserved = {Kw::SEL, Kw::QUALIFY, Kw::SAMPLE, Kw::TOP, Kw::MINUS};
    s.sel_abbreviation = true;
    s.qualify_clause = true;
    s.sample_clause = true;
    s.top_clause = true;
    s.minus_set_operator = true;
    s.procedural_blocks = true;
    s.nulls_ascending = NullsOrder::First;
    s.read_types = {rename_type("BYTEINT", "TINYINT")};
    return s;
  }();
  return spec;
}

}  // namespace vz::sql::detail
