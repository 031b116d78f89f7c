// Moving model text between SQL dialects while keeping its Jinja blocks as they are.
#include "dbt/dialect_transpiler.hpp"

#include <exception>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "sql/api.hpp"
#include "support/regex.hpp"

namespace vz::dbt {

namespace {

// An expression, statement or comment block; the first closing delimiter ends it.
const support::Regex& jinja_pattern() {
  static const support::Regex kPattern(R"((\{\{.*?\}\}|\{%.*?%\}|\{#.*?#\}))", support::Regex::kDotAll);
  return kPattern;
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  std::string out;
  std::size_t copied = 0;
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, copied)) {
    out.append(text, copied, at - copied);
    out += to;
    copied = at + from.size();
  }
  if (copied == 0) return;
  out.append(text, copied);
  text = std::move(out);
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

  for (const auto& [placeholder, block] : blocks) replace_all(result, placeholder, block);
  return result;
}

}  // namespace vz::dbt
