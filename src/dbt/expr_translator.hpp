// The expression translator: Informatica expression parse trees into dialect-neutral SQL trees, with
// warnings.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "inf/model/parse_tree.hpp"
#include "sql/api.hpp"

namespace vz::dbt {

/// Raised by a function handler for an Informatica function without an SQL form; the function-call
/// handler turns it into a warning and the NULL literal, so it never leaves `translate`.
class UnsupportedFunction : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// Port name (as written) to column name.
using PortColumns = std::unordered_map<std::string, std::string>;
/// Port name (as written) to its Informatica datatype ("string", "decimal", "date/time", ...).
using PortTypes = std::unordered_map<std::string, std::string>;

/// The datatypes of `port_types` by the column each port is read from through `port_columns` (a port
/// without a column stands for itself); where two ports share a column, the first found is kept.
PortTypes column_types_of(const PortColumns& port_columns, const PortTypes& port_types);

/// The names a translation reads, held by the caller: ports to columns, and datatypes by column name
/// (`column_types_of`). Many expressions over one node's ports are translated without a copy of them.
struct PortScope {
  const PortColumns& port_columns;
  const PortTypes& column_types;
};

/// A value that stays NULL until written by hand: the NULL literal with an SQL comment on its line that
/// says why ("NULL /* why */").
sql::NodeP placeholder_null(std::string_view why);

/// True for NULL without a type: the literal, or a placeholder_null, in parentheses or not.
bool is_untyped_null(const sql::NodeP& node);

/// Resolves an unconnected call (":LKP.NAME(args)", ":SP.NAME(args)") where the caller can: its kind
/// ("LKP", "SP"), the name of the called transformation and the translated arguments; null when it
/// cannot.
using UnconnectedCalls =
    std::function<sql::NodeP(std::string_view kind, std::string_view name, std::vector<sql::NodeP>& args)>;

/// Turns parse trees of Informatica expressions into SQL trees. What has no exact SQL form becomes a
/// warning and a fallback tree; `warnings` keeps every warning of every call, in translation order.
class ExprTranslator {
 public:
  /// A translator that maps port names through `port_columns` (every name stands for itself when empty).
  /// `port_types` tells the datatypes of ports where known; functions whose result depends on the type
  /// of an argument (TO_CHAR, TRUNC, ROUND, IIF without a false value) read it.
  explicit ExprTranslator(PortColumns port_columns = {}, PortTypes port_types = {});
  /// A translator over `scope`, which must outlive it and stay unchanged while it translates.
  explicit ExprTranslator(const PortScope& scope);
  // It may point into itself: neither copied nor moved.
  ExprTranslator(const ExprTranslator&) = delete;
  ExprTranslator& operator=(const ExprTranslator&) = delete;

  /// Translates a parse tree (normally the `start` node of a parsed expression) into one SQL tree.
  sql::NodeP translate(const inf::parser::Node& tree);
  /// Translates a bare token.
  sql::NodeP translate(const inf::parser::Token& token);
  /// Translates a child of a parse-tree node, node or token.
  sql::NodeP translate(const inf::parser::Child& child);
  /// Translates a stored parse tree; throws std::invalid_argument when there is none.
  sql::NodeP translate(const inf::parser::ExprTree& tree);

  /// Every warning of every `translate` call so far, in translation order, never de-duplicated.
  const std::vector<std::string>& warnings() const { return warnings_; }
  /// The port-to-column map given at construction.
  const PortColumns& port_columns() const { return *port_columns_; }

  /// Unconnected calls are resolved by `calls` from now on (without it they are NULL, with a warning).
  void resolve_unconnected_calls(UnconnectedCalls calls) { unconnected_calls_ = std::move(calls); }
  const UnconnectedCalls& unconnected_calls() const { return unconnected_calls_; }

 private:
  PortColumns own_columns_;  // the maps given by value, else empty
  PortTypes own_types_;
  const PortColumns* port_columns_;
  const PortTypes* column_types_;  // by column name, after mapping
  UnconnectedCalls unconnected_calls_;
  std::vector<std::string> warnings_;
};

}  // namespace vz::dbt
