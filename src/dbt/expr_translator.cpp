// The translator's frame: dispatch by node kind and by function name, operators, literals and names.
#include "dbt/expr_translator.hpp"

#include <utility>

#include "dbt/sql_override_cleanup.hpp"
#include "sql/builders.hpp"
#include "support/text.hpp"

namespace vz::dbt {

using inf::parser::Child;
using inf::parser::Node;
using inf::parser::NodeKind;
using inf::parser::Token;
using inf::parser::TokenType;

namespace {

// Names that stand for the current date and time.
bool is_date_variable(std::string_view upper_name) {
  return upper_name == "SYSDATE" || upper_name == "SESSSTARTTIME" || upper_name == "SYSTIMESTAMP" ||
         upper_name == "WORKFLOWSTARTTIME";
}

// The Update Strategy constants and their values.
const char* dd_constant(std::string_view upper_name) {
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
  return std::nullopt;
}

// The value of a quoted Informatica string: without its enclosing quotes, doubled quotes undone.
std::string string_value(std::string_view text) {
  if (text.empty() || text.front() != '\'' || text.back() != '\'') return std::string(text);
  const std::string_view inner = text.size() >= 2 ? text.substr(1, text.size() - 2) : std::string_view{};
  std::string value;
  value.reserve(inner.size());
  for (std::size_t i = 0; i < inner.size(); ++i) {
    value += inner[i];
    if (inner[i] == '\'' && i + 1 < inner.size() && inner[i + 1] == '\'') ++i;
  }
  return value;
}

}  // namespace

ExprTranslator::ExprTranslator(PortColumns port_columns) : port_columns_(std::move(port_columns)) {}

const ExprTranslator::TreeDispatch& ExprTranslator::tree_dispatch() {
  static const TreeDispatch kDispatch = [] {
    TreeDispatch table{};
    auto set = [&table](NodeKind kind, NodeHandler handler) {
      table[static_cast<std::size_t>(kind)] = handler;
    };
    set(NodeKind::start, &ExprTranslator::translate_start);
    set(NodeKind::function_call, &ExprTranslator::translate_function_call);
    set(NodeKind::variable, &ExprTranslator::translate_variable);
    set(NodeKind::comparison, &ExprTranslator::translate_comparison);
    set(NodeKind::and_op, &ExprTranslator::translate_and_op);
    set(NodeKind::or_op, &ExprTranslator::translate_or_op);
    set(NodeKind::not_op, &ExprTranslator::translate_not_op);
    set(NodeKind::add, &ExprTranslator::translate_add);
    set(NodeKind::sub, &ExprTranslator::translate_sub);
    set(NodeKind::mul, &ExprTranslator::translate_mul);
    set(NodeKind::div, &ExprTranslator::translate_div);
    set(NodeKind::mod_op, &ExprTranslator::translate_mod_op);
    set(NodeKind::concat_op, &ExprTranslator::translate_concat_op);
    set(NodeKind::neg, &ExprTranslator::translate_neg);
    set(NodeKind::pos, &ExprTranslator::translate_pos);
    set(NodeKind::is_null, &ExprTranslator::translate_is_null);
    set(NodeKind::is_not_null, &ExprTranslator::translate_is_not_null);
    set(NodeKind::in_op, &ExprTranslator::translate_in_op);
    set(NodeKind::not_in_op, &ExprTranslator::translate_not_in_op);
    set(NodeKind::null_const, &ExprTranslator::translate_null_const);
    set(NodeKind::star_arg, &ExprTranslator::translate_star_arg);
    set(NodeKind::parameter, &ExprTranslator::translate_parameter);
    set(NodeKind::session_var, &ExprTranslator::translate_session_var);
    set(NodeKind::unconnected_call, &ExprTranslator::translate_unconnected_call);
    set(NodeKind::string_literal, &ExprTranslator::translate_string_literal);
    set(NodeKind::number_literal, &ExprTranslator::translate_number_literal);
    return table;
  }();
  return kDispatch;
}

const ExprTranslator::FuncMap& ExprTranslator::func_map() {
  using T = ExprTranslator;
  static const FuncMap kFuncMap = {
      // Aggregate and window functions.
      {"AVG", &T::func_avg},
      {"COUNT", &T::func_count},
      {"FIRST", &T::func_first},
      {"LAST", &T::func_last},
      {"MAX", &T::func_max},
      {"MEDIAN", &T::func_median},
      {"MIN", &T::func_min},
      {"MOVINGAVG", &T::func_movingavg},
      {"MOVINGSUM", &T::func_movingsum},
      {"PERCENTILE", &T::func_percentile},
      {"STDDEV", &T::func_stddev},
      {"SUM", &T::func_sum},
      {"VARIANCE", &T::func_variance},
      {"CUME", &T::func_cume},
      {"LAG", &T::func_lag},
      {"LEAD", &T::func_lead},
      {"RANK", &T::func_rank},
      // Choice and list functions.
      {"CHOOSE", &T::func_choose},
      {"GREATEST", &T::func_greatest},
      {"IN", &T::func_in},
      {"INDEXOF", &T::func_indexof},
      {"LEAST", &T::func_least},
      // Conditional, test, lookup and control functions.
      {"ABORT", &T::func_abort},
      {"DECODE", &T::func_decode},
      {"ERROR", &T::func_error},
      {"IIF", &T::func_iif},
      {"ISNULL", &T::func_isnull},
      {"IS_DATE", &T::func_is_date},
      {"IS_NUMBER", &T::func_is_number},
      {"IS_SPACES", &T::func_is_spaces},
      {"LOOKUP", &T::func_lookup},
      // Regular expressions.
      {"REG_EXTRACT", &T::func_reg_extract},
      {"REG_MATCH", &T::func_reg_match},
      {"REG_REPLACE", &T::func_reg_replace},
      // Variable functions.
      {"SETVARIABLE", &T::func_setvariable},
      {"SETMAXVARIABLE", &T::func_setmaxvariable},
      {"SETMINVARIABLE", &T::func_setminvariable},
      {"SETCOUNTVARIABLE", &T::func_setcountvariable},
      // Date functions.
      {"ADD_TO_DATE", &T::func_add_to_date},
      {"DATE_COMPARE", &T::func_date_compare},
      {"DATE_DIFF", &T::func_date_diff},
      {"GET_DATE_PART", &T::func_get_date_part},
      {"LAST_DAY", &T::func_last_day},
      {"MAKE_DATE_TIME", &T::func_make_date_time},
      {"SET_DATE_PART", &T::func_set_date_part},
      {"SYSTIMESTAMP", &T::func_systimestamp},
      // String and binary functions.
      {"ASCII", &T::func_ascii},
      {"BINARY_COMPARE", &T::func_binary_compare},
      {"BINARY_CONCAT", &T::func_binary_concat},
      {"BINARY_LENGTH", &T::func_binary_length},
      {"BINARY_SECTION", &T::func_binary_section},
      {"CHR", &T::func_chr},
      {"CHRCODE", &T::func_chrcode},
      {"CONCAT", &T::func_concat},
      {"INITCAP", &T::func_initcap},
      {"INSTR", &T::func_instr},
      {"LENGTH", &T::func_length},
      {"LOWER", &T::func_lower},
      {"LPAD", &T::func_lpad},
      {"LTRIM", &T::func_ltrim},
      {"METAPHONE", &T::func_metaphone},
      {"REPLACECHR", &T::func_replacechr},
      {"REPLACESTR", &T::func_replacestr},
      {"REVERSE", &T::func_reverse},
      {"RPAD", &T::func_rpad},
      {"RTRIM", &T::func_rtrim},
      {"SOUNDEX", &T::func_soundex},
      {"SUBSTR", &T::func_substr},
      {"UPPER", &T::func_upper},
      // Conversion functions.
      {"TO_BIGINT", &T::func_to_bigint},
      {"TO_CHAR", &T::func_to_char},
      {"TO_DATE", &T::func_to_date},
      {"TO_DECIMAL", &T::func_to_decimal},
      {"TO_FLOAT", &T::func_to_float},
      {"TO_INTEGER", &T::func_to_integer},
      {"TO_NUMBER", &T::func_to_number},
      // Numeric functions.
      {"ABS", &T::func_abs},
      {"CEIL", &T::func_ceil},
      {"EXP", &T::func_exp},
      {"FLOOR", &T::func_floor},
      {"LN", &T::func_ln},
      {"LOG", &T::func_log},
      {"MOD", &T::func_mod},
      {"POWER", &T::func_power},
      {"RAND", &T::func_rand},
      {"ROUND", &T::func_round},
      {"SIGN", &T::func_sign},
      {"SQRT", &T::func_sqrt},
      {"TRUNC", &T::func_trunc},
      // Trigonometric and hyperbolic functions.
      {"COS", &T::func_cos},
      {"COSH", &T::func_cosh},
      {"SIN", &T::func_sin},
      {"SINH", &T::func_sinh},
      {"TAN", &T::func_tan},
      {"TANH", &T::func_tanh},
      // Financial functions.
      {"FV", &T::func_fv},
      {"NPER", &T::func_nper},
      {"PMT", &T::func_pmt},
      {"PV", &T::func_pv},
      {"RATE", &T::func_rate},
      // Encoding, hashing, compression and encryption functions.
      {"AES_DECRYPT", &T::func_aes_decrypt},
      {"AES_ENCRYPT", &T::func_aes_encrypt},
      {"COMPRESS", &T::func_compress},
      {"CONVERT_BASE", &T::func_convert_base},
      {"CRC32", &T::func_crc32},
      {"DEC_BASE64", &T::func_dec_base64},
      {"DEC_HEX", &T::func_dec_hex},
      {"DECOMPRESS", &T::func_decompress},
      {"EBCDIC_ISO88591", &T::func_ebcdic_iso88591},
      {"ENC_BASE64", &T::func_enc_base64},
      {"ENC_HEX", &T::func_enc_hex},
      {"MD5", &T::func_md5},
      {"SHA256", &T::func_sha256},
  };
  return kFuncMap;
}

// --- Entry ------------------------------------------------------------------------------------------

sql::NodeP ExprTranslator::translate(const Node& tree) {
  if (const NodeHandler handler = tree_dispatch()[static_cast<std::size_t>(tree.kind)])
    return (this->*handler)(tree);
  warn("Unexpected tree node '" + std::string(inf::parser::kind_name(tree.kind)) +
       "' \u2014 attempting child translation");
  if (tree.children.empty()) return sql::null();
  return translate(tree.children.front());
}

sql::NodeP ExprTranslator::translate(const Token& token) { return translate_token(token); }

sql::NodeP ExprTranslator::translate(const Child& child) {
  if (const auto* node = std::get_if<std::unique_ptr<Node>>(&child)) return translate(**node);
  return translate_token(std::get<Token>(child));
}

sql::NodeP ExprTranslator::translate(const inf::parser::ExprTree& tree) {
  if (!tree) throw std::invalid_argument("ExprTranslator::translate: no expression tree to translate");
  return translate(*tree);
}

sql::NodeP ExprTranslator::first_or_null(Args& args) {
  return args.empty() ? sql::null() : std::move(args.front());
}

sql::NodeP ExprTranslator::first_or_star(Args& args) {
  return args.empty() ? sql::star() : std::move(args.front());
}

// --- Function calls ---------------------------------------------------------------------------------

sql::NodeP ExprTranslator::translate_function_call(const Node& tree) {
  std::string name = support::py::upper(tree.token(0).text);
  Args args;
  if (tree.is_node(1)) {
    const Node& arg_list = tree.node(1);
    args.reserve(arg_list.children.size());
    for (const Child& arg : arg_list.children) args.push_back(translate(arg));
  }
  const auto& functions = func_map();
  const auto found = functions.find(name);
  if (found == functions.end()) {
    warn("Unknown Informatica function '" + name + "' \u2014 emitted as-is. Verify in target.");
    return sql::func(name, std::move(args));
  }
  try {
    return (this->*found->second)(std::move(args));
  } catch (const UnsupportedFunction& error) {
    warn("Unsupported function '" + name + "': " + error.what());
    return sql::null();
  }
}

// --- Operators --------------------------------------------------------------------------------------

sql::NodeP ExprTranslator::translate_start(const Node& tree) { return translate(tree.children.at(0)); }

namespace {
// A binary node over the two operands, the left one translated first so that its warnings come first.
sql::NodeP binary_node(ExprTranslator& translator, const Node& tree, sql::BinOp op) {
  sql::NodeP left = translator.translate(tree.children.at(0));
  sql::NodeP right = translator.translate(tree.children.at(1));
  return sql::binary(op, std::move(left), std::move(right));
}
}  // namespace

sql::NodeP ExprTranslator::translate_and_op(const Node& tree) {
  return binary_node(*this, tree, sql::BinOp::And);
}
sql::NodeP ExprTranslator::translate_or_op(const Node& tree) {
  return binary_node(*this, tree, sql::BinOp::Or);
}
sql::NodeP ExprTranslator::translate_add(const Node& tree) {
  return binary_node(*this, tree, sql::BinOp::Add);
}
sql::NodeP ExprTranslator::translate_sub(const Node& tree) {
  return binary_node(*this, tree, sql::BinOp::Sub);
}
sql::NodeP ExprTranslator::translate_mul(const Node& tree) {
  return binary_node(*this, tree, sql::BinOp::Mul);
}
sql::NodeP ExprTranslator::translate_div(const Node& tree) {
  return binary_node(*this, tree, sql::BinOp::Div);
}
sql::NodeP ExprTranslator::translate_mod_op(const Node& tree) {
  return binary_node(*this, tree, sql::BinOp::Mod);
}
sql::NodeP ExprTranslator::translate_concat_op(const Node& tree) {
  return binary_node(*this, tree, sql::BinOp::Concat);
}

sql::NodeP ExprTranslator::translate_comparison(const Node& tree) {
  sql::NodeP left = translate(tree.children.at(0));
  const std::string& op_text = tree.token(1).text;
  sql::NodeP right = translate(tree.children.at(2));
  auto op = comparison_op(op_text);
  if (!op) {
    warn("Unknown comparison operator '" + op_text + "'");
    op = sql::BinOp::Eq;
  }
  return sql::binary(*op, std::move(left), std::move(right));
}

sql::NodeP ExprTranslator::translate_not_op(const Node& tree) {
  return sql::not_(translate(tree.children.at(0)));
}

sql::NodeP ExprTranslator::translate_neg(const Node& tree) {
  return sql::neg(translate(tree.children.at(0)));
}

sql::NodeP ExprTranslator::translate_pos(const Node& tree) { return translate(tree.children.at(0)); }

sql::NodeP ExprTranslator::translate_is_null(const Node& tree) {
  return sql::is_null(translate(tree.children.at(0)));
}

sql::NodeP ExprTranslator::translate_is_not_null(const Node& tree) {
  return sql::not_(sql::is_null(translate(tree.children.at(0))));
}

sql::NodeP ExprTranslator::translate_in_op(const Node& tree) {
  sql::NodeP subject = translate(tree.children.at(0));
  const Node& list = tree.node(1);
  std::vector<sql::NodeP> items;
  items.reserve(list.children.size());
  for (const Child& item : list.children) items.push_back(translate(item));
  return sql::in(std::move(subject), std::move(items));
}

sql::NodeP ExprTranslator::translate_not_in_op(const Node& tree) { return sql::not_(translate_in_op(tree)); }

// --- Literals ---------------------------------------------------------------------------------------

sql::NodeP ExprTranslator::translate_null_const(const Node&) { return sql::null(); }

sql::NodeP ExprTranslator::translate_star_arg(const Node&) { return sql::star(); }

sql::NodeP ExprTranslator::translate_string_literal(const Node& tree) {
  return sql::string(string_value(tree.token(0).text));
}

sql::NodeP ExprTranslator::translate_number_literal(const Node& tree) {
  return sql::number(tree.token(0).text);
}

sql::NodeP ExprTranslator::translate_token(const Token& token) {
  switch (token.type) {
    case TokenType::SQ_STRING:
      return sql::string(string_value(token.text));
    case TokenType::NUMBER:
      return sql::number(token.text);
    case TokenType::NAME:
      if (support::py::upper(token.text) == "NULL") return sql::null();
      return name_constant_or_column(token.text);
    default:
      warn("Unexpected token type '" + std::string(inf::parser::token_type_name(token.type)) +
           "': " + token.text);
      return sql::string(token.text);
  }
}

// --- Names ------------------------------------------------------------------------------------------

sql::NodeP ExprTranslator::name_constant_or_column(const std::string& name) {
  const std::string upper = support::py::upper(name);
  if (is_date_variable(upper)) return sql::current_timestamp();
  if (const char* value = dd_constant(upper)) return sql::number(value);
  if (upper == "TRUE") return sql::boolean(true);
  if (upper == "FALSE") return sql::boolean(false);
  const auto mapped = port_columns_.find(name);
  return sql::column(mapped == port_columns_.end() ? name : mapped->second);
}

sql::NodeP ExprTranslator::translate_variable(const Node& tree) {
  return name_constant_or_column(tree.token(0).text);
}

sql::NodeP ExprTranslator::translate_parameter(const Node& tree) {
  const std::string& text = tree.token(0).text;
  if (text.starts_with("$$")) {
    const std::string name = text.substr(2);
    warn("Mapping parameter '" + text + "' -> dbt var('" + name + "')");
    return sql::column(std::string(VAR_SENTINEL_PREFIX) + name + std::string(VAR_SENTINEL_SUFFIX));
  }
  warn("Mapping parameter '" + text + "' has no SQL equivalent \u2014 emitting NULL");
  return sql::null();
}

sql::NodeP ExprTranslator::translate_session_var(const Node& tree) {
  const std::string& text = tree.token(0).text;
  warn((text.starts_with("$PM") ? "Runtime variable '" : "Session variable '") + text +
       "' has no SQL equivalent \u2014 emitting NULL");
  return sql::null();
}

sql::NodeP ExprTranslator::translate_unconnected_call(const Node& tree) {
  std::vector<std::string_view> names;
  for (std::size_t i = 0; i < tree.children.size(); ++i)
    if (tree.is_token(i)) names.push_back(tree.token(i).text);
  const std::string call = names.size() >= 2 ? std::string(names[0]) + "." + std::string(names[1])
                                             : std::string(tree.token(0).text);
  warn("Unconnected port call ':" + call + "' \u2014 emitting NULL");
  return sql::null();
}

}  // namespace vz::dbt
