// Jinja string literals for text that comes from an export (names, keys) and lands in dbt templates.
#pragma once

#include <string>
#include <string_view>

namespace vz::dbt {

/// `text` as a single-quoted Jinja string literal: a backslash or a single quote inside is escaped
/// with a backslash, so the text cannot end the literal early ("O'Brien" gives 'O\'Brien').
inline std::string jinja_literal(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '\'';
  for (const char c : text) {
    if (c == '\\' || c == '\'') out += '\\';
    out += c;
  }
  out += '\'';
  return out;
}

}  // namespace vz::dbt
