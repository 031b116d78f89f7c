// The SQL reader: a recursive-descent parser over tokens, with operator precedence from a table.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "sql/dialect.hpp"
#include "sql/errors.hpp"
#include "sql/schema.hpp"
#include "sql/tokenizer.hpp"

namespace vz::sql::detail {

/// Reads one text (a script or one statement) in one dialect.
class Parser {
 public:
  /// With `collected`, soft problems at Warn are handed over there instead of being logged; with
  /// `schema`, the statements' column references are typed by it for the dialect's rewrite.
  Parser(std::string_view text, const Dialect& dialect, ErrorLevel level,
         std::vector<ParseProblem>* collected = nullptr, const Schema* schema = nullptr);

  /// All statements of the text; empty statements give null entries, blank text an empty list.
  std::vector<NodeP> script();

  /// The data type at the start of the text (words after it are left unread); nullopt when the text
  /// does not start with one.
  std::optional<DataType> leading_type();

 private:
  friend class DepthGuard;

  // Tokens.
  const Token& peek(std::size_t ahead = 0) const;
  const Token& next();
  std::string_view token_text(const Token& t) const { return text_.substr(t.pos, t.len); }
  bool at_op(Op op, std::size_t ahead = 0) const;
  bool at_kw(Kw kw, std::size_t ahead = 0) const;
  bool accept_op(Op op);
  bool accept_kw(Kw kw);
  /// True when the token is the word `upper` (a word no table lists as a keyword), in any case.
  bool at_word(std::string_view upper, std::size_t ahead = 0) const;
  void expect_op(Op op, std::string_view what);
  void expect_kw(Kw kw);
  bool at_statement_end() const;
  /// True when the token can be a bare identifier (a word that is not reserved) or is a quoted one.
  bool at_identifier(std::size_t ahead = 0) const;
  std::string identifier(std::string_view what);
  /// Reads past the parenthesised text that opens here; the offset of its end.
  std::size_t skip_parenthesised();
  /// A table name: name[.name...] as a `Table`.
  NodeP table_name();
  /// True when a query starts here, after any opening parentheses.
  bool query_ahead() const;

  // Problems.
  [[noreturn]] void fail(const Token& at, std::string description);
  [[noreturn]] void unexpected(const Token& at, std::string_view expected);
  void soft(const Token& at, std::string description);
  void finish_statement();

  // Statements (parser.cpp, parser_dml.cpp).
  NodeP statement();
  NodeP command();
  bool creates_routine() const;
  NodeP insert();
  NodeP insert_all();
  NodeP update();
  std::vector<NodeP> set_list();
  NodeP values_rows();
  std::vector<NodeP> joined_items();
  NodeP delete_statement();
  NodeP merge();
  /// Teradata's LOCKING ... FOR ACCESS before a statement: read past, reported.
  void locking_modifier();
  NodeP truncate();
  NodeP select_into(NodeP query);
  bool at_query_hints() const;
  /// True at a T-SQL table hint written without WITH: (NOLOCK), (INDEX(ix)).
  bool at_bare_table_hint() const;
  void skip_query_hints();

  // Definitions (parser_ddl.cpp); each returns nullptr, having read nothing, for a form it does not
  // know, which is then kept as a verbatim command.
  NodeP create_table();
  NodeP table_element(std::vector<std::pair<const Token*, std::string>>& notes);
  NodeP drop();
  NodeP guarded_drop();

  // Queries (parser_query.cpp).
  NodeP query();
  NodeP with_query();
  NodeP set_expression(int min_level);
  NodeP query_term();
  NodeP select_core();
  std::shared_ptr<Select> top_clause(const Select& s, const std::vector<NodeP>& order_by);
  NodeP using_sample();
  /// The clauses that may follow a query's body.
  struct Trailing {
    std::vector<NodeP> order_by;
    NodeP limit;
    bool limit_percent = false;
    NodeP offset;
    bool for_update = false;
    std::string for_output;
    bool order_siblings = false;
    bool fetch_percent = false;  ///< FETCH FIRST p PERCENT ROWS
    bool fetch_ties = false;     ///< FETCH ... WITH TIES
  };
  void trailing_query_clauses(Trailing& out);
  std::string for_output_clause();
  void select_items(std::vector<NodeP>& items);
  void from_list(std::vector<NodeP>& from, std::vector<NodeP>& joins);
  NodeP table_factor();
  NodeP opaque_until_close();
  NodeP join_clause();
  std::string table_alias(std::vector<std::string>* columns);
  std::vector<std::string> name_list();
  std::vector<NodeP> order_items();

  // Expressions (parser_expr.cpp).
  NodeP expr(int min_prec = 0);
  NodeP is_test(NodeP left);
  NodeP unary();
  NodeP primary();
  NodeP postfix(NodeP operand);
  NodeP word_primary();
  NodeP lambda();
  NodeP name_chain();
  NodeP paren_primary();
  NodeP function_call(std::string name, bool builtin_lookup);
  NodeP keyword_call(std::string_view name);
  NodeP like_patterns(NodeP subject, LikeOp op, bool negated);
  NodeP method_call(NodeP operand);
  void star_exclusions(Star& star);
  NodeP function_suffixes(NodeP call);
  NodeP window_spec(NodeP function);
  void frame_bound(BoundKind& kind, NodeP& value);
  NodeP case_expr();
  NodeP cast_expr();
  NodeP converted_in_format(const NodeP& value, const DataType& type, const std::string& format,
                            const Token& at);
  bool at_attribute_phrase() const;
  NodeP attribute_phrases(NodeP value);
  NodeP extract_expr();
  NodeP interval_expr();
  DataType data_type();
  std::vector<NodeP> expr_list();
  bool at_null_treatment(std::size_t ahead = 0) const;
  std::size_t data_type_length() const;

  std::string_view text_;
  const Dialect& d_;
  ErrorLevel level_;
  std::vector<Token> toks_;
  std::size_t i_ = 0;
  int depth_ = 0;
  std::vector<ParseProblem> soft_problems_;
  std::vector<ParseProblem>* collected_ = nullptr;
  const Schema* schema_ = nullptr;
  std::vector<std::string> call_problems_;
  std::unordered_set<const Node*> with_ties_;           ///< SELECTs read with TOP n WITH TIES, until ORDER BY
  std::unordered_map<const Node*, NodeP> top_percent_;  ///< SELECTs read with TOP p PERCENT: p
  NodeP into_;                                          ///< the table of the statement's SELECT ... INTO
  const Node* into_select_ = nullptr;                   ///< the SELECT that named it
  std::size_t into_token_ = 0;                          ///< where
};

/// Limits nesting so that reading, rendering and freeing a tree stay within the stack.
class DepthGuard {
 public:
  DepthGuard(Parser& p, int add = 1);
  ~DepthGuard() { p_.depth_ -= add_; }
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;

 private:
  Parser& p_;
  int add_;
};

}  // namespace vz::sql::detail
