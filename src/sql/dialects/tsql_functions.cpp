// T-SQL's text and number functions that DuckDB spells differently or lacks: DATALENGTH, REPLICATE,
// SPACE, QUOTENAME, CHAR, STR, CHARINDEX, PATINDEX, FORMAT, CHOOSE, ISNUMERIC, ROUND with truncation,
// SQUARE, LOG and RAND; and LIKE patterns with character classes ([a-c], [^0-9]).
#include <string>

#include "sql/builders.hpp"
#include "sql/dialect_helpers.hpp"
#include "sql/dialects/oracle_forms.hpp"
#include "sql/dialects/tsql_forms.hpp"
#include "support/ascii.hpp"

namespace vz::sql::detail::tsql {

namespace {

bool is_digits(std::string_view text) {
  return !text.empty() && text.size() < 4 && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// A LIKE pattern as a regular expression of the whole text: % any text, _ one character, [..] a class,
// every other character as itself.
std::string like_regex(std::string_view pattern) {
  std::string out;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    if (c == '%') {
      out += "(?s:.)*";
    } else if (c == '_') {
      out += "(?s:.)";
    } else if (c == '[') {
      const std::size_t close = pattern.find(']', i + 2);
      if (close == std::string_view::npos) {
        out += "\\[";
        continue;
      }
      out += '[';
      for (std::size_t k = i + 1; k < close; ++k) {
        if (pattern[k] == '\\' || (pattern[k] == '[' && k + 1 < close && pattern[k + 1] == ':')) out += '\\';
        out += pattern[k];
      }
      out += ']';
      i = close;
    } else {
      if (std::string_view("\\.^$*+?(){}|]").find(c) != std::string_view::npos) out += '\\';
      out += c;
    }
  }
  return out;
}

// A .NET custom date format ('yyyy-MM-dd HH:mm') as a strftime format; empty when it holds a letter that
// is no date field.
std::string dotnet_date_format(std::string_view format) {
  static constexpr std::pair<std::string_view, std::string_view> kFields[] = {
      {"yyyy", "%Y"}, {"yy", "%y"},   {"MMMM", "%B"}, {"MMM", "%b"}, {"MM", "%m"},
      {"M", "%-m"},   {"dddd", "%A"}, {"ddd", "%a"},  {"dd", "%d"},  {"d", "%-d"},
      {"HH", "%H"},   {"H", "%-H"},   {"hh", "%I"},   {"h", "%-I"},  {"mm", "%M"},
      {"m", "%-M"},   {"ss", "%S"},   {"s", "%-S"},   {"fff", "%g"}, {"tt", "%p"},
  };
  std::string out;
  for (std::size_t i = 0; i < format.size();) {
    const char c = format[i];
    if (c == '\'' || c == '"') {
      const std::size_t close = format.find(c, i + 1);
      if (close == std::string_view::npos) return {};
      for (char l : format.substr(i + 1, close - i - 1))
        out += l == '%' ? std::string("%%") : std::string(1, l);
      i = close + 1;
      continue;
    }
    bool matched = false;
    for (const auto& [field, code] : kFields) {
      if (format.substr(i, field.size()) != field) continue;
      out += code;
      i += field.size();
      matched = true;
      break;
    }
    if (matched) continue;
    if (support::ascii::is_letter(c)) return {};
    out += c == '%' ? std::string("%%") : std::string(1, c);
    ++i;
  }
  return out;
}

}  // namespace

// DATALENGTH(text): its length in bytes (as UTF-8 holds it; SQL Server's NVARCHAR takes two a character).
NodeP read_datalength(FunctionCall& call) {
  if (call.args.size() != 1) return nullptr;
  if (sort_of(call.args[0], nullptr) == Sort::Number || sort_of(call.args[0], nullptr) == Sort::Date) {
    call.report(
        "DATALENGTH of a number or date (its storage size) has no DuckDB equivalent; kept as written");
    return nullptr;
  }
  return func("STRLEN", call.args);
}

// REPLICATE(text, n): the text n times.
NodeP read_replicate(FunctionCall& call) {
  if (call.args.size() != 2) return nullptr;
  return func("REPEAT", call.args);
}

// SPACE(n): n blanks.
NodeP read_space(FunctionCall& call) {
  if (call.args.size() != 1) return nullptr;
  return func("REPEAT", {string(" "), call.args[0]});
}

// QUOTENAME(name[, quote]): the name between brackets (or the quote given), closing marks doubled.
NodeP read_quotename(FunctionCall& call) {
  if (call.args.empty() || call.args.size() > 2) return nullptr;
  const String* quote = call.args.size() == 2 ? literal_text(call.args[1]) : nullptr;
  if (call.args.size() == 2 && !quote) return nullptr;
  const std::string open = quote ? quote->value : "[";
  const std::string close = open == "["   ? "]"
                            : open == "(" ? ")"
                            : open == "<" ? ">"
                            : open == "{" ? "}"
                                          : open;
  if (open.size() != 1 || std::string_view("[\"'(<{`").find(open) == std::string_view::npos) return nullptr;
  return func("CONCAT", {string(open), func("REPLACE", {call.args[0], string(close), string(close + close)}),
                         string(close)});
}

// CHAR(n), NCHAR(n): the character of that code.
NodeP read_char(FunctionCall& call) {
  if (call.args.size() != 1) return nullptr;
  return func("CHR", call.args);
}

// STR(number[, length[, decimals]]): the number rounded to the decimals (0), right-aligned in the length
// (10).
NodeP read_str(FunctionCall& call) {
  if (call.args.empty() || call.args.size() > 3) return nullptr;
  const Number* width = call.args.size() > 1 ? literal_number(call.args[1]) : nullptr;
  const Number* decimals = call.args.size() > 2 ? literal_number(call.args[2]) : nullptr;
  if ((call.args.size() > 1 && (!width || !is_digits(width->text))) ||
      (call.args.size() > 2 && (!decimals || !is_digits(decimals->text)))) {
    return nullptr;
  }
  const std::string places = decimals ? decimals->text : "0";
  return func("LPAD", {func("PRINTF", {string("%." + places + "f"), cast(call.args[0], "DOUBLE")}),
                       width ? call.args[1] : integer(10), string(" ")});
}

// CHARINDEX(part, text[, start]): Oracle's INSTR(text, part[, start]).
NodeP read_charindex(FunctionCall& call) {
  if (call.args.size() < 2 || call.args.size() > 3) return nullptr;
  FunctionCall instr = call;
  std::swap(instr.args[0], instr.args[1]);
  if (instr.args.size() == 2) return func("INSTR", instr.args);
  if (NodeP read = oracle::read_instr(instr)) return read;
  return nullptr;
}

// PATINDEX('%pattern%', text): where the first match of the pattern starts, 0 when there is none.
NodeP read_patindex(FunctionCall& call) {
  if (call.args.size() != 2) return nullptr;
  const String* pattern = literal_text(call.args[0]);
  if (!pattern || pattern->value.size() < 2 || !pattern->value.starts_with('%') ||
      !pattern->value.ends_with('%')) {
    call.report("PATINDEX of a pattern that is not a literal between % signs is kept as written");
    return nullptr;
  }
  const std::string core = like_regex(pattern->value.substr(1, pattern->value.size() - 2));
  const NodeP& text = call.args[1];
  NodeP before = func("REGEXP_EXTRACT", {text, string("^((?s:.)*?)(?:" + core + ")"), integer(1)});
  return case_when({{regexp_like(text, string(core)), add(length(std::move(before)), integer(1))},
                    {is_not_null(text), integer(0)}});
}

// FORMAT(value, format[, culture]): a date in a .NET custom format, a number in N (grouped), F (fixed)
// or D (integer) formats, under the en-US culture.
NodeP read_format(FunctionCall& call) {
  if (call.args.size() < 2 || call.args.size() > 3) return nullptr;
  const String* format = literal_text(call.args[1]);
  const String* culture = call.args.size() == 3 ? literal_text(call.args[2]) : nullptr;
  if (!format || (call.args.size() == 3 && (!culture || !support::ascii::iequals(culture->value, "en-US")))) {
    call.report(
        "FORMAT with a format that is not a literal or a culture other than en-US is kept as written");
    return nullptr;
  }
  const NodeP& value = call.args[0];
  const std::string& f = format->value;
  const char kind = f.empty() ? '\0' : support::ascii::to_upper(f[0]);
  const std::string digits = f.size() > 1 ? f.substr(1) : "";
  if ((kind == 'N' || kind == 'F' || kind == 'D') && (digits.empty() || is_digits(digits))) {
    if (kind == 'N')
      return func("FORMAT", {string("{:,." + (digits.empty() ? "2" : digits) + "f}"), cast(value, "DOUBLE")});
    if (kind == 'F')
      return func("PRINTF", {string("%." + (digits.empty() ? "2" : digits) + "f"), cast(value, "DOUBLE")});
    return func("PRINTF", {string("%0" + (digits.empty() ? "1" : digits) + "d"), cast(value, "BIGINT")});
  }
  const std::string strftime = f.size() > 1 ? dotnet_date_format(f) : std::string();
  if (strftime.empty()) {
    call.report("FORMAT '" + f + "' has no DuckDB equivalent; kept as written");
    return nullptr;
  }
  return func("STRFTIME", {is_text(value) ? cast(value, "TIMESTAMP") : value, string(strftime)});
}

// CHOOSE(i, a, b, ...): the i-th value, NULL outside the list.
NodeP read_choose(FunctionCall& call) {
  if (call.args.size() < 2) return nullptr;
  auto c = std::make_shared<Case>();
  c->operand = call.args[0];
  for (std::size_t k = 1; k < call.args.size(); ++k) {
    c->branches.push_back(integer(static_cast<std::int64_t>(k)));
    c->branches.push_back(call.args[k]);
  }
  return c;
}

// ISNUMERIC(text): 1 when the text reads as a number, 0 otherwise (as a cast reads it: SQL Server also
// takes currency signs and separators).
NodeP read_isnumeric(FunctionCall& call) {
  if (call.args.size() != 1) return nullptr;
  return reads_as(call.args[0], "DOUBLE");
}

NodeP reads_as(const NodeP& value, std::string_view type) {
  auto read = std::make_shared<Cast>();
  read->operand = value;
  read->type = DataType{std::string(type), {}};
  read->try_cast = true;
  return case_when({{is_not_null(std::move(read)), integer(1)}}, integer(0));
}

// ROUND(x, digits, function): a non-zero function truncates instead of rounding.
NodeP read_round(FunctionCall& call) {
  if (call.args.size() != 3)
    return call.args.empty() || call.args.size() > 3 ? nullptr : sql::call(Kind::Round, call.args);
  const Number* how = literal_number(call.args[2]);
  if (!how) return nullptr;
  if (how->text == "0") return sql::call(Kind::Round, {call.args[0], call.args[1]});
  return func("TRUNC", {call.args[0], call.args[1]});
}

// SQUARE(x): x times x.
NodeP read_square(FunctionCall& call) {
  if (call.args.size() != 1) return nullptr;
  return power(call.args[0], integer(2));
}

// LOG(x[, base]): the natural logarithm, or the logarithm to the base.
NodeP read_log(FunctionCall& call) {
  if (call.args.size() == 1) return ln(call.args[0]);
  if (call.args.size() == 2) return log(call.args[1], call.args[0]);
  return nullptr;
}

// RAND([seed]): a random number in [0, 1); a seed cannot be carried over.
NodeP read_rand(FunctionCall& call) {
  if (call.args.size() > 1) return nullptr;
  if (!call.args.empty()) call.report("RAND's seed is dropped; DuckDB's random numbers do not repeat it");
  return func("RANDOM");
}

NodeP like_classes(const NodeP& node) {
  const auto* l = node->try_as<Like>();
  const String* pattern = l ? literal_text(l->pattern) : nullptr;
  if (!pattern || l->escape || l->op != LikeOp::Like || pattern->value.find('[') == std::string::npos)
    return node;
  NodeP match = regexp_full_match(l->subject, string(like_regex(pattern->value)));
  return l->negated ? not_(std::move(match)) : match;
}

}  // namespace vz::sql::detail::tsql
