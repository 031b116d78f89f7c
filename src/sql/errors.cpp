/*
 * Builds ParseError's message with one line per collected problem, joined by newlines.
 */
#include "sql/errors.hpp"

namespace vz::sql {

namespace {

std::string describe(const std::vector<ParseProblem>& problems) {
  std::string text;
  for (const auto& p : problems) {
    if (!text.empty()) text += '\n';
    text += p.description + " (line " + std::to_string(p.line) + ", column " + std::to_string(p.column) +
            "): " + p.excerpt;
  }
  return text;
}

}  // namespace

// The base is initialised before problems_, so describe reads the vector before it is moved.
ParseError::ParseError(std::vector<ParseProblem> problems)
    : std::runtime_error(describe(problems)), problems_(std::move(problems)) {}

}  // namespace vz::sql
