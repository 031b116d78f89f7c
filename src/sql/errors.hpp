// The SQL layer's error types and error levels, shared by the tokenizer, the parser and the facade.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

namespace vz::sql {

/// How parse errors are handled. Soft problems are those the reader can read past (a known function
/// with the wrong number of arguments, several statements given to `parse_one`); a syntax error is hard.
enum class ErrorLevel {
  Ignore,     ///< soft problems are dropped; a syntax error still throws
  Warn,       ///< soft problems are logged (logger "vastrel_zelto.sql"); a syntax error still throws
  Immediate,  ///< the first problem, soft or hard, throws
  Raise,      ///< a statement's problems are collected and thrown together as one ParseError
};

/// One problem found while reading SQL: what, where (1-based line and column) and a short excerpt.
struct ParseProblem {
  std::string description;
  std::size_t line = 0;
  std::size_t column = 0;
  std::string excerpt;
};

/// SQL text that cannot be read; the message names line, column and an excerpt of each problem.
class ParseError : public std::runtime_error {
 public:
  explicit ParseError(std::vector<ParseProblem> problems);
  const std::vector<ParseProblem>& problems() const { return problems_; }

 private:
  std::vector<ParseProblem> problems_;
};

/// A dialect name that the layer does not know; the message names the closest known one.
class UnknownDialect : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace vz::sql
