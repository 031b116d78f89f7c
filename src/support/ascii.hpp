// ASCII-only character tests and case folding, for keywords, identifiers and other texts whose
// letters are ASCII by definition (non-ASCII bytes pass through unchanged).
#pragma once

#include <string>
#include <string_view>

namespace vz::support::ascii {

constexpr bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
constexpr bool is_lower(char c) { return c >= 'a' && c <= 'z'; }
constexpr bool is_letter(char c) { return is_upper(c) || is_lower(c); }
constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }
/// A letter or "_": what may start a plain (unquoted) identifier.
constexpr bool is_identifier_start(char c) { return is_letter(c) || c == '_'; }
/// A letter, digit or "_".
constexpr bool is_identifier_char(char c) { return is_identifier_start(c) || is_digit(c); }

constexpr char to_upper(char c) { return is_lower(c) ? static_cast<char>(c - 'a' + 'A') : c; }
constexpr char to_lower(char c) { return is_upper(c) ? static_cast<char>(c - 'A' + 'a') : c; }

/// `s` with its ASCII letters upper-cased.
inline std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = to_upper(c);
  return out;
}

/// `s` with its ASCII letters lower-cased.
inline std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = to_lower(c);
  return out;
}

/// True when `a` and `b` are equal once their ASCII letters are folded to one case.
constexpr bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (to_upper(a[i]) != to_upper(b[i])) return false;
  return true;
}

}  // namespace vz::support::ascii
