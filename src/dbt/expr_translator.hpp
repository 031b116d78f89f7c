// The expression translator: Informatica expression parse trees into dialect-neutral SQL trees, with
// warnings.
#pragma once

#include <array>
#include <cstddef>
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

/// Turns parse trees of Informatica expressions into SQL trees. What has no exact SQL form becomes a
/// warning and a fallback tree; `warnings` keeps every warning of every call, in translation order.
class ExprTranslator {
 public:
  /// The translated arguments of a function call, in source order.
  using Args = std::vector<sql::NodeP>;
  /// A handler of one parse-tree node kind.
  using NodeHandler = sql::NodeP (ExprTranslator::*)(const inf::parser::Node&);
  /// A handler of one Informatica function.
  using FuncHandler = sql::NodeP (ExprTranslator::*)(Args);
  /// One handler per node kind; empty for the kinds that only their parents read (`arg_list`).
  using TreeDispatch = std::array<NodeHandler, static_cast<std::size_t>(inf::parser::NodeKind::arg_list) + 1>;
  /// Upper-case Informatica function name to its handler.
  using FuncMap = std::unordered_map<std::string_view, FuncHandler>;

  /// A translator that maps port names through `port_columns` (every name stands for itself when empty).
  explicit ExprTranslator(PortColumns port_columns = {});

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
  const PortColumns& port_columns() const { return port_columns_; }

  /// The canonical date unit of a translated unit argument: its generic rendering without surrounding
  /// quote characters, upper-cased, looked up among the Informatica date-format tokens (unchanged when
  /// it is not one).
  std::string extract_unit_string(const sql::NodeP& expr) const;

  /// The node-kind dispatch table.
  static const TreeDispatch& tree_dispatch();
  /// FUNC_MAP: the 113 Informatica functions and their handlers.
  static const FuncMap& func_map();

 private:
  void warn(std::string text) { warnings_.push_back(std::move(text)); }
  // The first argument, taken out of the list, or the NULL literal (or the star) when there is none.
  static sql::NodeP first_or_null(Args& args);
  static sql::NodeP first_or_star(Args& args);

  // Frame, operators, literals and names (expr_translator.cpp).
  sql::NodeP translate_token(const inf::parser::Token& token);
  sql::NodeP translate_start(const inf::parser::Node& tree);
  sql::NodeP translate_function_call(const inf::parser::Node& tree);
  sql::NodeP translate_comparison(const inf::parser::Node& tree);
  sql::NodeP translate_and_op(const inf::parser::Node& tree);
  sql::NodeP translate_or_op(const inf::parser::Node& tree);
  sql::NodeP translate_add(const inf::parser::Node& tree);
  sql::NodeP translate_sub(const inf::parser::Node& tree);
  sql::NodeP translate_mul(const inf::parser::Node& tree);
  sql::NodeP translate_div(const inf::parser::Node& tree);
  sql::NodeP translate_mod_op(const inf::parser::Node& tree);
  sql::NodeP translate_concat_op(const inf::parser::Node& tree);
  sql::NodeP translate_not_op(const inf::parser::Node& tree);
  sql::NodeP translate_neg(const inf::parser::Node& tree);
  sql::NodeP translate_pos(const inf::parser::Node& tree);
  sql::NodeP translate_is_null(const inf::parser::Node& tree);
  sql::NodeP translate_is_not_null(const inf::parser::Node& tree);
  sql::NodeP translate_in_op(const inf::parser::Node& tree);
  sql::NodeP translate_not_in_op(const inf::parser::Node& tree);
  sql::NodeP translate_null_const(const inf::parser::Node& tree);
  sql::NodeP translate_star_arg(const inf::parser::Node& tree);
  sql::NodeP translate_string_literal(const inf::parser::Node& tree);
  sql::NodeP translate_number_literal(const inf::parser::Node& tree);
  sql::NodeP translate_variable(const inf::parser::Node& tree);
  sql::NodeP translate_parameter(const inf::parser::Node& tree);
  sql::NodeP translate_session_var(const inf::parser::Node& tree);
  sql::NodeP translate_unconnected_call(const inf::parser::Node& tree);
  sql::NodeP name_constant_or_column(const std::string& name);

  // Aggregate and window functions (expr_funcs_aggregate_window.cpp).
  sql::NodeP func_avg(Args args);
  sql::NodeP func_count(Args args);
  sql::NodeP func_max(Args args);
  sql::NodeP func_min(Args args);
  sql::NodeP func_sum(Args args);
  sql::NodeP func_stddev(Args args);
  sql::NodeP func_variance(Args args);
  sql::NodeP func_first(Args args);
  sql::NodeP func_last(Args args);
  sql::NodeP func_median(Args args);
  sql::NodeP func_percentile(Args args);
  sql::NodeP func_movingavg(Args args);
  sql::NodeP func_movingsum(Args args);
  sql::NodeP func_complex_agg(std::string_view name, Args args);
  sql::NodeP func_lag(Args args);
  sql::NodeP func_lead(Args args);
  sql::NodeP func_rank(Args args);
  sql::NodeP func_cume(Args args);

