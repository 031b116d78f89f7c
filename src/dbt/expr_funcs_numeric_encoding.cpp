// The translator's numeric, trigonometric and financial functions, and its encoding, hashing,
// compression and encryption functions.
#include <string>

#include "dbt/expr_funcs.hpp"

namespace vz::dbt::detail {

namespace {

sql::NodeP second_or_none(Args& args) { return args.size() >= 2 ? std::move(args[1]) : nullptr; }

sql::NodeP log(const Context&, Args& args) {
  sql::NodeP value = second_or_none(args);
  return sql::log(first_or_null(args), std::move(value));
}

// TRUNC and ROUND take a date when the value is one, or when a unit text follows it.
bool on_date(const Context& ctx, const Args& args) {
  return !args.empty() &&
         (ctx.type_of(args[0]) == ValueType::date || (args.size() >= 2 && string_literal(args[1])));
}

sql::NodeP trunc(const Context& ctx, Args& args) {
  if (on_date(ctx, args)) return truncate_date(ctx, args);
  return sql::func("TRUNC", std::move(args));
}

sql::NodeP round(const Context& ctx, Args& args) {
  if (on_date(ctx, args)) return round_date(ctx, args);
  sql::NodeP decimals = second_or_none(args);
  return sql::round(first_or_null(args), std::move(decimals));
}

// MOD and POWER: the typed two-operand form, or the call as it stands when an operand is missing.
template <sql::NodeP (*Build)(sql::NodeP, sql::NodeP), const char* Name>
sql::NodeP binary_or_call(const Context&, Args& args) {
  if (args.size() < 2) return sql::func(Name, std::move(args));
  return Build(std::move(args[0]), std::move(args[1]));
}
// ENC_BASE64 encodes the text's UTF-8 bytes; DEC_BASE64 reads them back as text.
sql::NodeP enc_base64(const Context&, Args& args) {
  if (args.size() != 1) return sql::func("TO_BASE64", std::move(args));
  return sql::func("TO_BASE64", {sql::func("ENCODE", {std::move(args[0])})});
}

sql::NodeP dec_base64(const Context&, Args& args) {
  if (args.size() != 1) return sql::func("FROM_BASE64", std::move(args));
  return sql::func("DECODE", {sql::func("FROM_BASE64", {std::move(args[0])})});
}

// RAND([seed]): DuckDB's RANDOM takes no seed (SETSEED sets one for the session).
sql::NodeP rand(const Context& ctx, Args& args) {
  if (!args.empty()) ctx.warn("RAND seed dropped \u2014 DuckDB's RANDOM takes none, verify in target");
  return sql::func("RANDOM");
}

constexpr char kMod[] = "MOD";
constexpr char kPower[] = "POWER";

}  // namespace

const std::vector<FuncRow>& numeric_encoding_functions() {
  static const std::vector<FuncRow> kRows = {
      // Numeric functions.
      custom("ABS", unary<sql::abs>),
      custom("CEIL", unary<sql::ceil>),
      custom("EXP", unary<sql::exp>),
      custom("FLOOR", unary<sql::floor>),
      custom("LN", unary<sql::ln>),
      custom("LOG", log),
      custom("MOD", binary_or_call<sql::mod, kMod>),
      custom("POWER", binary_or_call<sql::power, kPower>),
      custom("RAND", rand),
      custom("ROUND", round),
      rename("SIGN", "SIGN"),
      custom("SQRT", unary<sql::sqrt>),
      custom("TRUNC", trunc),
      // Trigonometric and hyperbolic functions.
      rename("COS", "COS"),
      rename("COSH", "COSH"),
      rename("SIN", "SIN"),
      rename("SINH", "SINH"),
      rename("TAN", "TAN"),
      rename("TANH", "TANH"),
      // Financial functions.
      as_is("FV", "FV", "Financial function 'FV' requires a UDF in the target database"),
      as_is("NPER", "NPER", "Financial function 'NPER' requires a UDF in the target database"),
      as_is("PMT", "PMT", "Financial function 'PMT' requires a UDF in the target database"),
      as_is("PV", "PV", "Financial function 'PV' requires a UDF in the target database"),
      as_is("RATE", "RATE", "Financial function 'RATE' requires a UDF in the target database"),
      // Encoding, hashing, compression and encryption functions.
      as_is("AES_DECRYPT", "AES_DECRYPT", "AES_DECRYPT emitted as-is \u2014 dialect-specific"),
      as_is("AES_ENCRYPT", "AES_ENCRYPT", "AES_ENCRYPT emitted as-is \u2014 dialect-specific"),
      unsupported("COMPRESS", "COMPRESS is runtime only \u2014 no SQL equivalent"),
      as_is("CONVERT_BASE", "CONV",
            "CONVERT_BASE has no DuckDB function \u2014 emitted as CONV, verify in target"),
      as_is("CRC32", "CRC32", "CRC32 has no DuckDB function \u2014 emitted as-is, verify in target"),
      custom("DEC_BASE64", dec_base64),
      rename("DEC_HEX", "UNHEX"),
      unsupported("DECOMPRESS", "DECOMPRESS is runtime only \u2014 no SQL equivalent"),
      unsupported("EBCDIC_ISO88591", "EBCDIC_ISO88591 is encoding-specific \u2014 no SQL equivalent"),
      custom("ENC_BASE64", enc_base64),
      rename("ENC_HEX", "HEX"),
      rename("MD5", "MD5"),
      rename("SHA256", "SHA256"),
  };
  return kRows;
}

}  // namespace vz::dbt::detail
