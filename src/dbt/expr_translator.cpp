// The translator's frame: dispatch by node kind and by function name, operators, literals and names.
#include "dbt/expr_translator.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <unordered_map>
#include <utility>

#include "dbt/expr_funcs.hpp"
#include "dbt/sql_override_cleanup.hpp"
#include "inf/parser/expression_parser.hpp"
#include "sql/builders.hpp"
#include "sql/dialect_helpers.hpp"
#include "support/text.hpp"

namespace vz::dbt {

using detail::Args;
using detail::Context;
using inf::parser::Child;
using inf::parser::Node;
using inf::parser::NodeKind;
using inf::parser::Token;
using inf::parser::TokenType;

namespace {

// Names that stand for the current date and time.
bool is_date_variable(std::string_view upper_name) {
  // The match is exact, so callers pass the name already upper-cased, as name_constant_or_column
  // does.
  return upper_name == "SYSDATE" || upper_name == "SESSSTARTTIME" || upper_name == "SYSTIMESTAMP" ||
         upper_name == "WORKFLOWSTARTTIME";
}

// The Update Strategy constants and their values.
const char* dd_constant(std::string_view upper_name) {
  // The value is digit text because sql::number takes the text of a number; nullptr tells the
  // caller that the name is not one of these constants.
  if (upper_name == "DD_INSERT") return "0";
  if (upper_name == "DD_UPDATE") return "1";
  if (upper_name == "DD_DELETE") return "2";
  if (upper_name == "DD_REJECT") return "3";
  return nullptr;
}

// A comparison operator as the grammar writes it, to the SQL comparison.
std::optional<sql::BinOp> comparison_op(std::string_view text) {
  static const std::pair<std::string_view, sql::BinOp> kCompOps[] = {
      {"=", sql::BinOp::Eq}, {"!=", sql::BinOp::Neq}, {"<>", sql::BinOp::Neq}, {"^=", sql::BinOp::Neq},
      {">", sql::BinOp::Gt}, {">=", sql::BinOp::Gte}, {"<", sql::BinOp::Lt},   {"<=", sql::BinOp::Lte},
  };
  for (const auto& [op, kind] : kCompOps)
    if (op == text) return kind;
  // An empty result lets translate_comparison warn and choose a fallback.
  return std::nullopt;
}

// --- Function calls ---------------------------------------------------------------------------------

// Upper-case Informatica function name to its row, over every family.
const detail::FuncRow* find_function(std::string_view name) {
  // Built on the first call and then shared. The map holds pointers to the rows, so a family has
  // to return a vector that stays in place for the life of the program, as the static kRows tables
  // do.
  static const auto kFunctions = [] {
    std::unordered_map<std::string_view, const detail::FuncRow*> map;
    // emplace keeps an existing entry, so a name listed in two families resolves to the family
    // that comes first here.
    for (const auto* family : {&detail::aggregate_window_functions(), &detail::conditional_choice_functions(),
                               &detail::date_functions(), &detail::string_conversion_functions(),
                               &detail::numeric_encoding_functions()})
      for (const detail::FuncRow& row : *family) map.emplace(row.name, &row);
    return map;
  }();
  const auto found = kFunctions.find(name);
  return found == kFunctions.end() ? nullptr : found->second;
}

// The reason goes both into the warning and into the SQL itself. The warning reads ctx.function,
// so the context must be the one translate_function_call builds for this call.
sql::NodeP unsupported(const Context& ctx, std::string_view reason) {
  ctx.warn("Unsupported function '" + std::string(ctx.function) + "': " + std::string(reason));
  return placeholder_null(reason);
}

// Arguments are translated before the function is looked up, so their warnings come ahead of the
// function's own, and they are reported even when the call ends up as NULL.
sql::NodeP translate_function_call(const Context& outer, const Node& tree) {
  const std::string name = support::py::upper(tree.token(0).text);
  Args args;
  // Without an argument list node, args stays empty and each row body has to cope with that.
  if (tree.is_node(1)) {
    const Node& arg_list = tree.node(1);
    args.reserve(arg_list.children.size());
    for (const Child& arg : arg_list.children) args.push_back(outer.translator.translate(arg));
  }
  // A new context carries this call's name and shares everything else with the outer one. Nested
  // calls build their own, so an inner function never changes the name used in the outer
  // function's warnings.
  const Context ctx{outer.translator, outer.warnings, outer.port_columns, outer.column_types, name};
  const detail::FuncRow* row = find_function(name);
  if (!row) {
    ctx.warn("Unknown Informatica function '" + name + "' \u2014 emitted as-is. Verify in target.");
    return sql::func(name, std::move(args));
  }
  switch (row->form) {
    case detail::FuncForm::rename:
      return sql::func(row->target, std::move(args));
    case detail::FuncForm::as_is:
      ctx.warn(std::string(row->warning));
      return sql::func(row->target, std::move(args));
    case detail::FuncForm::unsupported:
      // The translated arguments are dropped here; only the NULL with its reason remains.
      return unsupported(ctx, row->warning);
    case detail::FuncForm::custom:
      break;
  }
  // A row body may find out only from its arguments that it has no SQL form. Catching that here
  // limits the loss to this one call, and the rest of the expression is still translated. The body
  // may move out of args, so they are not read again afterwards.
  try {
    return row->body(ctx, args);
  } catch (const UnsupportedFunction& error) {
    return unsupported(ctx, error.what());
  }
}

// --- Operators --------------------------------------------------------------------------------------

sql::NodeP translate_start(const Context& ctx, const Node& tree) {
  // Also the handler for unary plus, which leaves its operand as it is.
  return ctx.translator.translate(tree.children.at(0));
}

// The operator of a node read as a binary node over its two operands; none for other kinds.
std::optional<sql::BinOp> binary_op(NodeKind kind) {
  // Serves both as the operator lookup and as the test for continuing a chain. A kind added here
  // must also be sent to translate_binary in tree_dispatch and keep its operands in children 0 and
  // 1.
  switch (kind) {
    case NodeKind::and_op:
      return sql::BinOp::And;
    case NodeKind::or_op:
      return sql::BinOp::Or;
    case NodeKind::add:
      return sql::BinOp::Add;
    case NodeKind::sub:
      return sql::BinOp::Sub;
    case NodeKind::mul:
      return sql::BinOp::Mul;
    case NodeKind::div:
      return sql::BinOp::Div;
    case NodeKind::mod_op:
      return sql::BinOp::Mod;
    default:
      return std::nullopt;
  }
}

// A binary node over the two operands, the left one translated first so that its warnings come first. A
// left-nested chain (a + b - c ..., a AND b AND c) is read in a loop down its left operands, so that a
// chain of thousands of terms does not nest one call per term.
sql::NodeP translate_binary(const Context& ctx, const Node& tree) {
  // For a + b - c the chain holds the subtraction, then the addition. Read backwards it starts
  // from a, adds b, then subtracts c, which keeps the left-to-right grouping.
  std::vector<const Node*> chain{&tree};
  while (chain.back()->is_node(0) && binary_op(chain.back()->node(0).kind))
    chain.push_back(&chain.back()->node(0));
  // The innermost left operand is no longer a binary node of this group, so this call cannot walk
  // the same chain again.
  sql::NodeP left = ctx.translator.translate(chain.back()->children.at(0));
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    sql::NodeP right = ctx.translator.translate((*it)->children.at(1));
    // Each node supplies its own operator, so one chain may mix them, as in a * b + c. The
    // dereference relies on binary_op having a value for each kind in the chain, including that of
    // the node passed in.
    left = sql::binary(*binary_op((*it)->kind), std::move(left), std::move(right));
  }
  return left;
}

// `a || b || c`: one concatenation over the whole left-nested chain, in which NULL counts as empty text.
sql::NodeP translate_concat_op(const Context& ctx, const Node& tree) {
  // Operands are gathered from the outside in: a || b || c gives c, b, a. The loop below therefore
  // reads them in reverse, to restore both the text order and the order of warnings.
  std::vector<const Child*> operands{&tree.children.at(1)};
  const Node* chain = &tree;
  // Only the left side is flattened; a concatenation in a right operand is translated as an
  // operand of its own.
  while (chain->is_node(0) && chain->node(0).kind == NodeKind::concat_op) {
    chain = &chain->node(0);
    operands.push_back(&chain->children.at(1));
  }
  operands.push_back(&chain->children.at(0));
  Args translated;
  translated.reserve(operands.size());
  for (auto it = operands.rbegin(); it != operands.rend(); ++it)
    translated.push_back(ctx.translator.translate(**it));
  // The result depends on the operands: 'x' || a becomes a plain CONCAT, since a literal rules out
  // a NULL result, while a || b becomes a CASE that gives NULL when both are NULL.
  return detail::concat_ignoring_nulls(std::move(translated));
}

sql::NodeP translate_comparison(const Context& ctx, const Node& tree) {
  sql::NodeP left = ctx.translator.translate(tree.children.at(0));
  // The operator is the middle child, a token, with the operands at 0 and 2, unlike the arithmetic
  // nodes, which carry the operator in their kind.
  const std::string& op_text = tree.token(1).text;
  sql::NodeP right = ctx.translator.translate(tree.children.at(2));
  auto op = comparison_op(op_text);
  if (!op) {
    ctx.warn("Unknown comparison operator '" + op_text + "'");
    // The fallback to equality keeps the expression complete; the warning is what tells the reader
    // that the operator was replaced.
    op = sql::BinOp::Eq;
  }
  return sql::binary(*op, std::move(left), std::move(right));
}

sql::NodeP translate_not_op(const Context& ctx, const Node& tree) {
  return sql::not_(ctx.translator.translate(tree.children.at(0)));
}

sql::NodeP translate_neg(const Context& ctx, const Node& tree) {
  return sql::neg(ctx.translator.translate(tree.children.at(0)));
}

sql::NodeP translate_is_null(const Context& ctx, const Node& tree) {
  return sql::is_null(ctx.translator.translate(tree.children.at(0)));
}

sql::NodeP translate_is_not_null(const Context& ctx, const Node& tree) {
  return sql::not_(sql::is_null(ctx.translator.translate(tree.children.at(0))));
}

sql::NodeP translate_in_op(const Context& ctx, const Node& tree) {
  sql::NodeP subject = ctx.translator.translate(tree.children.at(0));
  // Child 1 is the list node. Its items are translated one by one because the list has no meaning
  // outside its parent.
  const Node& list = tree.node(1);
  std::vector<sql::NodeP> items;
  items.reserve(list.children.size());
  for (const Child& item : list.children) items.push_back(ctx.translator.translate(item));
  return sql::in(std::move(subject), std::move(items));
}

sql::NodeP translate_not_in_op(const Context& ctx, const Node& tree) {
  // Negating the whole test keeps SQL's three-valued logic: when IN gives NULL, NOT of it is NULL
  // too, just as NOT IN would give.
  return sql::not_(translate_in_op(ctx, tree));
}

// --- Literals ---------------------------------------------------------------------------------------

sql::NodeP translate_null_const(const Context&, const Node&) { return sql::null(); }

sql::NodeP translate_star_arg(const Context&, const Node&) { return sql::star(); }

sql::NodeP translate_string_literal(const Context&, const Node& tree) {
  // The token still has its source form; the same helper serves the bare-token overload of
  // translate, so both read a literal alike.
  return sql::string(inf::parser::string_literal_value(tree.token(0).text));
}

sql::NodeP translate_number_literal(const Context&, const Node& tree) {
  // The digits are passed on as text, so no precision is lost to a floating-point conversion here.
  return sql::number(tree.token(0).text);
}

// --- Names ------------------------------------------------------------------------------------------

sql::NodeP name_constant_or_column(const PortColumns& port_columns, const std::string& name) {
  // Built-in names are tested in upper case and before the port map, so sysdate in any case is the
  // current time even if a port has that name. The port lookup below uses the name as written.
  const std::string upper = support::py::upper(name);
  if (is_date_variable(upper)) return sql::current_timestamp();
  if (const char* value = dd_constant(upper)) return sql::number(value);
  if (upper == "TRUE") return sql::boolean(true);
  if (upper == "FALSE") return sql::boolean(false);
  const auto mapped = port_columns.find(name);
  // A port without a mapping keeps its own name as the column name.
  return sql::column(mapped == port_columns.end() ? name : mapped->second);
}

sql::NodeP translate_variable(const Context& ctx, const Node& tree) {
  return name_constant_or_column(ctx.port_columns, tree.token(0).text);
}

sql::NodeP translate_parameter(const Context& ctx, const Node& tree) {
  const std::string& text = tree.token(0).text;
  if (text.starts_with("$$")) {
    // For $$LOAD_DT the name is LOAD_DT. It travels as a column name between the two sentinels and
    // does not go through the port map.
    const std::string name = text.substr(2);
    ctx.warn("Mapping parameter '" + text + "' -> dbt var('" + name + "')");
    return sql::column(std::string(VAR_SENTINEL_PREFIX) + name + std::string(VAR_SENTINEL_SUFFIX));
  }
  // Parameters without the double dollar sign have no var form and become NULL, with the name kept
  // in the SQL comment.
  ctx.warn("Mapping parameter '" + text + "' has no SQL equivalent \u2014 emitting NULL");
  return placeholder_null("parameter " + text + " has no SQL equivalent");
}

sql::NodeP translate_session_var(const Context& ctx, const Node& tree) {
  const std::string& text = tree.token(0).text;
  // The prefix only changes the wording of the warning; both kinds become NULL.
  ctx.warn((text.starts_with("$PM") ? "Runtime variable '" : "Session variable '") + text +
           "' has no SQL equivalent \u2014 emitting NULL");
  return placeholder_null(text + " has no SQL equivalent");
}

sql::NodeP translate_unconnected_call(const Context& ctx, const Node& tree) {
  // The views point into the tree's tokens, so they are valid only while the tree lives. The first
  // two tokens form the dotted name of the call.
  std::vector<std::string_view> names;
  for (std::size_t i = 0; i < tree.children.size(); ++i)
    if (tree.is_token(i)) names.push_back(tree.token(i).text);
  const std::string call = names.size() >= 2 ? std::string(names[0]) + "." + std::string(names[1])
                                             : std::string(tree.token(0).text);
  // The callback is optional. Without it the arguments are not translated at all, so they add no
  // warnings of their own.
  if (names.size() >= 2 && ctx.translator.unconnected_calls()) {
    std::vector<sql::NodeP> args;
    for (std::size_t i = 0; i < tree.children.size(); ++i) {
      // The list node is opened here rather than translated, because arg_list has no handler and
      // would be reported as an unexpected node.
      if (!tree.is_node(i) || tree.node(i).kind != NodeKind::arg_list) continue;
      for (const auto& arg : tree.node(i).children) args.push_back(ctx.translator.translate(arg));
    }
    // The first name is passed in upper case, the second as written. A null result means the
    // callback has no translation, and the call falls through to the warning and the NULL below.
    if (sql::NodeP value = ctx.translator.unconnected_calls()(support::py::upper(names[0]), names[1], args))
      return value;
  }
  ctx.warn("Unconnected port call ':" + call + "' \u2014 emitting NULL");
  return placeholder_null("unconnected call :" + call + " not translated");
}

}  // namespace

