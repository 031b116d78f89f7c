#include "dbt_template_resolver.hpp"

#include "support/regex.hpp"
#include "support/text.hpp"

namespace vz::dbt::testing {

namespace {

// Removes every "{{ config( ... ) }}", skipping quoted text inside the call (hooks hold "}}").
std::string drop_config_blocks(std::string_view text) {
  static const support::Regex opening(R"(\{\{\s*config\()");
  std::string out;
  std::size_t pos = 0;
  while (auto match = opening.search(text, pos)) {
    out.append(text.substr(pos, static_cast<std::size_t>(match->start()) - pos));
    std::size_t i = static_cast<std::size_t>(match->end());
    int depth = 1;
    char quote = 0;
    for (; i < text.size() && depth > 0; ++i) {
      const char c = text[i];
      if (quote) {
        if (c == '\\')
          ++i;
        else if (c == quote)
          quote = 0;
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (c == '(') {
        ++depth;
      } else if (c == ')') {
        --depth;
      }
    }
    const auto close = text.find("}}", i);
    pos = close == std::string_view::npos ? text.size() : close + 2;
  }
  out.append(text.substr(pos));
  return out;
}

}  // namespace

std::string quoted_identifier(std::string_view name) {
  return "\"" + support::py::replace(name, "\"", "\"\"") + "\"";
}

std::string resolve_dbt_templates(std::string_view model_text, std::string_view var_literal,
                                  const TemplateTargets& targets) {
  static const support::Regex source(
      R"(\{\{\s*source\(\s*['"][^'"]*['"]\s*,\s*['"]([^'"]*)['"]\s*\)\s*\}\})");
  static const support::Regex ref(R"(\{\{\s*ref\(\s*['"]([^'"]*)['"]\s*\)\s*\}\})");
  static const support::Regex var(R"(\{\{\s*var\(\s*['"][^'"]*['"][^)]*\)\s*\}\})");
  static const support::Regex snapshot_tag(R"(\{%-?\s*(?:end)?snapshot\b[^%]*-?%\})");
  static const support::Regex comment(R"(\{#.*?#\})", support::Regex::kDotAll);
  const std::string literal(var_literal);
  auto text = drop_config_blocks(model_text);
  text = snapshot_tag.sub(text, "");
  text = comment.sub(text, "");
  text = source.sub(text,
                    [&](const support::Match& m) { return targets.source_schema + quoted_identifier(m[1]); });
  text = ref.sub(text, [&](const support::Match& m) {
    return targets.model_schema + quoted_identifier(targets.model_prefix + std::string(m[1]));
  });
  return var.sub(text, [&](const support::Match&) { return literal; });
}

MacroFiles macro_files(const dbt::ModelMeta& meta) {
  MacroFiles files;
  for (const auto& macro : meta.macro_outputs) files[macro.macro_name] = macro.macro_sql;
  return files;
}

std::string expand_macro(std::string_view macro_file, const std::vector<std::string>& arguments) {
  static const support::Regex macro(R"(\{% macro \w+\(([^)]*)\) %\}\n(.*)\n\{% endmacro %\}\n?)",
                                    support::Regex::kDotAll);
  static const support::Regex param(R"(\w+)");
  static const support::Regex reference(R"(\{\{\s*(\w+)\s*\}\})");
  const auto match = macro.match(macro_file);
  if (!match) return std::string(macro_file);
  std::map<std::string, std::string> values;
  const auto params = param.findall((*match)[1]);
  for (std::size_t i = 0; i < params.size() && i < arguments.size(); ++i) values[params[i]] = arguments[i];
  return reference.sub((*match)[2], [&](const support::Match& m) {
    const auto it = values.find(std::string(m[1]));
    return it == values.end() ? std::string(m[0]) : it->second;
  });
}

std::string expand_macro_calls(std::string_view model_text, const MacroFiles& macros) {
  if (macros.empty()) return std::string(model_text);
  static const support::Regex call(R"(\{\{\s*(\w+)\(([^)]*)\)\s*\}\})");
  static const support::Regex argument(R"('([^']*)')");
  return call.sub(model_text, [&](const support::Match& m) {
    const auto file = macros.find(std::string(m[1]));
    return file == macros.end() ? std::string(m[0]) : expand_macro(file->second, argument.findall(m[2]));
  });
}

}  // namespace vz::dbt::testing
