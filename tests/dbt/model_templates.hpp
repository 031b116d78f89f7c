// Resolves the dbt templates of a generated model so that its SQL runs on DuckDB: source() becomes the
// table name, var() the number 0 (or `var_literal`; dbt writes a value in as text, inside quotes or not)
// and config() nothing; a mapplet's macro call becomes the macro's body with its arguments put in.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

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

/// The body of a macro file text ("{% macro name(a, b) %}" ... "{% endmacro %}") with each parameter
/// reference replaced by the argument at the parameter's position, as dbt renders a call.
inline std::string expand_macro(std::string_view macro_file, const std::vector<std::string>& arguments) {
  static const support::Regex kMacro(R"(\{% macro \w+\(([^)]*)\) %\}\n(.*)\n\{% endmacro %\}\n?)",
                                     support::Regex::kDotAll);
  static const support::Regex kParam(R"(\w+)");
  static const support::Regex kRef(R"(\{\{\s*(\w+)\s*\}\})");
  const auto match = kMacro.match(macro_file);
  if (!match) return std::string(macro_file);
  std::map<std::string, std::string> values;
  const auto params = kParam.findall((*match)[1]);
  for (std::size_t i = 0; i < params.size() && i < arguments.size(); ++i) values[params[i]] = arguments[i];
  return kRef.sub((*match)[2], [&](const support::Match& m) {
    const auto it = values.find(std::string(m[1]));
    return it == values.end() ? std::string(m[0]) : it->second;
  });
}

/// Model text with every call ("{{ name('a', 'b') }}") of a macro of the model's "macro_outputs" meta
/// replaced by that macro's expanded body.
inline std::string expand_macros(std::string_view model_sql, const nlohmann::ordered_json& meta) {
  static const support::Regex kCall(R"(\{\{\s*(\w+)\(([^)]*)\)\s*\}\})");
  static const support::Regex kArgument(R"('([^']*)')");
  std::map<std::string, std::string> files;
  if (const auto it = meta.find("macro_outputs"); it != meta.end())
    for (const auto& entry : *it)
      files[entry["macro_name"].get<std::string>()] = entry["macro_sql"].get<std::string>();
  return kCall.sub(model_sql, [&](const support::Match& m) {
    const auto file = files.find(std::string(m[1]));
    return file == files.end() ? std::string(m[0]) : expand_macro(file->second, kArgument.findall(m[2]));
  });
}

}  // namespace vz::dbt::test