sql::NodeP placeholder_null(std::string_view why) {
  // Block comments nest in DuckDB and PostgreSQL: an opening inside the text would leave the comment
  // open, a closing would end it early.
  const std::string text =
      support::py::replace(support::py::replace(support::comment_form(why), "*/", "* /"), "/*", "/ *");
  // is_untyped_null recognises these placeholders by the exact start of this text, so the two must
  // change together.
  return sql::raw("NULL /* " + text + " */");
}

// True for a NULL that gives no hint of its type: the plain literal, a placeholder from
// placeholder_null, or either of them in any number of parentheses. A cast NULL has a type and
// does not count.
bool is_untyped_null(const sql::NodeP& node) {
  if (!node) return false;
  if (const auto* paren = node->try_as<sql::Paren>()) return is_untyped_null(paren->inner);
  if (node->kind() == sql::Kind::Null) return true;
  const auto* raw = node->try_as<sql::Raw>();
  return raw && raw->text.starts_with("NULL /* ");
}

namespace {

// --- Dispatch by node kind --------------------------------------------------------------------------

using NodeHandler = sql::NodeP (*)(const Context&, const Node&);
// One handler per node kind; empty for the kinds that only their parents read (`arg_list`).
using TreeDispatch = std::array<NodeHandler, static_cast<std::size_t>(NodeKind::arg_list) + 1>;

// Maps a node kind to its handler by using the enum value as index. The table ends at arg_list, so
// a kind numbered after it would index past the end.
const TreeDispatch& tree_dispatch() {
  static const TreeDispatch kDispatch = [] {
    // Value initialisation leaves entries without a handler null, and ExprTranslator::translate
    // tests for that before calling.
    TreeDispatch table{};
    auto set = [&table](NodeKind kind, NodeHandler handler) {
      table[static_cast<std::size_t>(kind)] = handler;
    };
    set(NodeKind::start, translate_start);
    set(NodeKind::function_call, translate_function_call);
    set(NodeKind::variable, translate_variable);
    set(NodeKind::comparison, translate_comparison);
    set(NodeKind::and_op, translate_binary);
    set(NodeKind::or_op, translate_binary);
    set(NodeKind::not_op, translate_not_op);
    set(NodeKind::add, translate_binary);
    set(NodeKind::sub, translate_binary);
    set(NodeKind::mul, translate_binary);
    set(NodeKind::div, translate_binary);
    set(NodeKind::mod_op, translate_binary);
    set(NodeKind::concat_op, translate_concat_op);
    set(NodeKind::neg, translate_neg);
    set(NodeKind::pos, translate_start);
    set(NodeKind::is_null, translate_is_null);
    set(NodeKind::is_not_null, translate_is_not_null);
    set(NodeKind::in_op, translate_in_op);
    set(NodeKind::not_in_op, translate_not_in_op);
    set(NodeKind::null_const, translate_null_const);
    set(NodeKind::star_arg, translate_star_arg);
    set(NodeKind::parameter, translate_parameter);
    set(NodeKind::session_var, translate_session_var);
    set(NodeKind::unconnected_call, translate_unconnected_call);
    set(NodeKind::string_literal, translate_string_literal);
    set(NodeKind::number_literal, translate_number_literal);
    return table;
  }();
  return kDispatch;
}

}  // namespace

