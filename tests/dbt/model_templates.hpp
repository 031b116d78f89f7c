// Resolves the dbt templates of a generated model so that its SQL runs on DuckDB: source() becomes the
// table name, var() the number 0 (or `var_literal`; dbt writes a value in as text, inside quotes or not),
// config() and {# comments #} nothing, and the tags around a snapshot's select nothing.
#pragma once

#include <string>
#include <string_view>

#include "support/regex.hpp"

namespace vz::dbt::test {

inline std::string resolve_templates(std::string_view model_sql, const std::string& var_literal = {}) {
  static const support::Regex kSource(R"(\{\{\s*source\('[^']*',\s*'([^']*)'\)\s*\}\})");
  static const support::Regex kVar(R"(\{\{\s*var\('([^']*)'\)\s*\}\})");
  static const support::Regex kConfig(R"(\{\{\s*config\(.*?\)\s*\}\})", support::Regex::kDotAll);
  static const support::Regex kComment(R"(\{#.*?#\})", support::Regex::kDotAll);
  static const support::Regex kSnapshotTag(R"(\{%\s*(snapshot\s+\w+|endsnapshot)\s*%\})");
  std::string text =
      kSource.sub(model_sql, [](const support::Match& m) { return "\"" + std::string(m[1]) + "\""; });
  text = kVar.sub(
      text, [&](const support::Match&) { return var_literal.empty() ? std::string("0") : var_literal; });
  const auto nothing = [](const support::Match&) { return std::string(); };
  return kSnapshotTag.sub(kComment.sub(kConfig.sub(text, nothing), nothing), nothing);
}

}  // namespace vz::dbt::test
