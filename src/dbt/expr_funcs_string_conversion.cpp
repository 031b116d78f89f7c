// Function handlers of the translator: string and binary functions, and conversion functions.
#include <iterator>
#include <string>

#include "dbt/expr_translator.hpp"
#include "sql/builders.hpp"

namespace vz::dbt {

namespace {
// REPLACECHR and REPLACESTR lead with a case flag that the SQL call has no place for.
ExprTranslator::Args without_case_flag(ExprTranslator::Args args) {
  if (args.size() >= 4) args.erase(args.begin());
  return args;
}
}  // namespace

// --- String and binary functions --------------------------------------------------------------------

sql::NodeP ExprTranslator::func_ascii(Args args) { return sql::func("ASCII", std::move(args)); }
sql::NodeP ExprTranslator::func_binary_concat(Args args) { return sql::func("CONCAT", std::move(args)); }
sql::NodeP ExprTranslator::func_binary_length(Args args) {
  return sql::func("OCTET_LENGTH", std::move(args));
}
sql::NodeP ExprTranslator::func_binary_section(Args args) { return sql::func("SUBSTRING", std::move(args)); }
sql::NodeP ExprTranslator::func_chr(Args args) { return sql::func("CHR", std::move(args)); }
sql::NodeP ExprTranslator::func_chrcode(Args args) { return sql::func("ASCII", std::move(args)); }
sql::NodeP ExprTranslator::func_concat(Args args) { return sql::func("CONCAT", std::move(args)); }
sql::NodeP ExprTranslator::func_initcap(Args args) { return sql::func("INITCAP", std::move(args)); }
sql::NodeP ExprTranslator::func_lpad(Args args) { return sql::func("LPAD", std::move(args)); }
sql::NodeP ExprTranslator::func_ltrim(Args args) { return sql::func("LTRIM", std::move(args)); }
sql::NodeP ExprTranslator::func_reverse(Args args) { return sql::func("REVERSE", std::move(args)); }
sql::NodeP ExprTranslator::func_rpad(Args args) { return sql::func("RPAD", std::move(args)); }
sql::NodeP ExprTranslator::func_rtrim(Args args) { return sql::func("RTRIM", std::move(args)); }
sql::NodeP ExprTranslator::func_soundex(Args args) { return sql::func("SOUNDEX", std::move(args)); }
sql::NodeP ExprTranslator::func_substr(Args args) { return sql::func("SUBSTRING", std::move(args)); }

sql::NodeP ExprTranslator::func_binary_compare(Args args) {
  warn("BINARY_COMPARE emitted as-is \u2014 DB-specific");
  return sql::func("BINARY_COMPARE", std::move(args));
}

sql::NodeP ExprTranslator::func_length(Args args) { return sql::length(first_or_null(args)); }
sql::NodeP ExprTranslator::func_lower(Args args) { return sql::lower(first_or_null(args)); }
sql::NodeP ExprTranslator::func_upper(Args args) { return sql::upper(first_or_null(args)); }

sql::NodeP ExprTranslator::func_instr(Args args) {
  if (args.size() == 2) return sql::func("STRPOS", std::move(args));
  warn("INSTR with " + std::to_string(args.size()) + " args \u2014 emitted as-is, verify in target");
  return sql::func("INSTR", std::move(args));
}

sql::NodeP ExprTranslator::func_replacechr(Args args) {
  return sql::func("TRANSLATE", without_case_flag(std::move(args)));
}

sql::NodeP ExprTranslator::func_replacestr(Args args) {
  return sql::func("REPLACE", without_case_flag(std::move(args)));
}

sql::NodeP ExprTranslator::func_metaphone(Args) {
  throw UnsupportedFunction("METAPHONE has no standard SQL equivalent");
}

// --- Conversion functions ---------------------------------------------------------------------------

sql::NodeP ExprTranslator::func_to_bigint(Args args) { return sql::cast(first_or_null(args), "BIGINT"); }
sql::NodeP ExprTranslator::func_to_decimal(Args args) { return sql::cast(first_or_null(args), "DECIMAL"); }
sql::NodeP ExprTranslator::func_to_float(Args args) { return sql::cast(first_or_null(args), "DOUBLE"); }
sql::NodeP ExprTranslator::func_to_integer(Args args) { return sql::cast(first_or_null(args), "INT"); }

sql::NodeP ExprTranslator::func_to_char(Args args) {
  if (args.size() >= 2) return sql::func("TO_CHAR", std::move(args));
  return sql::cast(first_or_null(args), "VARCHAR");
}

sql::NodeP ExprTranslator::func_to_date(Args args) { return sql::func("TO_DATE", std::move(args)); }

sql::NodeP ExprTranslator::func_to_number(Args args) {
  if (args.empty()) return sql::null();
  if (args.size() >= 2) warn("TO_NUMBER: format argument dropped \u2014 emitted as CAST(\u2026 AS DECIMAL)");
  return sql::cast(std::move(args.front()), "DECIMAL");
}

}  // namespace vz::dbt