  // Choice, list, conditional, test, lookup, regular-expression and variable functions
  // (expr_funcs_conditional_choice.cpp).
  sql::NodeP func_choose(Args args);
  sql::NodeP func_indexof(Args args);
  sql::NodeP func_greatest(Args args);
  sql::NodeP func_least(Args args);
  sql::NodeP func_in(Args args);
  sql::NodeP func_iif(Args args);
  sql::NodeP func_decode(Args args);
  sql::NodeP func_isnull(Args args);
  sql::NodeP func_is_date(Args args);
  sql::NodeP func_is_number(Args args);
  sql::NodeP func_is_spaces(Args args);
  sql::NodeP func_lookup(Args args);
  sql::NodeP func_reg_extract(Args args);
  sql::NodeP func_reg_match(Args args);
  sql::NodeP func_reg_replace(Args args);
  sql::NodeP func_setvariable(Args args);
  sql::NodeP func_setmaxvariable(Args args);
  sql::NodeP func_setminvariable(Args args);
  sql::NodeP func_setcountvariable(Args args);
  sql::NodeP func_abort(Args args);
  sql::NodeP func_error(Args args);

  // Date functions (expr_funcs_date.cpp).
  sql::NodeP func_add_to_date(Args args);
  sql::NodeP func_date_compare(Args args);
  sql::NodeP func_date_diff(Args args);
  sql::NodeP func_get_date_part(Args args);
  sql::NodeP func_last_day(Args args);
  sql::NodeP func_make_date_time(Args args);
  sql::NodeP func_set_date_part(Args args);
  sql::NodeP func_systimestamp(Args args);

  // String, binary and conversion functions (expr_funcs_string_conversion.cpp).
  sql::NodeP func_ascii(Args args);
  sql::NodeP func_binary_compare(Args args);
  sql::NodeP func_binary_concat(Args args);
  sql::NodeP func_binary_length(Args args);
  sql::NodeP func_binary_section(Args args);
  sql::NodeP func_chr(Args args);
  sql::NodeP func_chrcode(Args args);
  sql::NodeP func_concat(Args args);
  sql::NodeP func_initcap(Args args);
  sql::NodeP func_instr(Args args);
  sql::NodeP func_length(Args args);
  sql::NodeP func_lower(Args args);
  sql::NodeP func_lpad(Args args);
  sql::NodeP func_ltrim(Args args);
  sql::NodeP func_metaphone(Args args);
  sql::NodeP func_replacechr(Args args);
  sql::NodeP func_replacestr(Args args);
  sql::NodeP func_reverse(Args args);
  sql::NodeP func_rpad(Args args);
  sql::NodeP func_rtrim(Args args);
  sql::NodeP func_soundex(Args args);
  sql::NodeP func_substr(Args args);
  sql::NodeP func_upper(Args args);
  sql::NodeP func_to_bigint(Args args);
  sql::NodeP func_to_char(Args args);
  sql::NodeP func_to_date(Args args);
  sql::NodeP func_to_decimal(Args args);
  sql::NodeP func_to_float(Args args);
  sql::NodeP func_to_integer(Args args);
  sql::NodeP func_to_number(Args args);

  // Numeric, trigonometric, financial, encoding, hashing and encryption functions
  // (expr_funcs_numeric_encoding.cpp).
  sql::NodeP func_abs(Args args);
  sql::NodeP func_ceil(Args args);
  sql::NodeP func_exp(Args args);
  sql::NodeP func_floor(Args args);
  sql::NodeP func_ln(Args args);
  sql::NodeP func_log(Args args);
  sql::NodeP func_mod(Args args);
  sql::NodeP func_power(Args args);
  sql::NodeP func_rand(Args args);
  sql::NodeP func_round(Args args);
  sql::NodeP func_sign(Args args);
  sql::NodeP func_sqrt(Args args);
  sql::NodeP func_trunc(Args args);
  sql::NodeP func_cos(Args args);
  sql::NodeP func_cosh(Args args);
  sql::NodeP func_sin(Args args);
  sql::NodeP func_sinh(Args args);
  sql::NodeP func_tan(Args args);
  sql::NodeP func_tanh(Args args);
  sql::NodeP func_fv(Args args);
  sql::NodeP func_nper(Args args);
  sql::NodeP func_pmt(Args args);
  sql::NodeP func_pv(Args args);
  sql::NodeP func_rate(Args args);
  sql::NodeP func_financial(std::string_view name, Args args);
  sql::NodeP func_aes_decrypt(Args args);
  sql::NodeP func_aes_encrypt(Args args);
  sql::NodeP func_compress(Args args);
  sql::NodeP func_convert_base(Args args);
  sql::NodeP func_crc32(Args args);
  sql::NodeP func_dec_base64(Args args);
  sql::NodeP func_dec_hex(Args args);
  sql::NodeP func_decompress(Args args);
  sql::NodeP func_ebcdic_iso88591(Args args);
  sql::NodeP func_enc_base64(Args args);
  sql::NodeP func_enc_hex(Args args);
  sql::NodeP func_md5(Args args);
  sql::NodeP func_sha256(Args args);

  PortColumns port_columns_;
  std::vector<std::string> warnings_;
};

}  // namespace vz::dbt
