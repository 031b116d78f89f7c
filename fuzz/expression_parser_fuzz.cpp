// Fuzzes the expression parser: no crash, hang or sanitizer report for any text; the parser agrees
// with the grammar's recogniser on every text within the nesting limits, and the comment walk with a
// plain one-character-at-a-time version.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "inf/parser/expression_parser.hpp"
#include "support/text.hpp"

namespace {

// The comment walk one character at a time, as plainly as it can be written, to check the fast one.
std::string plain_strip_comments(std::string_view text) {
  std::string out;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    const char next = i + 1 < text.size() ? text[i + 1] : '\0';
    if (in_string) {
      if (c == '\'' && next == '\'') {
        out += "''";
        i += 2;
        continue;
      }
      in_string = c != '\'';
      out += c;
      ++i;
    } else if (c == '\'') {
      in_string = true;
      out += c;
      ++i;
    } else if (c == '/' && next == '*') {
      const std::size_t close = text.find("*/", i + 2);
      if (close == std::string_view::npos) break;
      i = close + 2;
    } else if (c == '-' && next == '-') {
      const std::size_t line_end = text.find('\n', i);
      if (line_end == std::string_view::npos) break;
      i = line_end + 1;
    } else {
      out += c;
      ++i;
    }
  }
  return out;
}

bool beyond_limits(const std::string& error) {
  return error.starts_with("More than ") || error.starts_with("Expression nests deeper");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vz::inf::parser;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const ExprTree tree = parse_expression(text);
  if (tree) (void)text_form(*tree);

  if (strip_comments(text) != plain_strip_comments(text)) std::abort();
  const std::string cleaned = strip_comments(vz::support::py::strip(text));
  if (vz::support::py::strip(cleaned).empty()) return 0;
  const detail::ParseOutcome outcome = detail::parse_cleaned(cleaned);
  if ((outcome.tree != nullptr) != (tree != nullptr)) std::abort();
  const bool accepted = detail::grammar_accepts(cleaned);
  if (outcome.tree && !accepted) std::abort();
  if (!outcome.tree && accepted && !beyond_limits(outcome.error)) std::abort();
  return 0;
}
