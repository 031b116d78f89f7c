// Turns a dbt model file into plain SQL for a test engine: config blocks dropped, source() and
// ref() replaced by table names, var() by a literal.
#pragma once

#include <string>
#include <string_view>

namespace vz::dbt::testing {

/// `model_text` with "{{ config(...) }}" removed, "{{ source('s', 't') }}" as t, "{{ ref('m') }}"
/// as m and "{{ var('x') }}" as `var_literal`.
std::string resolve_dbt_templates(std::string_view model_text, std::string_view var_literal = "2000-01-01");

}  // namespace vz::dbt::testing
