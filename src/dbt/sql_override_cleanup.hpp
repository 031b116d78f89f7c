// Clean-up of hand-written SQL overrides, and the placeholder in which a mapping parameter travels through
// SQL.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vz::dbt {

/// Start of the placeholder identifier that stands for a mapping parameter in SQL ("__PCVAR_" + name + "__").
inline constexpr std::string_view VAR_SENTINEL_PREFIX = "__PCVAR_";
/// End of the mapping-parameter placeholder.
inline constexpr std::string_view VAR_SENTINEL_SUFFIX = "__";

/// A cleaned SQL override.
struct OverrideResult {
  std::string sql;
  std::vector<std::string> variables;  // "$$" names met, without "$$", one entry per occurrence
  std::vector<std::string> warnings;   // notes of the clean-up steps, in step order
};

/// Cleans an override for parsing: decodes character references, strips Oracle hints, writes
/// "$$" parameters as sentinels and rewrites Oracle-only forms; notes the variables used.
OverrideResult process_sql_override_for_ast(std::string_view raw_sql);

/// As process_sql_override_for_ast, but writes parameters as dbt var() references at once and
/// adds no variables warning.
OverrideResult process_sql_override(std::string_view raw_sql);

/// Decodes HTML/XML character references (one pass, HTML5 rules).
std::string decode_xml_entities(std::string_view sql);

/// Removes Oracle optimizer hints ("/*+ ... */"); the warning names them, none when there were none.
std::pair<std::string, std::optional<std::string>> strip_oracle_hints(std::string_view sql);

/// Replaces every "$$name" by "{{ var('name') }}"; also returns the names in order of occurrence.
std::pair<std::string, std::vector<std::string>> translate_informatica_variables(std::string_view sql);

/// Rewrites NVL, SYSDATE, "^=" and TO_NUMBER into standard SQL and notes TO_DATE / ADD_MONTHS.
std::pair<std::string, std::vector<std::string>> convert_oracle_to_standard(std::string_view sql);

/// Turns every parameter sentinel of rendered SQL into its "{{ var('name') }}" reference; with
/// `marked`, each reference is marked as template code (see template_text.hpp).
std::string replace_var_sentinels(std::string_view sql, bool marked = false);

namespace detail {

/// Replaces every "$$name" by its sentinel; also returns the names in order of occurrence.
std::pair<std::string, std::vector<std::string>> sentinel_informatica_variables(std::string_view sql);

/// Rewrites each TO_NUMBER call into a CAST of its first argument to DECIMAL; one warning per call.
std::pair<std::string, std::vector<std::string>> replace_to_number(std::string_view sql);

}  // namespace detail

}  // namespace vz::dbt
