// Function handlers of the translator: numeric, trigonometric and financial functions, and encoding,
// hashing, compression and encryption functions.
#include <string>

#include "dbt/expr_translator.hpp"
#include "sql/builders.hpp"

namespace vz::dbt {

namespace {
sql::NodeP second_or_none(ExprTranslator::Args& args) {
  return args.size() >= 2 ? std::move(args[1]) : nullptr;
}
}  // namespace

// --- Numeric functions ------------------------------------------------------------------------------

sql::NodeP ExprTranslator::func_abs(Args args) { return sql::abs(first_or_null(args)); }
sql::NodeP ExprTranslator::func_ceil(Args args) { return sql::ceil(first_or_null(args)); }
sql::NodeP ExprTranslator::func_exp(Args args) { return sql::exp(first_or_null(args)); }
sql::NodeP ExprTranslator::func_floor(Args args) { return sql::floor(first_or_null(args)); }
sql::NodeP ExprTranslator::func_ln(Args args) { return sql::ln(first_or_null(args)); }
sql::NodeP ExprTranslator::func_sqrt(Args args) { return sql::sqrt(first_or_null(args)); }

sql::NodeP ExprTranslator::func_log(Args args) {
  sql::NodeP value = second_or_none(args);
  return sql::log(first_or_null(args), std::move(value));
}

sql::NodeP ExprTranslator::func_round(Args args) {
  sql::NodeP decimals = second_or_none(args);
  return sql::round(first_or_null(args), std::move(decimals));
}

sql::NodeP ExprTranslator::func_mod(Args args) {
  if (args.size() < 2) return sql::func("MOD", std::move(args));
  return sql::mod(std::move(args[0]), std::move(args[1]));
}

sql::NodeP ExprTranslator::func_power(Args args) {
  if (args.size() < 2) return sql::func("POWER", std::move(args));
  return sql::power(std::move(args[0]), std::move(args[1]));
}

sql::NodeP ExprTranslator::func_rand(Args args) { return sql::func("RAND", std::move(args)); }
sql::NodeP ExprTranslator::func_sign(Args args) { return sql::func("SIGN", std::move(args)); }
sql::NodeP ExprTranslator::func_trunc(Args args) { return sql::func("TRUNC", std::move(args)); }

// --- Trigonometric and hyperbolic functions ---------------------------------------------------------

sql::NodeP ExprTranslator::func_cos(Args args) { return sql::func("COS", std::move(args)); }
sql::NodeP ExprTranslator::func_cosh(Args args) { return sql::func("COSH", std::move(args)); }
sql::NodeP ExprTranslator::func_sin(Args args) { return sql::func("SIN", std::move(args)); }
sql::NodeP ExprTranslator::func_sinh(Args args) { return sql::func("SINH", std::move(args)); }
sql::NodeP ExprTranslator::func_tan(Args args) { return sql::func("TAN", std::move(args)); }
sql::NodeP ExprTranslator::func_tanh(Args args) { return sql::func("TANH", std::move(args)); }

// --- Financial functions ----------------------------------------------------------------------------

sql::NodeP ExprTranslator::func_financial(std::string_view name, Args args) {
  warn("Financial function '" + std::string(name) + "' requires a UDF in the target database");
  return sql::func(std::string(name), std::move(args));
}

sql::NodeP ExprTranslator::func_fv(Args args) { return func_financial("FV", std::move(args)); }
sql::NodeP ExprTranslator::func_nper(Args args) { return func_financial("NPER", std::move(args)); }
sql::NodeP ExprTranslator::func_pmt(Args args) { return func_financial("PMT", std::move(args)); }
sql::NodeP ExprTranslator::func_pv(Args args) { return func_financial("PV", std::move(args)); }
sql::NodeP ExprTranslator::func_rate(Args args) { return func_financial("RATE", std::move(args)); }

// --- Encoding, hashing, compression and encryption --------------------------------------------------

sql::NodeP ExprTranslator::func_convert_base(Args args) { return sql::func("CONV", std::move(args)); }
sql::NodeP ExprTranslator::func_crc32(Args args) { return sql::func("CRC32", std::move(args)); }
sql::NodeP ExprTranslator::func_dec_base64(Args args) { return sql::func("BASE64_DECODE", std::move(args)); }
sql::NodeP ExprTranslator::func_dec_hex(Args args) { return sql::func("UNHEX", std::move(args)); }
sql::NodeP ExprTranslator::func_enc_base64(Args args) { return sql::func("BASE64_ENCODE", std::move(args)); }
sql::NodeP ExprTranslator::func_enc_hex(Args args) { return sql::func("HEX", std::move(args)); }
sql::NodeP ExprTranslator::func_md5(Args args) { return sql::func("MD5", std::move(args)); }
sql::NodeP ExprTranslator::func_sha256(Args args) { return sql::func("SHA256", std::move(args)); }

sql::NodeP ExprTranslator::func_aes_decrypt(Args args) {
  warn("AES_DECRYPT emitted as-is \u2014 dialect-specific");
  return sql::func("AES_DECRYPT", std::move(args));
}

sql::NodeP ExprTranslator::func_aes_encrypt(Args args) {
  warn("AES_ENCRYPT emitted as-is \u2014 dialect-specific");
  return sql::func("AES_ENCRYPT", std::move(args));
}

sql::NodeP ExprTranslator::func_compress(Args) {
  throw UnsupportedFunction("COMPRESS is runtime only \u2014 no SQL equivalent");
}

sql::NodeP ExprTranslator::func_decompress(Args) {
  throw UnsupportedFunction("DECOMPRESS is runtime only \u2014 no SQL equivalent");
}

sql::NodeP ExprTranslator::func_ebcdic_iso88591(Args) {
  throw UnsupportedFunction("EBCDIC_ISO88591 is encoding-specific \u2014 no SQL equivalent");
}

}  // namespace vz::dbt
