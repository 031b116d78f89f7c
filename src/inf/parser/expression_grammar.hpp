// The expression grammar as a small automaton over tokens: it tells the parser whether a stretch of
// tokens can still form an expression, which settles the one word the parser cannot read by looking
// ahead a fixed distance (NOT standing where an operand is expected: operator or name?).
#pragma once

#include <cstdint>
#include <vector>

#include "inf/parser/expression_tokenizer.hpp"

namespace vz::inf::parser::detail {

/// Answers completion questions about one token list. Each expression between parentheses and commas
/// (a segment) is analysed once, on first demand, from its end towards its start.
class CompletionOracle {
 public:
  explicit CompletionOracle(const std::vector<Tok>& toks);

  /// Whether the segment that begins at token `segment_start` can be completed when an operand is
  /// expected at token `at`; `in_comparison` tells whether that operand is the right side of a comparison.
  bool operand_completes(std::uint32_t segment_start, std::uint32_t at, bool in_comparison);

  /// Whether the whole token list is one expression.
  bool accepts();

 private:
  enum class Group : std::int8_t { Unknown, Invalid, Empty, Single, Multi };

  std::uint32_t segment_end(std::uint32_t start) const;
  void analyse(std::uint32_t start);
  Group group(std::uint32_t lparen);
  std::uint32_t moves(int state, const Tok& tok, Group g) const;

  const std::vector<Tok>& toks_;
  std::vector<std::uint32_t> completes_;  // per token: states from which the rest of its segment completes
  std::vector<bool> analysed_;            // per segment start
  std::vector<Group> groups_;             // per opening parenthesis
};

}  // namespace vz::inf::parser::detail
