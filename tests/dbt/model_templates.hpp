// Resolves the dbt templates of a generated model so that its SQL runs on DuckDB: source() becomes the
// table name, var() the number 0 (or `var_literal`; dbt writes a value in as text, inside quotes or not)
// and config() nothing.
#pragma once

#include <string>
#include <string_view>

#include "support/regex.hpp"

namespace vz::dbt::test {

inline std::string resolve_templates(std::string_view model_sql, const std::string& var_literal = {}) {
  static const support::Regex kSource(R"(\{\{\s*source\('[^']*',\s*'([^']*)'\)\s*\}\})");
  static const support::Regex kVar(R"(\{\{\s*var\('([^']*)'\)\s*\}\})");
  static const support::Regex kConfig(R"(\{\{\s*config\(.*?\)\s*\}\})", support::Regex::kDotAll);
  std::string text =
      kSource.sub(model_sql, [](const support::Match& m) { return "\"" + std::string(m[1]) + "\""; });
  text = kVar.sub(
      text, [&](const support::Match&) { return var_literal.empty() ? std::string("0") : var_literal; });
  return kConfig.sub(text, [](const support::Match&) { return std::string(); });
}

}  // namespace vz::dbt::test
