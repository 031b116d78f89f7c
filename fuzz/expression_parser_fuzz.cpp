// Fuzzes the expression parser: no crash, hang or sanitizer report for any text, and the parser agrees
// with the grammar's recogniser on every text within the nesting limits.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "inf/parser/expression_parser.hpp"
#include "support/text.hpp"

namespace {

bool beyond_limits(const std::string& error) {
  return error.starts_with("More than ") || error.starts_with("Expression nests deeper");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vz::inf::parser;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const ExprTree tree = parse_expression(text);
  if (tree) (void)text_form(*tree);

  const std::string cleaned = strip_comments(vz::support::py::strip(text));
  if (vz::support::py::strip(cleaned).empty()) return 0;
  const detail::ParseOutcome outcome = detail::parse_cleaned(cleaned);
  if ((outcome.tree != nullptr) != (tree != nullptr)) std::abort();
  const bool accepted = detail::grammar_accepts(cleaned);
  if (outcome.tree && !accepted) std::abort();
  if (!outcome.tree && accepted && !beyond_limits(outcome.error)) std::abort();
  return 0;
}
