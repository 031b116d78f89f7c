// Moving model text between SQL dialects while keeping its Jinja blocks as they are.
#include "dbt/dialect_transpiler.hpp"

#include <exception>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "sql/api.hpp"
#include "support/regex.hpp"
#include "support/text.hpp"

namespace vz::dbt {

namespace {

// An expression, statement or comment block; the first closing delimiter ends it.
const support::Regex& jinja_pattern() {
  static const support::Regex kPattern(R"((\{\{.*?\}\}|\{%.*?%\}|\{#.*?#\}))", support::Regex::kDotAll);
  return kPattern;
}

}  // namespace

std::string apply_dialect(std::string_view sql, std::string_view dialect) {
  if (dialect.empty() || dialect == "generic") return std::string(sql);

  // Protect the Jinja blocks behind numbered placeholders.
  std::vector<std::pair<std::string, std::string>> blocks;
  const std::string protected_text = jinja_pattern().sub(sql, [&](const support::Match& m) {
    blocks.emplace_back(fmt::format("__JINJA_{}__", blocks.size()), std::string(m[0]));
    return blocks.back().first;
  });

  std::string result = protected_text;
  try {
    auto statements = sql::transpile(protected_text, "", dialect, /*pretty=*/true);
    if (!statements.empty()) result = std::move(statements.front());
  } catch (const std::exception&) {
    result = protected_text;
  }

  for (const auto& [placeholder, block] : blocks) result = support::py::replace(result, placeholder, block);
  return result;
}

}  // namespace vz::dbt
