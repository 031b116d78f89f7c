// The translator's string, binary and conversion functions.
#include <charconv>
#include <cmath>
#include <string>
#include <system_error>

#include "dbt/expr_funcs.hpp"
#include "support/text.hpp"

namespace vz::dbt::detail {

namespace {

constexpr std::string_view kAsIs = " \u2014 emitted as-is, verify in target";

// A start position of 0 counts as 1.
sql::NodeP start_from_one(const sql::NodeP& start) {
  if (const auto literal = integer_literal(start)) return *literal == 0 ? sql::integer(1) : start;
  return sql::case_when({{sql::eq(start, sql::integer(0)), sql::integer(1)}}, start);
}

// A negative length counts as 0.
sql::NodeP length_not_negative(const sql::NodeP& length) {
  if (const auto literal = integer_literal(length)) return *literal < 0 ? sql::integer(0) : length;
  return sql::case_when({{sql::lt(length, sql::integer(0)), sql::integer(0)}}, length);
}

// SUBSTR(s, start[, length]): a start of 0 counts as 1, and a length below 1 gives the empty text (SQL's
// SUBSTRING would count a negative length backwards).
sql::NodeP substr(const Context&, Args& args) {
  if (args.size() < 2 || args.size() > 3) return sql::func("SUBSTRING", std::move(args));
  Args out{args[0], start_from_one(args[1])};
  if (args.size() == 3) out.push_back(length_not_negative(args[2]));
  return sql::func("SUBSTRING", std::move(out));
}

// A text with every regular-expression metacharacter escaped.
std::string regex_escape(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (std::string_view("\\.^$|?*+()[]{}").find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

// A text with its code points in reverse order.
std::string reverse_text(std::string_view text) {
  std::vector<std::string_view> points;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t begin = pos;
    support::py::next_code_point(text, pos);
    points.push_back(text.substr(begin, pos - begin));
  }
  std::string out;
  out.reserve(text.size());
  for (auto it = points.rbegin(); it != points.rend(); ++it) out += *it;
  return out;
}

// The position of the occurrence-th match of `search` in `text` at or after position `from` (1 or more),
// 0 when there is none; nothing when it has no SQL form (later occurrences of a search text that is not a
// literal).
sql::NodeP forward_instr(const sql::NodeP& text, const sql::NodeP& search, long long from,
                         long long occurrence) {
  if (occurrence == 1 && from == 1) return sql::func("STRPOS", {text, search});
  sql::NodeP rest = from == 1 ? text : sql::func("SUBSTRING", {text, sql::integer(from)});
  if (occurrence == 1) {
    sql::NodeP found = sql::func("STRPOS", {rest, search});
    return sql::case_when({{sql::eq(found, sql::integer(0)), sql::integer(0)}},
                          sql::add(found, sql::integer(from - 1)));
  }
  const auto literal = string_literal(search);
  if (!literal || literal->empty()) return nullptr;
  // The text before the occurrence-th match, by a lazy pattern.
  const std::string escaped = regex_escape(*literal);
  const sql::NodeP pattern =
      sql::string("^(?s)((?:.*?" + escaped + "){" + std::to_string(occurrence - 1) + "}.*?)" + escaped);
  return sql::case_when({{sql::func("REGEXP_MATCHES", {rest, pattern}),
                          sql::add(sql::length(sql::func("REGEXP_EXTRACT", {rest, pattern, sql::integer(1)})),
                                   sql::integer(from))},
                         {sql::is_not_null(rest), sql::integer(0)}});
}

// A whole-number literal, or a number literal with a fraction rounded half away from zero as the tool
// rounds a position or a count it is given.
std::optional<long long> rounded_literal(const sql::NodeP& node) {
  if (const auto whole = integer_literal(node)) return whole;
  const auto* number = node ? node->try_as<sql::Number>() : nullptr;
  if (!number) return std::nullopt;
  double value = 0;
  const auto [end, error] =
      std::from_chars(number->text.data(), number->text.data() + number->text.size(), value);
  if (error != std::errc() || end != number->text.data() + number->text.size() || std::abs(value) > 1e15)
    return std::nullopt;
  return static_cast<long long>(std::round(value));
}

// INSTR(s, search[, start[, occurrence]]): the position of the occurrence-th match at or after start (0
// counts as 1), 0 when there is none. A negative start counts from the end and searches backwards: the
// forward search in the reversed text, for a literal search text.
sql::NodeP instr(const Context& ctx, Args& args) {
  if (args.size() == 2) return sql::func("STRPOS", std::move(args));
  const auto start = args.size() >= 3 ? rounded_literal(args[2]) : std::nullopt;
  const auto occurrence = args.size() == 4 ? rounded_literal(args[3]) : std::optional<long long>(1);
  if (args.size() <= 4 && start && occurrence && *occurrence >= 1) {
    const sql::NodeP& text = args[0];
    const sql::NodeP& search = args[1];
    sql::NodeP found;
    if (*start >= 0) {
      found = forward_instr(text, search, std::max(*start, 1LL), *occurrence);
    } else if (const auto literal = string_literal(search); literal && !literal->empty()) {
      // A match that starts at most -start characters from the end starts, in the reversed text, at
      // -start - length + 1 or later.
      const auto length = static_cast<long long>(support::py::len(*literal));
      const sql::NodeP reversed = sql::func("REVERSE", {text});
      if (sql::NodeP back = forward_instr(reversed, sql::string(reverse_text(*literal)),
                                          std::max(-*start - length + 1, 1LL), *occurrence)) {
        sql::NodeP from_end = sql::sub(sql::length(text), back);
        const long long shift = 2 - length;
        found = sql::case_when({{sql::eq(back, sql::integer(0)), sql::integer(0)}},
                               shift >= 0 ? sql::add(std::move(from_end), sql::integer(shift))
                                          : sql::sub(std::move(from_end), sql::integer(-shift)));
      }
    }
    if (found) return found;
  }
  ctx.warn("INSTR with " + std::to_string(args.size()) + " args" + std::string(kAsIs));
  return sql::func("INSTR", std::move(args));
}

// INITCAP: every run of letters and digits starts with a capital and goes on in lower case. DuckDB has no
// such function: the text is cut into runs of letters and digits and runs of other characters, each
// piece is capitalised and the pieces are joined again (the empty text has no pieces and stays).
sql::NodeP initcap(const Context& ctx, Args& args) {
  if (args.size() != 1) {
    ctx.warn("INITCAP with " + std::to_string(args.size()) + " args" + std::string(kAsIs));
    return sql::func("INITCAP", std::move(args));
  }
  const sql::NodeP& text = args[0];
  const std::string_view name = "__initcap_piece";
  const sql::NodeP piece = sql::column(name);
  sql::NodeP pieces = sql::select({sql::alias(
      sql::func("UNNEST", {sql::func("REGEXP_EXTRACT_ALL", {text, sql::string("[\\pL\\pN]+|[^\\pL\\pN]+")})}),
      name)});
  sql::NodeP capitalised = sql::concat(sql::upper(sql::func("LEFT", {piece, sql::integer(1)})),
                                       sql::lower(sql::func("SUBSTRING", {piece, sql::integer(2)})));
  sql::NodeP joined = sql::func("COALESCE", {sql::func("STRING_AGG", {capitalised, sql::string("")}), text});
  return sql::derived(sql::select({std::move(joined)}, sql::derived(std::move(pieces), "pieces")), "");
}

// A date as text in the default date format.
sql::NodeP default_date_text(sql::NodeP date) {
  return sql::func("STRFTIME", {std::move(date), sql::string(date_format_to_strftime(kDefaultDateFormat))});
}

// A value a text function reads, converted as the tool converts it: a number literal is its digits, a
// number its text, a date its text in the default date format; text and values of unknown type stay.
sql::NodeP as_text(const Context& ctx, sql::NodeP value) {
  if (const auto* number = value ? value->try_as<sql::Number>() : nullptr) return sql::string(number->text);
  switch (ctx.type_of(value)) {
    case ValueType::number:
      return sql::cast(std::move(value), "VARCHAR");
    case ValueType::date:
      return default_date_text(std::move(value));
    default:
      return value;
  }
}

// LPAD and RPAD pad with blanks when no pad text is given; a number padded, or padded with, is text.
template <const char* Name>
sql::NodeP pad(const Context& ctx, Args& args) {
  if (args.size() == 2) args.push_back(sql::string(" "));
  if (args.size() == 3) {
    args[0] = as_text(ctx, std::move(args[0]));
    args[2] = as_text(ctx, std::move(args[2]));
  }
  return sql::func(Name, std::move(args));
}
constexpr char kLpad[] = "LPAD";
constexpr char kRpad[] = "RPAD";

// LTRIM and RTRIM of a number, or with a number as the characters to trim, read it as text.
template <const char* Name>
sql::NodeP trim(const Context& ctx, Args& args) {
  for (auto& arg : args) arg = as_text(ctx, std::move(arg));
  return sql::func(Name, std::move(args));
}
constexpr char kLtrim[] = "LTRIM";
constexpr char kRtrim[] = "RTRIM";

// The case flag of REPLACECHR and REPLACESTR: true (case-sensitive) or false as a literal, or nothing.
std::optional<bool> case_sensitive(const sql::NodeP& flag) {
  if (const auto value = integer_literal(flag)) return *value != 0;
  if (const auto* b = flag ? flag->try_as<sql::Boolean>() : nullptr) return b->value;
  return std::nullopt;
}

// Both forms of a case-flagged replacement, chosen by the flag when it is not a literal.
template <class Build>
sql::NodeP by_case_flag(const sql::NodeP& flag, Build build) {
  if (const auto sensitive = case_sensitive(flag)) return build(*sensitive);
  return sql::case_when({{sql::eq(flag, sql::integer(0)), build(false)}}, build(true));
}

// REPLACECHR(flag, s, chars, new): every character of `chars` in s becomes the first character of `new`,
// or goes when `new` is empty or NULL; a zero flag ignores case.
sql::NodeP replacechr(const Context&, Args& args) {
  if (args.size() != 4) {
    if (args.size() >= 4) args.erase(args.begin());
    return sql::func("TRANSLATE", std::move(args));
  }
  const sql::NodeP& text = args[1];
  const auto chars = string_literal(args[2]);
  const auto replacement = string_literal(args[3]);
  return by_case_flag(args[0], [&](bool sensitive) -> sql::NodeP {
    sql::NodeP from;
    if (chars) {
      from = sql::string(sensitive ? *chars : support::py::lower(*chars) + support::py::upper(*chars));
    } else {
      sql::NodeP set = sql::func("COALESCE", {args[2], sql::string("")});
      from = sensitive ? set : sql::concat(sql::lower(set), sql::upper(set));
    }
    sql::NodeP to;
    if (chars && replacement) {
      const std::string& from_text = from->as<sql::String>().value;
      const std::size_t count = support::py::len(from_text);
      std::string first =
          support::py::len(*replacement) == 0 ? std::string() : support::py::slice(*replacement, 0, 1);
      std::string repeated;
      for (std::size_t i = 0; i < count && !first.empty(); ++i) repeated += first;
      to = sql::string(repeated);
    } else {
      to = sql::func("REPEAT",
                     {sql::func("LEFT", {sql::func("COALESCE", {args[3], sql::string("")}), sql::integer(1)}),
                      sql::length(from)});
    }
    return sql::func("TRANSLATE", {text, from, to});
  });
}

// REPLACESTR(flag, s, old1, ..., oldN, new): one left-to-right pass that replaces each match of any old
// text (the first listed wins at a position) by `new`; NULL or empty old texts are ignored, a NULL `new`
// removes the matches; a zero flag ignores case.
sql::NodeP replacestr(const Context& ctx, Args& args) {
  if (args.size() < 4) return sql::func("REPLACE", std::move(args));
  const sql::NodeP& text = args[1];
  const sql::NodeP& replacement = args.back();
  std::vector<std::string> olds;
  bool literal_olds = true;
  for (std::size_t i = 2; i + 1 < args.size(); ++i) {
    if (args[i]->kind() == sql::Kind::Null) continue;
    const auto old = string_literal(args[i]);
    if (!old) {
      literal_olds = false;
      break;
    }
    if (!old->empty()) olds.push_back(*old);
  }
  if (!literal_olds && args.size() == 4 && case_sensitive(args[0]).value_or(false))
    return sql::func("REPLACE", {text, args[2], sql::func("COALESCE", {replacement, sql::string("")})});
  if (!literal_olds) {
    // Old texts known only at run time: replaced one after the other, which differs where they overlap.
    ctx.warn("REPLACESTR with search texts that are not literals replaced one after the other, case kept" +
             std::string(kAsIs));
    sql::NodeP out = text;
    for (std::size_t i = 2; i + 1 < args.size(); ++i)
      out = sql::func("REPLACE", {out, args[i], sql::func("COALESCE", {replacement, sql::string("")})});
    return out;
  }
  if (olds.empty()) return text;
  const auto new_text = string_literal(replacement);
  return by_case_flag(args[0], [&](bool sensitive) -> sql::NodeP {
    if (sensitive && olds.size() == 1)
      return sql::func("REPLACE",
                       {text, sql::string(olds[0]),
                        new_text ? replacement : sql::func("COALESCE", {replacement, sql::string("")})});
    std::string pattern;
    for (const auto& old : olds) pattern += (pattern.empty() ? "" : "|") + regex_escape(old);
    // A backslash in the replacement would start a group reference.
    sql::NodeP rewrite = new_text
                             ? sql::string(support::py::replace(*new_text, "\\", "\\\\"))
                             : sql::func("REPLACE", {sql::func("COALESCE", {replacement, sql::string("")}),
                                                     sql::string("\\"), sql::string("\\\\")});
    return sql::func("REGEXP_REPLACE",
                     {text, sql::string(pattern), std::move(rewrite), sql::string(sensitive ? "g" : "gi")});
  });
}

// CONCAT(a, b): a NULL operand counts as empty text; both NULL give NULL.
sql::NodeP concat(const Context&, Args& args) { return concat_ignoring_nulls(std::move(args)); }

// --- Conversion functions ---------------------------------------------------------------------------

// TO_INTEGER and TO_BIGINT round to the nearest whole number, or truncate when the flag is true.
template <const char* Type>
sql::NodeP to_whole(const Context&, Args& args) {
  if (args.empty()) return sql::cast(sql::null(), Type);
  const sql::NodeP exact = sql::cast(args[0], "DECIMAL", {"38", "9"});
  auto whole = [&](bool truncate) {
    return sql::cast(truncate ? sql::func("TRUNC", {exact}) : sql::round(exact), Type);
  };
  if (args.size() < 2) return whole(false);
  if (const auto* b = args[1]->try_as<sql::Boolean>()) return whole(b->value);
  if (const auto value = integer_literal(args[1])) return whole(*value != 0);
  return sql::case_when({{args[1], whole(true)}}, whole(false));
}
constexpr char kBigint[] = "BIGINT";
constexpr char kInt[] = "INT";

// TO_DECIMAL(x[, scale]): a decimal with the given scale.
sql::NodeP to_decimal(const Context&, Args& args) {
  if (args.size() >= 2)
    if (const auto scale = integer_literal(args[1]); scale && *scale >= 0 && *scale <= 38)
      return sql::cast(args[0], "DECIMAL", {"38", std::to_string(*scale)});
  return sql::cast(first_or_null(args), "DECIMAL");
}

sql::NodeP to_float(const Context&, Args& args) { return sql::cast(first_or_null(args), "DOUBLE"); }

// The strftime form of a literal date format; a format known only at run time goes as it is, with a
// warning, since its Informatica tokens cannot be converted.
sql::NodeP strftime_format(const Context& ctx, const sql::NodeP& format) {
  if (const auto literal = string_literal(format)) return sql::string(date_format_to_strftime(*literal));
  ctx.warn(std::string(ctx.function) + " with a format that is not a literal" + std::string(kAsIs));
  return format;
}

// TO_CHAR(date, format) formats a date; TO_CHAR(date) uses the default date format; any other single
// value becomes text.
sql::NodeP to_char(const Context& ctx, Args& args) {
  if (args.size() >= 2) return sql::func("STRFTIME", {args[0], strftime_format(ctx, args[1])});
  if (!args.empty() && ctx.type_of(args[0]) == ValueType::date) return default_date_text(std::move(args[0]));
  return sql::cast(first_or_null(args), "VARCHAR");
}

// TO_DATE(text[, format]): the default date format when none is given.
sql::NodeP to_date(const Context& ctx, Args& args) {
  if (args.empty() || args.size() > 2) return sql::func("TO_DATE", std::move(args));
  if (args.size() == 1) args.push_back(sql::string(kDefaultDateFormat));
  if (!string_literal(args[1])) return sql::func("STRPTIME", {args[0], strftime_format(ctx, args[1])});
  return sql::call(sql::Kind::ToDate, std::move(args));
}

sql::NodeP to_number(const Context& ctx, Args& args) {
  if (args.empty()) return sql::null();
  if (args.size() >= 2)
    ctx.warn("TO_NUMBER: format argument dropped \u2014 emitted as CAST(\u2026 AS DECIMAL)");
  return sql::cast(std::move(args.front()), "DECIMAL");
}

}  // namespace

sql::NodeP concat_ignoring_nulls(Args operands) {
  sql::NodeP all_null;
  for (const auto& operand : operands) {
    // A text or number literal is never NULL, and neither is the result then.
    if (operand->kind() == sql::Kind::String || operand->kind() == sql::Kind::Number)
      return sql::func("CONCAT", std::move(operands));
    sql::NodeP test = sql::is_null(operand);
    all_null = all_null ? sql::and_(std::move(all_null), std::move(test)) : std::move(test);
  }
  if (!all_null) return sql::func("CONCAT");
  return sql::case_when({{std::move(all_null), sql::null()}}, sql::func("CONCAT", std::move(operands)));
}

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
      custom("CONCAT", concat),
      custom("INITCAP", initcap),
      custom("INSTR", instr),
      custom("LENGTH", unary<sql::length>),
      custom("LOWER", unary<sql::lower>),
      custom("LPAD", pad<kLpad>),
      custom("LTRIM", trim<kLtrim>),
      unsupported("METAPHONE", "METAPHONE has no standard SQL equivalent"),
      custom("REPLACECHR", replacechr),
      custom("REPLACESTR", replacestr),
      rename("REVERSE", "REVERSE"),
      custom("RPAD", pad<kRpad>),
      custom("RTRIM", trim<kRtrim>),
      as_is("SOUNDEX", "SOUNDEX", "SOUNDEX has no DuckDB function \u2014 emitted as-is, verify in target"),
      custom("SUBSTR", substr),
      custom("UPPER", unary<sql::upper>),
      // Conversion functions.
      custom("TO_BIGINT", to_whole<kBigint>),
      custom("TO_CHAR", to_char),
      custom("TO_DATE", to_date),
      custom("TO_DECIMAL", to_decimal),
      custom("TO_FLOAT", to_float),
      custom("TO_INTEGER", to_whole<kInt>),
      custom("TO_NUMBER", to_number),
  };
  return kRows;
}

}  // namespace vz::dbt::detail
