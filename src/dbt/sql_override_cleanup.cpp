// Clean-up of hand-written SQL overrides: character references, Oracle hints, "$$" parameters and
// Oracle-only forms. Every rewrite is textual and also applies inside literals and comments.
#include "dbt/sql_override_cleanup.hpp"

#include <fmt/format.h>

#include "dbt/template_text.hpp"
#include "support/html_entities.hpp"
#include "support/regex.hpp"
#include "support/text.hpp"

namespace vz::dbt {

namespace {

using support::Match;
using support::Regex;

// Doubled braces are fmt's escape for one literal brace, so RATE gives {{ var('RATE') }}.
std::string var_reference(std::string_view name) { return fmt::format("{{{{ var('{}') }}}}", name); }

// Gives a plain identifier that a SQL parser can read as a name: RATE becomes __PCVAR_RATE__.
// replace_var_sentinels turns it back into a var() reference after rendering.
std::string sentinel(std::string_view name) {
  return fmt::format("{}{}{}", VAR_SENTINEL_PREFIX, name, VAR_SENTINEL_SUFFIX);
}

// Replaces every "$$name" with what `write` makes of the name, collecting the names.
template <typename Write>
std::pair<std::string, std::vector<std::string>> replace_variables(std::string_view sql, Write write) {
  // The name ends at the first character that is not a letter, digit or underscore, so "$$RATE*2"
  // gives RATE. A single "$", or "$$" followed by a digit, is left alone.
  static const Regex kParameter(R"(\$\$([A-Za-z_][A-Za-z0-9_]*))");
  std::vector<std::string> names;
  std::string text = kParameter.sub(sql, [&](const Match& m) {
    names.emplace_back(m[1]);
    return write(m[1]);
  });
  return {std::move(text), std::move(names)};
}

// One cleaning pipeline; `write_variable` decides how a "$$" parameter is written.
template <typename Variables>
OverrideResult process(std::string_view raw_sql, Variables variables, bool note_variables) {
  OverrideResult result;
  // Decoding comes first because the later steps look for literal characters: a quote written as
  // &apos; must be a real quote before replace_to_number scans for literals.
  std::string sql = decode_xml_entities(raw_sql);
  auto [without_hints, hint_warning] = strip_oracle_hints(sql);
  if (hint_warning) result.warnings.push_back(std::move(*hint_warning));
  // Parameters are written before the Oracle forms are converted. As a sentinel, $$SYSDATE is
  // __PCVAR_SYSDATE__, where the underscores leave no word boundary, so the SYSDATE rewrite does
  // not touch the name.
  auto [with_variables, names] = variables(without_hints);
  auto [converted, notes] = convert_oracle_to_standard(with_variables);
  result.warnings.insert(result.warnings.end(), notes.begin(), notes.end());
  if (note_variables && !names.empty()) {
    result.warnings.push_back(
        fmt::format("SQL override uses variables: {}. Ensure these are defined in dbt_project.yml vars.",
                    support::py::repr_list(names)));
  }
  result.sql = std::move(converted);
  result.variables = std::move(names);
  return result;
}

}  // namespace

OverrideResult process_sql_override_for_ast(std::string_view raw_sql) {
  return process(raw_sql, detail::sentinel_informatica_variables, true);
}

OverrideResult process_sql_override(std::string_view raw_sql) {
  return process(raw_sql, translate_informatica_variables, false);
}

std::string decode_xml_entities(std::string_view sql) { return support::html_unescape(sql); }

std::pair<std::string, std::optional<std::string>> strip_oracle_hints(std::string_view sql) {
  static const Regex kHint(R"(/\*\+[^*]*?\*/)");
  static const Regex kBlankRun("  +");
  std::vector<std::string> hints;
  for (const auto& m : kHint.finditer(sql)) hints.emplace_back(m[0]);
  // Text without hints is returned exactly as it came; trimming and the collapsing of spaces
  // happen only after a removal.
  if (hints.empty()) return {std::string(sql), std::nullopt};
  const std::string stripped = support::py::strip(kHint.sub(sql, ""));
  return {kBlankRun.sub(stripped, " "), "Stripped Oracle hints: " + support::py::repr_list(hints)};
}

std::pair<std::string, std::vector<std::string>> translate_informatica_variables(std::string_view sql) {
  return replace_variables(sql, var_reference);
}

namespace detail {

std::pair<std::string, std::vector<std::string>> sentinel_informatica_variables(std::string_view sql) {
  return replace_variables(sql, sentinel);
}

// Finds the end of each call by counting parentheses, since a regex cannot match nested ones. In
// TO_NUMBER(SUBSTR(x, 1, 2), '99') the commas inside SUBSTR are at depth 2 and are passed over;
// the one at depth 1 ends the first argument, giving CAST(SUBSTR(x, 1, 2) AS DECIMAL).
std::pair<std::string, std::vector<std::string>> replace_to_number(std::string_view sql) {
  static const Regex kToNumber(R"(\bTO_NUMBER\s*\()", Regex::kIgnoreCase);
  std::vector<std::string> warnings;
  std::string out;
  std::size_t pos = 0;
  for (const auto& m : kToNumber.finditer(sql)) {
    const auto match_start = static_cast<std::size_t>(m.start());
    if (match_start < pos) continue;  // inside the argument of a call already rewritten
    out.append(sql.substr(pos, match_start - pos));

    // Scan the argument list: count parentheses, skip quoted literals, note the first top-level comma.
    const auto start = static_cast<std::size_t>(m.end());
    // The match already took the opening parenthesis, so the count starts at 1.
    int depth = 1;
    std::optional<std::size_t> first_comma;
    std::size_t i = start;
    while (i < sql.size() && depth > 0) {
      const char c = sql[i];
      if (c == '(') {
        ++depth;
      } else if (c == ')') {
        // Leaves i on the closing parenthesis, so the argument ends before it and copying resumes
        // after it.
        if (--depth == 0) break;
      } else if (c == '\'') {
        // Parentheses and commas inside a literal do not count. A doubled quote reads as the end
        // of one literal and the start of the next, so it needs no case of its own.
        ++i;
        while (i < sql.size() && sql[i] != '\'') ++i;
      } else if (c == ',' && depth == 1 && !first_comma) {
        first_comma = i;
      }
      ++i;
    }
    // A literal that never closes leaves i one past the end, so it is pulled back to the text's
    // length.
    i = std::min(i, sql.size());

    std::string first_arg;
    if (first_comma) {
      first_arg = support::py::strip(sql.substr(start, *first_comma - start));
      warnings.emplace_back(
          "Converted TO_NUMBER(\u2026, format) \u2192 CAST(\u2026 AS DECIMAL) \u2014 format dropped");
    } else {
      first_arg = support::py::strip(sql.substr(start, i - start));
      warnings.emplace_back("Converted TO_NUMBER() \u2192 CAST(\u2026 AS DECIMAL)");
    }
    out += fmt::format("CAST({} AS DECIMAL)", first_arg);
    pos = i + 1;
  }
  // After a call that never closes, pos is past the end, where substr would throw.
  if (pos < sql.size()) out.append(sql.substr(pos));
  return {std::move(out), std::move(warnings)};
}

}  // namespace detail

// The forms are handled one after another on the same text. Apart from TO_NUMBER, each adds one
// warning however often it occurs. TO_DATE and ADD_MONTHS are only reported, and their text stays.
std::pair<std::string, std::vector<std::string>> convert_oracle_to_standard(std::string_view sql) {
  static const Regex kNvl(R"(\bNVL\s*\()", Regex::kIgnoreCase);
  static const Regex kSysdate(R"(\bSYSDATE\b)", Regex::kIgnoreCase);
  static const Regex kToNumber(R"(\bTO_NUMBER\s*\()", Regex::kIgnoreCase);
  static const Regex kToDate(R"(\bTO_DATE\s*\()", Regex::kIgnoreCase);
  static const Regex kAddMonths(R"(\bADD_MONTHS\s*\()", Regex::kIgnoreCase);

  std::string text(sql);
  std::vector<std::string> warnings;
  if (kNvl.search(text)) {
    // The pattern includes the parenthesis and any space before it, so "nvl (a, 0)" becomes
    // "COALESCE(a, 0)". The word boundary leaves a name such as MY_NVL( alone.
    text = kNvl.sub(text, "COALESCE(");
    warnings.emplace_back("Converted NVL() -> COALESCE()");
  }
  if (kSysdate.search(text)) {
    text = kSysdate.sub(text, "CURRENT_TIMESTAMP");
    warnings.emplace_back("Converted SYSDATE -> CURRENT_TIMESTAMP");
  }
  if (text.find("^=") != std::string::npos) {
    std::string replaced;
    std::size_t from = 0;
    for (std::size_t at = text.find("^="); at != std::string::npos; at = text.find("^=", from)) {
      replaced.append(text, from, at - from);
      replaced += "<>";
      from = at + 2;
    }
    // Copies what follows the last operator; the loop copies only the text in front of each one.
    replaced.append(text, from);
    text = std::move(replaced);
    warnings.emplace_back("Converted ^= -> <> (Oracle not-equal operator)");
  }
  if (kToNumber.search(text)) {
    auto [rewritten, notes] = detail::replace_to_number(text);
    text = std::move(rewritten);
    warnings.insert(warnings.end(), notes.begin(), notes.end());
  }
  if (kToDate.search(text)) {
    warnings.emplace_back("TO_DATE() present \u2014 will be transpiled to target dialect");
  }
  if (kAddMonths.search(text)) {
    warnings.emplace_back("ADD_MONTHS() present \u2014 will be transpiled to target dialect");
  }
  return {std::move(text), std::move(warnings)};
}

std::string replace_var_sentinels(std::string_view sql, bool marked) {
  // The name group is greedy but must leave the two closing underscores, so __PCVAR_MY_RATE__
  // gives MY_RATE with its inner underscore kept.
  static const Regex kSentinel(Regex::escape(VAR_SENTINEL_PREFIX) + R"((\w+))" +
                               Regex::escape(VAR_SENTINEL_SUFFIX));
  return kSentinel.sub(
      sql, [&](const Match& m) { return marked ? template_code(var_reference(m[1])) : var_reference(m[1]); });
}

}  // namespace vz::dbt
