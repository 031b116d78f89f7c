#include "pyspark/python_forms.hpp"

#include <algorithm>
#include <array>
#include <cctype>

#include "dbt/sql_override_cleanup.hpp"
#include "support/text.hpp"

namespace vz::pyspark {

namespace {

constexpr std::array<std::string_view, 35> kKeywords{
    "False", "None",     "True",  "and",    "as",   "assert", "async",  "await",    "break",
    "class", "continue", "def",   "del",    "elif", "else",   "except", "finally",  "for",
    "from",  "global",   "if",    "import", "in",   "is",     "lambda", "nonlocal", "not",
    "or",    "pass",     "raise", "return", "try",  "while",  "with",   "yield"};

bool digits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

}  // namespace

std::string join(const std::vector<std::string>& items, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += separator;
    out += items[i];
  }
  return out;
}

bool plain_python_name(std::string_view name) {
  if (name.empty() || name.front() == '_' || !support::py::isidentifier(name)) return false;
  for (const auto keyword : kKeywords)
    if (keyword == name) return false;
  return true;
}

std::string column_access(std::string_view accessor, std::string_view name) {
  if (plain_python_name(name)) return std::string(accessor) + "." + std::string(name);
  return std::string(accessor) + "[" + support::py::repr(name) + "]";
}

std::optional<std::string> python_string_literal(std::string_view literal) {
  if (literal.size() < 2 || literal.front() != '\'' || literal.back() != '\'') return std::nullopt;
  const std::string_view inner = literal.substr(1, literal.size() - 2);
  std::string value;
  for (std::size_t i = 0; i < inner.size(); ++i) {
    const char c = inner[i];
    if ((c == '\'' || c == '\\') && i + 1 < inner.size() && inner[i + 1] == '\'') {
      value += '\'';
      ++i;
    } else if (c == '\'') {
      return std::nullopt;
    } else {
      value += c;
    }
  }
  return support::py::repr(value);
}

std::optional<std::string> python_number_literal(std::string_view text) {
  std::string_view mantissa = text;
  std::string exponent;
  if (const auto e = text.find_first_of("eE"); e != std::string_view::npos) {
    mantissa = text.substr(0, e);
    std::string_view rest = text.substr(e + 1);
    std::string sign;
    if (!rest.empty() && (rest.front() == '+' || rest.front() == '-')) {
      sign = rest.front();
      rest.remove_prefix(1);
    }
    if (!digits(rest)) return std::nullopt;
    exponent = "e" + sign + std::string(rest);
  }
  const auto dot = mantissa.find('.');
  std::string_view whole = mantissa.substr(0, dot);
  std::string_view fraction = dot == std::string_view::npos ? std::string_view() : mantissa.substr(dot + 1);
  if (!whole.empty() && !digits(whole)) return std::nullopt;
  if (!fraction.empty() && !digits(fraction)) return std::nullopt;
  if (whole.empty() && fraction.empty()) return std::nullopt;
  const auto first = whole.find_first_not_of('0');
  std::string out = first == std::string_view::npos ? "0" : std::string(whole.substr(first));
  if (dot != std::string_view::npos) out += "." + std::string(fraction);
  return out + exponent;
}

std::string runtime_type(std::string_view datatype, std::string_view precision, std::string_view scale) {
  std::string word = support::py::lower(support::py::strip(datatype));
  const bool decimal_kind =
      word == "decimal" || word == "number" || word == "numeric" || word == "number(p,s)";
  if (decimal_kind && digits(precision)) {
    if (word == "number(p,s)") word = "number";
    return word + "(" + std::string(precision) + "," + (digits(scale) ? std::string(scale) : "0") + ")";
  }
  return word.empty() ? "string" : word;
}

std::string bind_sql_parameters(std::string_view sql, std::vector<std::string>& names) {
  const std::string_view prefix = dbt::VAR_SENTINEL_PREFIX;
  std::string out;
  bool quoted = false;
  for (std::size_t i = 0; i < sql.size();) {
    if (sql.compare(i, prefix.size(), prefix) == 0) {
      std::size_t end = i + prefix.size();
      while (end < sql.size() && (std::isalnum(static_cast<unsigned char>(sql[end])) || sql[end] == '_'))
        ++end;
      std::string_view name = sql.substr(i + prefix.size(), end - i - prefix.size());
      if (name.size() > 2 && name.substr(name.size() - 2) == "__") {
        name.remove_suffix(2);
        if (std::find(names.begin(), names.end(), name) == names.end()) names.emplace_back(name);
        out += quoted ? "' || :" + std::string(name) + " || '" : ":" + std::string(name);
        i = end;
        continue;
      }
    }
    if (sql[i] == '\'') quoted = !quoted;
    out += sql[i++];
  }
  return out;
}

}  // namespace vz::pyspark
