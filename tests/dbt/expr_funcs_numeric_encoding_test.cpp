// Tests of the numeric, trigonometric, financial, encoding, hashing and encryption function handlers.
#include <gtest/gtest.h>

#include "translation_cases.hpp"

namespace vz::dbt {
namespace {

using test::expect_translations;

// Gives the warning expected for financial functions, whose calls stay in the SQL as written.
std::string financial(std::string_view name) {
  return "Financial function '" + std::string(name) + "' requires a UDF in the target database";
}

// Joins the function name and the reason. The same reason is expected in the SQL as a comment
// after NULL.
std::string unsupported(std::string_view name, std::string_view message) {
  return "Unsupported function '" + std::string(name) + "': " + std::string(message);
}

// Surplus arguments are dropped, and a missing single argument becomes NULL. MOD turns into %,
// which binds tighter than +, so a + 1 needs parentheses: without them, a = 5 and b = 3 would give
// 5 + 1 % 3 = 6 instead of 0. With one argument MOD stays a call. ROUND and TRUNC are numeric
// unless a unit text or a date value is passed.
TEST(ExprFuncsNumericEncoding, NumericFunctions) {
  expect_translations({
      {"ABS(x, y)", "ABS(x)"},
      {"abs(-x)", "ABS(-x)"},
      {"CEIL()", "CEIL(NULL)"},
      {"EXP(x)", "EXP(x)"},
      {"FLOOR(x)", "FLOOR(x)"},
      {"LN(x)", "LN(x)"},
      {"SQRT(x)", "SQRT(x)"},
      {"MOD(a, b)", "a % b"},
      {"MOD(a + 1, b)", "(a + 1) % b"},
      {"MOD(a)", "MOD(a)"},
      {"POWER(2, 3, 4)", "POWER(2, 3)"},
      {"POWER(2)", "POWER(2)"},
      {"LOG(2, 8)", "LOG(2, 8)"},
      {"LOG(x)", "LOG(x)"},
      {"LOG()", "LOG(NULL)"},
      {"ROUND(x)", "ROUND(x)"},
      {"round(x, 2, 9)", "ROUND(x, 2)"},
      {"TRUNC(x)", "TRUNC(x)"},
      {"TRUNC(x, 2)", "TRUNC(x, 2)"},
      // A unit text or a date value makes them date functions.
      {"TRUNC(d, 'MM')", "DATE_TRUNC('month', d)"},
      {"TRUNC(SYSDATE)", "DATE_TRUNC('day', CURRENT_TIMESTAMP)"},
      {"SIGN(x)", "SIGN(x)"},
      {"RAND()", "RANDOM()"},
      {"RAND(7)", "RANDOM()", {"RAND seed dropped \u2014 DuckDB's RANDOM takes none, verify in target"}},
      {"COS(x) + COSH(x) + SIN(x) + SINH(x) + TAN(x) + tanh(x)",
       "COS(x) + COSH(x) + SIN(x) + SINH(x) + TAN(x) + TANH(x)"},
  });
}

// The warning is expected once per call, not once per function name, so two PMT calls list it
// twice. A call without arguments is kept and warned about in the same way.
TEST(ExprFuncsNumericEncoding, FinancialFunctionsNeedAUdf) {
  expect_translations({
      {"PMT(r, n, p)", "PMT(r, n, p)", {financial("PMT")}},
      {"PMT(r, n, p) + PMT(r, n, q)", "PMT(r, n, p) + PMT(r, n, q)", {financial("PMT"), financial("PMT")}},
      {"FV(r, n, p)", "FV(r, n, p)", {financial("FV")}},
      {"NPER()", "NPER()", {financial("NPER")}},
      {"PV(r, n, p)", "PV(r, n, p)", {financial("PV")}},
      {"RATE(n, p, v)", "RATE(n, p, v)", {financial("RATE")}},
  });
}

// DuckDB's base64 functions work on blobs, so ENCODE turns the text into bytes before encoding,
// and DECODE turns the bytes back into text afterwards. In the nested AES call the inner
// AES_ENCRYPT warns first, because arguments are translated before the function around them.
// Functions with no SQL counterpart become NULL, so the surrounding expression still has a value
// in their place.
TEST(ExprFuncsNumericEncoding, EncodingAndHashing) {
  expect_translations({
      {"CONVERT_BASE(v, 10, 2)",
       "CONV(v, 10, 2)",
       {"CONVERT_BASE has no DuckDB function \u2014 emitted as CONV, verify in target"}},
      {"CRC32(x)", "CRC32(x)", {"CRC32 has no DuckDB function \u2014 emitted as-is, verify in target"}},
      {"DEC_BASE64(x)", "DECODE(FROM_BASE64(x))"},
      {"DEC_HEX(x)", "UNHEX(x)"},
      {"ENC_BASE64(x)", "TO_BASE64(ENCODE(x))"},
      {"ENC_HEX(x)", "HEX(x)"},
      {"MD5()", "MD5()"},
      {"SHA256(x)", "SHA256(x)"},
      {"AES_ENCRYPT(v, k)", "AES_ENCRYPT(v, k)", {"AES_ENCRYPT emitted as-is \u2014 dialect-specific"}},
      {"AES_DECRYPT(AES_ENCRYPT(v, k), k)",
       "AES_DECRYPT(AES_ENCRYPT(v, k), k)",
       {"AES_ENCRYPT emitted as-is \u2014 dialect-specific",
        "AES_DECRYPT emitted as-is \u2014 dialect-specific"}},
      {"COMPRESS(x)",
       "NULL /* COMPRESS is runtime only \u2014 no SQL equivalent */",
       {unsupported("COMPRESS", "COMPRESS is runtime only \u2014 no SQL equivalent")}},
      {"DECOMPRESS(x)",
       "NULL /* DECOMPRESS is runtime only \u2014 no SQL equivalent */",
       {unsupported("DECOMPRESS", "DECOMPRESS is runtime only \u2014 no SQL equivalent")}},
      {"EBCDIC_ISO88591(x)",
       "NULL /* EBCDIC_ISO88591 is encoding-specific \u2014 no SQL equivalent */",
       {unsupported("EBCDIC_ISO88591", "EBCDIC_ISO88591 is encoding-specific \u2014 no SQL equivalent")}},
  });
}

}  // namespace
}  // namespace vz::dbt
