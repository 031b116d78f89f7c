// Moving model text between SQL dialects while keeping its Jinja blocks as they are.
#pragma once

#include <string>
#include <string_view>

namespace vz::dbt {

/// Transpiles model text from the default dialect into `dialect` (pretty), protecting every Jinja
/// block ("{{ }}", "{% %}", "{# #}"). "generic" or an empty name returns the text unchanged; when
/// the transpiler fails, the text comes back untranspiled. Only the first statement is kept.
std::string apply_dialect(std::string_view sql, std::string_view dialect);

}  // namespace vz::dbt
