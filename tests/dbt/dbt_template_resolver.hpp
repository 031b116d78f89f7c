// Turns a dbt model file into plain SQL for a test engine: config blocks dropped, source() and
// ref() replaced by table names, var() by a literal.
#pragma once

#include <string>
#include <string_view>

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
/// ("{% snapshot %}" ... "{% endsnapshot %}") keeps only its query.
std::string resolve_dbt_templates(std::string_view model_text, std::string_view var_literal = "2000-01-01",
                                  const TemplateTargets& targets = {});

}  // namespace vz::dbt::testing
