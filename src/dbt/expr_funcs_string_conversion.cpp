// The translator's string, binary and conversion functions.
#include <string>

#include "dbt/expr_funcs.hpp"

namespace vz::dbt::detail {

namespace {

// --- String and binary functions --------------------------------------------------------------------

sql::NodeP instr(const Context& ctx, Args& args) {
  if (args.size() == 2) return sql::func("STRPOS", std::move(args));
  ctx.warn("INSTR with " + std::to_string(args.size()) + " args \u2014 emitted as-is, verify in target");
  return sql::func("INSTR", std::move(args));
}

// REPLACECHR and REPLACESTR lead with a case flag that the SQL call has no place for.
template <const char* SqlName>
sql::NodeP replace_without_case_flag(const Context&, Args& args) {
  if (args.size() >= 4) args.erase(args.begin());
  return sql::func(SqlName, std::move(args));
}
constexpr char kTranslate[] = "TRANSLATE";
constexpr char kReplace[] = "REPLACE";

// --- Conversion functions ---------------------------------------------------------------------------

template <const char* Type>
sql::NodeP cast_first(const Context&, Args& args) {
  return sql::cast(first_or_null(args), Type);
}
constexpr char kBigint[] = "BIGINT";
constexpr char kDecimal[] = "DECIMAL";
constexpr char kDouble[] = "DOUBLE";
constexpr char kInt[] = "INT";

sql::NodeP to_char(const Context&, Args& args) {
  if (args.size() >= 2) return sql::func("TO_CHAR", std::move(args));
  return sql::cast(first_or_null(args), "VARCHAR");
}

sql::NodeP to_number(const Context& ctx, Args& args) {
  if (args.empty()) return sql::null();
  if (args.size() >= 2)
    ctx.warn("TO_NUMBER: format argument dropped \u2014 emitted as CAST(\u2026 AS DECIMAL)");
  return sql::cast(std::move(args.front()), "DECIMAL");
}

}  // namespace

const std::vector<FuncRow>& string_conversion_functions() {
  static const std::vector<FuncRow> kRows = {
      // String and binary functions.
      rename("ASCII", "ASCII"),
      as_is("BINARY_COMPARE", "BINARY_COMPARE", "BINARY_COMPARE emitted as-is \u2014 DB-specific"),
      rename("BINARY_CONCAT", "CONCAT"),
      rename("BINARY_LENGTH", "OCTET_LENGTH"),
      rename("BINARY_SECTION", "SUBSTRING"),
      rename("CHR", "CHR"),
      rename("CHRCODE", "ASCII"),
      rename("CONCAT", "CONCAT"),
      rename("INITCAP", "INITCAP"),
      custom("INSTR", instr),
      custom("LENGTH", unary<sql::length>),
      custom("LOWER", unary<sql::lower>),
      rename("LPAD", "LPAD"),
      rename("LTRIM", "LTRIM"),
      unsupported("METAPHONE", "METAPHONE has no standard SQL equivalent"),
      custom("REPLACECHR", replace_without_case_flag<kTranslate>),
      custom("REPLACESTR", replace_without_case_flag<kReplace>),
      rename("REVERSE", "REVERSE"),
      rename("RPAD", "RPAD"),
      rename("RTRIM", "RTRIM"),
      rename("SOUNDEX", "SOUNDEX"),
      rename("SUBSTR", "SUBSTRING"),
      custom("UPPER", unary<sql::upper>),
      // Conversion functions.
      custom("TO_BIGINT", cast_first<kBigint>),
      custom("TO_CHAR", to_char),
      rename("TO_DATE", "TO_DATE"),
      custom("TO_DECIMAL", cast_first<kDecimal>),
      custom("TO_FLOAT", cast_first<kDouble>),
      custom("TO_INTEGER", cast_first<kInt>),
      custom("TO_NUMBER", to_number),
  };
  return kRows;
}

}  // namespace vz::dbt::detail
