// Turns a dbt model file into plain SQL for a test engine: config blocks dropped, source() and
// ref() replaced by table names, var() by a literal, and calls of the project's macros by their bodies.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "dbt/dbt_model.hpp"

namespace vz::dbt::testing {

/// Where the resolved names point: a schema (with its ".") written before each quoted name, empty
/// for none.
struct TemplateTargets {
  std::string source_schema{};  ///< before the table of "{{ source(...) }}"
  std::string model_schema{};   ///< before the model of "{{ ref(...) }}"
  std::string model_prefix{};   ///< before the model's name, inside its quotes
};

/// `name` as a double-quoted SQL identifier.
std::string quoted_identifier(std::string_view name);

/// `model_text` with "{{ config(...) }}" removed, "{{ source('s', 't') }}" as "t" (quoted),
/// "{{ ref('m') }}" as "m" (quoted) and "{{ var('x') }}" as `var_literal`; a snapshot block
/// ("{% snapshot %}" ... "{% endsnapshot %}") keeps only its query, and "{# comments #}" go.
std::string resolve_dbt_templates(std::string_view model_text, std::string_view var_literal = "2000-01-01",
                                  const TemplateTargets& targets = {});

/// Macro name to its macro file text ("{% macro name(a, b) %}" ... "{% endmacro %}").
using MacroFiles = std::map<std::string, std::string>;

/// The macro files of a model's "macro_outputs" meta.
MacroFiles macro_files(const dbt::ModelMeta& meta);

/// The body of a macro file with each parameter reference replaced by the argument at the parameter's
/// position, as dbt renders a call; the text unchanged when it is no macro file.
std::string expand_macro(std::string_view macro_file, const std::vector<std::string>& arguments);

/// `model_text` with every call of one of `macros` ("{{ name('a', 'b') }}") replaced by the macro's
/// expanded body.
std::string expand_macro_calls(std::string_view model_text, const MacroFiles& macros);

}  // namespace vz::dbt::testing
