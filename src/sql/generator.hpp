// The SQL generator: renders trees through one handler array indexed by node kind, flat or pretty.
#pragma once

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "sql/ast.hpp"
#include "sql/dialect.hpp"

namespace vz::sql::detail {

/// Binding strength of an expression; an operand that binds less than its place needs parentheses.
enum Prec : int {
  kPrecRaw = 0,  ///< verbatim text and queries: parenthesised wherever they are an operand
  kPrecOr = 1,
  kPrecAnd = 2,
  kPrecNot = 3,
  kPrecCmp = 4,  ///< comparisons, IS, IN, BETWEEN, LIKE
  kPrecConcat = 5,
  kPrecAdd = 6,
  kPrecMul = 7,
  kPrecUnary = 8,
  kPrecAtom = 10,
};

/// How tightly a node binds when it stands as an operand.
int precedence(const Node& node);
/// The precedence of a binary operator.
int precedence(BinOp op);

/// Renders into one buffer. Handlers call back into it for children.
class Generator {
 public:
  Generator(const Dialect& dialect, bool pretty);

  std::string take() { return std::move(out_); }
  const Dialect& dialect() const { return dialect_; }
  bool pretty() const { return pretty_; }

  /// Renders a node, in parentheses when it binds less than `min_prec`; a null node renders NULL.
  void node(const NodeP& node, int min_prec = 0);
  /// "a, b, c".
  void list(const std::vector<NodeP>& items);
  /// A clause keyword with its items: below it one per line (pretty), or after it (flat).
  void item_block(std::string_view keyword, const std::vector<NodeP>& items);
  /// "(" query ")", the query laid out on its own lines in pretty mode.
  void nested_query(const NodeP& query);
  /// A FROM item or joined table: derived tables are laid out like nested queries.
  void table_factor(const NodeP& factor);

  void text(std::string_view s) { out_ += s; }
  /// The current end of the output, to look back at what a child rendered.
  std::size_t mark() const { return out_.size(); }
  char char_at(std::size_t pos) const { return pos < out_.size() ? out_[pos] : '\0'; }
  /// Puts everything rendered since `pos` in parentheses.
  void parenthesize_from(std::size_t pos) {
    out_.insert(pos, 1, '(');
    out_ += ')';
  }
  void ch(char c) { out_ += c; }
  /// Takes back the last `count` characters rendered.
  void unput(std::size_t count) { out_.resize(out_.size() - std::min(count, out_.size())); }
  /// An identifier, double-quoted when it is not plain or is a reserved word of the dialect, or when
  /// `quote` asks it (a word that would read as a keyword where it stands).
  void ident(std::string_view name, bool quote = false);
  /// Identifiers joined by dots.
  void path(const std::vector<std::string>& parts);
  /// Identifiers in parentheses: "(a, b)".
  void names(const std::vector<std::string>& names);
  /// A string literal in single quotes.
  void string_literal(std::string_view value);
  /// A data type as the dialect spells it.
  void data_type(const DataType& type);
  /// A date unit word: a keyword, string or column name written bare, anything else rendered.
  void unit(const NodeP& unit);

  /// Between clauses: a new line (pretty) or one blank (flat).
  void clause_break();
  /// Inside a nested block: a new line (pretty) or nothing (flat).
  void line_break();
  void indent_in() { indent_ += 2; }
  void indent_out() { indent_ -= 2; }

  /// Runs `f` with the flat layout (expressions stay on one line).
  template <class F>
  void flat(F&& f) {
    bool saved = pretty_;
    pretty_ = false;
    f();
    pretty_ = saved;
  }

 private:
  // `value` between `quote`s, a quote inside doubled (template blocks of model text kept as written).
  void quoted(std::string_view value, char quote);

  const Dialect& dialect_;
  bool pretty_;
  int indent_ = 0;
  std::string out_;
};

/// Handler tables of the generic generator, one filler per node family.
using HandlerTable = std::array<GenHandler, kKindCount>;
void add_literal_generators(HandlerTable& table);
void add_expression_generators(HandlerTable& table);
void add_function_generators(HandlerTable& table);
void add_query_generators(HandlerTable& table);
void add_statement_generators(HandlerTable& table);
void add_definition_generators(HandlerTable& table);

/// Variations of SELECT rendering that dialects ask for.
struct SelectStyle {
  bool omit_dual = false;        ///< no FROM clause for Oracle's one-row table DUAL
  bool omit_for_update = false;  ///< no FOR UPDATE (row locks mean nothing to the target)
  bool using_sample = false;     ///< SAMPLE n as USING SAMPLE n ROWS / p PERCENT, before ORDER BY
};
/// Renders a SELECT in the generic layout with the given variations.
void render_select(Generator& g, const Select& select, const SelectStyle& style);

/// The canonical upper-case name of a typed function kind ("COUNT", "REGEXP_LIKE", ...).
std::string_view typed_function_name(Kind kind);
/// Renders `NAME([DISTINCT] args)`.
void render_call(Generator& g, std::string_view name, const std::vector<NodeP>& args, bool distinct);

}  // namespace vz::sql::detail