namespace detail {

// Case is ignored. Any name containing "date" is a date, which covers date/time; the other names
// must match in full, so varchar(20) with its length gives unknown.
ValueType value_type_of_datatype(std::string_view datatype) {
  const std::string type = support::py::lower(datatype);
  if (type.find("date") != std::string::npos || type == "timestamp") return ValueType::date;
  static const std::string_view kText[] = {"string",  "nstring",  "text",     "ntext",     "char", "nchar",
                                           "varchar", "nvarchar", "varchar2", "nvarchar2", "clob"};
  for (const auto t : kText)
    if (type == t) return ValueType::text;
  static const std::string_view kNumber[] = {"integer", "small integer", "smallint", "bigint",
                                             "decimal", "double",        "real",     "float",
                                             "number",  "numeric",       "int"};
  for (const auto t : kNumber)
    if (type == t) return ValueType::number;
  return ValueType::unknown;
}

// Infers a type from the SQL tree alone, going down into operands where needed. Callers treat
// unknown as a reason to leave a value alone: as_text does not convert it, and on_date takes the
// numeric path unless a unit text follows.
ValueType Context::type_of(const sql::NodeP& node) const {
  if (!node) return ValueType::unknown;
  switch (node->kind()) {
    case sql::Kind::Number:
    case sql::Kind::Boolean:
    case sql::Kind::Length:
    case sql::Kind::Count:
    case sql::Kind::Sum:
    case sql::Kind::Avg:
    case sql::Kind::Abs:
    case sql::Kind::Round:
    case sql::Kind::DateDiff:
    case sql::Kind::Extract:
      return ValueType::number;
    case sql::Kind::String:
    case sql::Kind::Lower:
    case sql::Kind::Upper:
      return ValueType::text;
    case sql::Kind::Current:
    case sql::Kind::ToDate:
    case sql::Kind::DateAdd:
      return ValueType::date;
    case sql::Kind::Column: {
      // The node already holds the mapped column name, not the port name, which is why
      // column_types_of changes the keys beforehand.
      const auto found = column_types.find(node->as<sql::Column>().name);
      return found == column_types.end() ? ValueType::unknown : value_type_of_datatype(found->second);
    }
    case sql::Kind::Cast: {
      const std::string type = support::py::upper(node->as<sql::Cast>().type.name);
      if (type == "DATE" || type.starts_with("TIMESTAMP")) return ValueType::date;
      if (type == "VARCHAR" || type == "TEXT") return ValueType::text;
      // Other target types count as numbers, which fits the DECIMAL, DOUBLE, BIGINT and INT casts
      // of the conversion functions.
      return ValueType::number;
    }
    case sql::Kind::Binary: {
      const auto& b = node->as<sql::Binary>();
      if (b.op == sql::BinOp::Concat) return ValueType::text;
      if (b.op == sql::BinOp::Add || b.op == sql::BinOp::Sub || b.op == sql::BinOp::Mul ||
          b.op == sql::BinOp::Div || b.op == sql::BinOp::Mod) {
        // A date plus or minus a number of days stays a date.
        if (type_of(b.left) == ValueType::date)
          return b.op == sql::BinOp::Sub && type_of(b.right) == ValueType::date ? ValueType::number
                                                                                : ValueType::date;
        return ValueType::number;
      }
      return ValueType::unknown;
    }
    case sql::Kind::Case: {
      const auto& c = node->as<sql::Case>();
      // Branches alternate condition and result, so the results sit at 1, 3, 5 and so on. The
      // first known type wins and a NULL result is passed over: the CASE built for a || b has NULL
      // in its branch and gets its text type from the CONCAT in the ELSE.
      for (std::size_t i = 1; i < c.branches.size(); i += 2)
        if (const ValueType t = type_of(c.branches[i]); t != ValueType::unknown) return t;
      return type_of(c.else_value);
    }
    case sql::Kind::Func: {
      // These are names in the generated SQL, not Informatica names: TO_CHAR of a date is
      // recognised as STRFTIME. A function missing from both lists has an unknown type.
      const std::string name = support::py::upper(node->as<sql::Func>().name);
      static const std::string_view kDates[] = {"STRPTIME", "MAKE_TIMESTAMP", "DATE_TRUNC", "LAST_DAY"};
      static const std::string_view kTexts[] = {
          "STRFTIME", "CONCAT",  "SUBSTRING", "LPAD",           "RPAD",    "LTRIM", "RTRIM",
          "TRIM",     "REPLACE", "TRANSLATE", "REGEXP_REPLACE", "REVERSE", "CHR",   "TO_BASE64"};
      for (const auto n : kDates)
        if (name == n) return ValueType::date;
      for (const auto n : kTexts)
        if (name == n) return ValueType::text;
      return ValueType::unknown;
    }
    default:
      return ValueType::unknown;
  }
}

std::optional<std::string> string_literal(const sql::NodeP& node) {
  // An empty literal gives an empty string, which is not the same as no value; callers that cannot
  // use empty text test for it themselves.
  if (const auto* s = node ? node->try_as<sql::String>() : nullptr) return s->value;
  return std::nullopt;
}

// Reads a whole number with at most one minus sign, which the tree holds as a negation around the
// digits: -3 is a Neg node over 3. Fractions, exponents and anything computed give no value.
std::optional<long long> integer_literal(const sql::NodeP& node) {
  sql::NodeP operand = node;
  bool negative = false;
  if (operand && operand->kind() == sql::Kind::Unary) {
    const auto& u = operand->as<sql::Unary>();
    if (u.op != sql::UnOp::Neg) return std::nullopt;
    negative = true;
    operand = u.operand;
  }
  const auto* n = operand ? operand->try_as<sql::Number>() : nullptr;
  // Eighteen digits always fit in a long long, so std::stoll cannot overflow and the negation is
  // in range too.
  if (!n || n->text.empty() || n->text.size() > 18 ||
      n->text.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  const long long value = std::stoll(n->text);
  return negative ? -value : value;
}

// Works in two steps, first to an Oracle format and then to strftime. HH24:MI:SS.MS becomes
// HH24:MI:SS.FF3 in the first step: MI and SS are copied whole and only MS is replaced.
std::string date_format_to_strftime(std::string_view format) {
  // Informatica's sub-second tokens become the Oracle fractions the conversion knows. Tokens that share
  // their letters (MM, MI, MON, SS) are stepped over whole, so that HHMMSS keeps its minutes.
  static constexpr std::pair<std::string_view, std::string_view> kTokens[] = {
      {"MON", "MON"}, {"MM", "MM"}, {"MI", "MI"}, {"SS", "SS"}, {"MS", "FF3"}, {"US", "FF6"}, {"NS", "FF9"},
  };
  // A replaced sub-second token grows by one character, so the spare room covers four of them.
  std::string oracle;
  oracle.reserve(format.size() + 4);
  bool quoted = false;
  for (std::size_t i = 0; i < format.size();) {
    // The quote mark itself is copied too. Inside quotes the lookup text is empty and matches no
    // token, so literal words pass through unchanged even if they contain MS or MON.
    if (format[i] == '"') quoted = !quoted;
    const std::string upper = quoted ? std::string() : support::py::upper(format.substr(i, 3));
    // Three characters are enough for the longest token. No token is the beginning of another, so
    // the order of the table does not affect the match.
    const auto* token = std::find_if(std::begin(kTokens), std::end(kTokens),
                                     [&](const auto& t) { return upper.starts_with(t.first); });
    if (token == std::end(kTokens)) {
      oracle += format[i++];
      continue;
    }
    // Tokens that stay the same are copied from the input, which keeps their upper or lower case.
    oracle += token->first == token->second ? std::string(format.substr(i, token->first.size()))
                                            : std::string(token->second);
    i += token->first.size();
  }
  return sql::detail::oracle_format_to_strftime(oracle);
}

// Moves the first argument out but leaves the vector's size unchanged, so args.front() must not be
// read afterwards. The other arguments are untouched.
sql::NodeP first_or_null(Args& args) { return args.empty() ? sql::null() : std::move(args.front()); }

sql::NodeP first_or_star(Args& args) { return args.empty() ? sql::star() : std::move(args.front()); }

}  // namespace detail

// --- Entry ------------------------------------------------------------------------------------------

PortTypes column_types_of(const PortColumns& port_columns, const PortTypes& port_types) {
  // Changes the keys from port names to column names: with IN_QTY mapped to qty, the type of
  // IN_QTY is stored under qty. Unmapped ports keep their name.
  PortTypes types;
  types.reserve(port_types.size());
  for (const auto& [port, type] : port_types) {
    const auto mapped = port_columns.find(port);
    // When two ports map to the same column, the type met first stays.
    types.try_emplace(mapped == port_columns.end() ? port : mapped->second, type);
  }
  return types;
}

// This form owns its maps, and the two pointers refer to members of this same object, so a
// memberwise copy would still point at the source. The types are built from own_columns_ because
// the parameter has been moved from by then, which requires own_columns_ to be declared before
// own_types_.
ExprTranslator::ExprTranslator(PortColumns port_columns, PortTypes port_types)
    : own_columns_(std::move(port_columns)),
      own_types_(column_types_of(own_columns_, port_types)),
      port_columns_(&own_columns_),
      column_types_(&own_types_) {}

// This form borrows the maps, so the scope must outlive the translator. Its column types must
// already be keyed by column name, since nothing is re-keyed here.
ExprTranslator::ExprTranslator(const PortScope& scope)
    : port_columns_(&scope.port_columns), column_types_(&scope.column_types) {}

sql::NodeP ExprTranslator::translate(const Node& tree) {
  // The function name starts empty, and translate_function_call fills it in for its own call. All
  // contexts append to the same warnings_, so the messages follow the order of translation.
  const Context ctx{*this, warnings_, *port_columns_, *column_types_, {}};
  if (const NodeHandler handler = tree_dispatch()[static_cast<std::size_t>(tree.kind)])
    return handler(ctx, tree);
  // Reached for kinds without a handler. Only the first child is translated; with no children the
  // result is NULL.
  ctx.warn("Unexpected tree node '" + std::string(inf::parser::kind_name(tree.kind)) +
           "' \u2014 attempting child translation");
  if (tree.children.empty()) return sql::null();
  return translate(tree.children.front());
}

sql::NodeP ExprTranslator::translate(const Token& token) {
  switch (token.type) {
    case TokenType::SQ_STRING:
      return sql::string(inf::parser::string_literal_value(token.text));
    case TokenType::NUMBER:
      return sql::number(token.text);
    case TokenType::NAME:
      // NULL arrives here as an ordinary name, so it must be tested before the lookup, which would
      // turn it into a column.
      if (support::py::upper(token.text) == "NULL") return sql::null();
      return name_constant_or_column(*port_columns_, token.text);
    default:
      warnings_.push_back("Unexpected token type '" + std::string(inf::parser::token_type_name(token.type)) +
                          "': " + token.text);
      // The token's text is kept as a string literal, so the expression stays complete and the
      // warning names the token.
      return sql::string(token.text);
  }
}

sql::NodeP ExprTranslator::translate(const Child& child) {
  // A child is either an owned node or a bare token. The node pointer is dereferenced without a
  // test, so a child of that form must not be null.
  if (const auto* node = std::get_if<std::unique_ptr<Node>>(&child)) return translate(**node);
  return translate(std::get<Token>(child));
}

sql::NodeP ExprTranslator::translate(const inf::parser::ExprTree& tree) {
  // A missing tree is an error of the caller, not of the expression, so it throws instead of
  // giving a warning and a NULL.
  if (!tree) throw std::invalid_argument("ExprTranslator::translate: no expression tree to translate");
  return translate(*tree);
}

}  // namespace vz::dbt
