// Analysis of an Update Strategy expression: which DML actions it assigns, under which conditions,
// and which rows it rejects and why.
#include <exception>

#include "dbt/expr_translator.hpp"
#include "dbt/update_strategy.hpp"
#include "inf/parser/expression_parser.hpp"
#include "sql/api.hpp"
#include "support/logging.hpp"
#include "support/text.hpp"

namespace vz::dbt {

namespace {

using inf::parser::Child;
using inf::parser::Node;
using inf::parser::NodeKind;
using inf::parser::Token;
using inf::parser::TokenType;

const support::Logger& logger() { return support::module_logger<"vastrel_zelto.dbt.corvint">(); }

// Input text in log lines is cut to 80 characters.
std::string excerpt(std::string_view text) { return support::py::truncate_chars(text, 80); }

// One condition of an enclosing branch, and whether it needs parentheses when joined with AND. A false
// branch's part is the negation of the branch condition `positive`.
struct ConditionPart {
  // The Informatica text of the condition, which for a negated part already includes the NOT.
  std::string text;
  bool looser_than_and = false;
  bool negated = false;
  // Set only for a negated part; sql_condition_of translates this text and adds the negation
  // itself.
  std::string positive;
};

using Conditions = std::vector<ConditionPart>;

// One action the walk found, under the conjunction of its enclosing conditions.
struct ActionRecord {
  // The parts joined to one Informatica text, absent when the action stands under no condition.
  std::optional<std::string> condition;
  DmlAction action;
  std::optional<std::string> reason;  // ERROR calls only
  // Kept beside the joined text because each part is translated to SQL on its own.
  Conditions parts;
};

// A single part needs no parentheses, while an OR among several does: `A = 1 OR B = 2` and `C = 3`
// give `(A = 1 OR B = 2) AND C = 3`.
std::optional<std::string> joined(const Conditions& parts) {
  if (parts.empty()) return std::nullopt;
  if (parts.size() == 1) return parts.front().text;
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += " AND ";
    out += parts[i].looser_than_and ? "(" + parts[i].text + ")" : parts[i].text;
  }
  return out;
}

// Works on a copy, so the conditions added for one branch do not leak into its siblings.
Conditions with(const Conditions& parents, std::initializer_list<ConditionPart> more) {
  Conditions out = parents;
  out.insert(out.end(), more);
  return out;
}

// The text comes wrapped in NOT (...), so it never needs further parentheses under AND.
ConditionPart negation(const ConditionPart& part) {
  return {"NOT (" + part.text + ")", false, true, part.text};
}

// Null when the child is a token.
const Node* as_node(const Child& child) {
  const auto* node = std::get_if<std::unique_ptr<Node>>(&child);
  return node ? node->get() : nullptr;
}

std::string upper_name(const Node& call) {
  return call.is_token(0) ? support::py::upper(call.token(0).text) : std::string();
}

std::optional<DmlAction> dd_constant(const Node& node) {
  if (node.kind == NodeKind::variable && node.is_token(0)) return action_from_dd_name(node.token(0).text);
  return std::nullopt;
}

// The message of an ERROR call (empty when it has no literal message), or nothing for other nodes.
std::optional<std::string> error_call_message(const Node& node) {
  // Nothing means that the node is no ERROR call, while an empty text means an ERROR call without
  // a literal message, which still rejects the row. Callers must therefore test for presence, not
  // for emptiness.
  if (node.kind != NodeKind::function_call || upper_name(node) != "ERROR") return std::nullopt;
  if (!node.is_node(1) || node.node(1).kind != NodeKind::arg_list || node.node(1).children.empty()) {
    return std::string();
  }
  const Child& first = node.node(1).children.front();
  const Token* literal = std::get_if<Token>(&first);
  // The literal may be a bare token or wrapped in a string_literal node; both shapes are accepted.
  if (const Node* arg = as_node(first); arg && arg->kind == NodeKind::string_literal && arg->is_token(0)) {
    literal = &arg->token(0);
  }
  if (literal == nullptr || literal->type != TokenType::SQ_STRING) return std::string();
  return inf::parser::string_literal_value(literal->text);
}

bool has_parameters(const Node& node) {
  if (node.kind == NodeKind::parameter) return true;
  for (const auto& child : node.children) {
    if (const auto* token = std::get_if<Token>(&child)) {
      if (token->type == TokenType::MAPPING_PARAM) return true;
    } else if (has_parameters(*as_node(child))) {
      return true;
    }
  }
  return false;
}

// The arguments of an IIF or DECODE call of the given name with at least three of them, or none.
const Node* branch_arguments(const Node& node, std::string_view name) {
  // The name must be given in upper case, since it is compared with the upper-cased name of the
  // call.
  if (node.kind != NodeKind::function_call || node.children.size() < 2 || upper_name(node) != name)
    return nullptr;
  const Node* args = as_node(node.children[1]);
  return (args != nullptr && args->children.size() >= 3) ? args : nullptr;
}

// Used for conditions as they are written; `negated` stays false and `positive` empty until
// negation() builds the opposite part.
ConditionPart condition_of(const Child& child) {
  ConditionPart part;
  part.text = tree_to_informatica_str(child);
  part.looser_than_and = detail::is_looser_than_and(child);
  return part;
}

// Declared ahead because the two overloads call each other.
void walk_for_actions(const Node& node, const Conditions& parents, std::vector<ActionRecord>& results);

void walk_for_actions(const Child& child, const Conditions& parents, std::vector<ActionRecord>& results) {
  if (const auto* token = std::get_if<Token>(&child)) {
    // An action constant can also appear as a bare name token; other tokens carry no action.
    if (token->type != TokenType::NAME) return;
    if (const auto action = action_from_dd_name(token->text))
      results.push_back({joined(parents), *action, {}, parents});
    return;
  }
  walk_for_actions(*as_node(child), parents, results);
}

// Collects each action with the conditions on the way down to it. Constants and ERROR calls end
// the descent, IIF and DECODE add conditions, and any other node passes its parents' conditions on
// to its children.
void walk_for_actions(const Node& node, const Conditions& parents, std::vector<ActionRecord>& results) {
  if (const auto action = dd_constant(node)) {
    results.push_back({joined(parents), *action, std::nullopt, parents});
    return;
  }
  if (auto message = error_call_message(node)) {
    results.push_back({joined(parents), DmlAction::REJECT, std::move(message), parents});
    return;
  }
  if (const Node* args = branch_arguments(node, "IIF")) {
    // The condition argument is not walked itself; only the two branches can yield actions. `IIF(A
    // > 0, DD_INSERT, DD_REJECT)` gives an insert under `A > 0` and a reject under `NOT (A > 0)`.
    const ConditionPart condition = condition_of(args->children[0]);
    walk_for_actions(args->children[1], with(parents, {condition}), results);
    walk_for_actions(args->children[2], with(parents, {negation(condition)}), results);
    return;
  }
  if (const Node* args = branch_arguments(node, "DECODE")) {
    const auto& items = args->children;
    // With TRUE as its first argument, DECODE lists conditions; otherwise it lists values to
    // compare with that argument.
    const bool true_form = support::py::upper(tree_to_informatica_str(items[0])) == "TRUE";
    // The first matching pair wins, so each result stands under the negations of all earlier
    // pairs. `DECODE(TRUE, A = 1, DD_INSERT, B = 2, DD_UPDATE, DD_REJECT)` updates under `NOT (A =
    // 1) AND B = 2` and rejects under `NOT (A = 1) AND NOT (B = 2)`.
    Conditions negations = parents;
    for (std::size_t i = 1; i < items.size(); i += 2) {
      // In that example the six arguments pair up at 1 and 3, and index 5 is left alone as the
      // default.
      if (i + 1 >= items.size()) {  // the unpaired last argument: the default
        walk_for_actions(items[i], negations, results);
        break;
      }
      ConditionPart condition;
      if (true_form) {
        condition = condition_of(items[i]);
      } else {
        // `DECODE(STATUS, 'D', DD_DELETE, DD_INSERT)` gives `STATUS = 'D'` for the delete. A
        // comparison binds tighter than AND, so looser_than_and stays false.
        condition.text = detail::informatica_comparison_operand(items[0]) + " = " +
                         detail::informatica_comparison_operand(items[i]);
      }
      walk_for_actions(items[i + 1], with(negations, {condition}), results);
      // Added only after the pair's own result is walked, since that result needs the condition to
      // hold.
      negations.push_back(negation(condition));
    }
    return;
  }
  for (const auto& child : node.children) walk_for_actions(child, parents, results);
}

// Gives nothing when the text yields no tree or the translator throws, which leaves the fallback
// to the caller.
std::optional<std::string> translate_condition_to_sql(const std::string& informatica) {
  const inf::parser::ExprTree tree = inf::parser::parse_expression(informatica);
  if (!tree) return std::nullopt;
  try {
    ExprTranslator translator;
    return sql::render(translator.translate(*tree), "duckdb");
  } catch (const std::exception&) {
    logger()->debug("Failed to translate condition: {}", excerpt(informatica));
    return std::nullopt;
  }
}

// The SQL of a branch's conditions. The tool takes a branch when its condition is TRUE and the false
// branch when it is FALSE or NULL, so a negation is written IS NOT TRUE: NOT would leave NULL, and a row
// the tool sends down the false branch would escape the condition.
std::optional<std::string> sql_condition_of(const Conditions& parts) {
  std::string out;
  for (const auto& part : parts) {
    const auto sql = translate_condition_to_sql(part.negated ? part.positive : part.text);
    // One part without SQL voids the whole conjunction, because leaving it out would select more
    // rows than the branch takes.
    if (!sql || sql->empty()) return std::nullopt;
    if (!out.empty()) out += " AND ";
    if (part.negated) {
      // For the false branch of `A > 0` this writes `(A > 0) IS NOT TRUE`, which also selects the
      // rows where A is NULL.
      out += "(" + *sql + ") IS NOT TRUE";
    } else {
      out += parts.size() > 1 && part.looser_than_and ? "(" + *sql + ")" : *sql;
    }
  }
  return out;
}

// Turns the walk's records into the analysis. Every record adds its action; rejects also add a
// reason entry, and the SQL conditions of those entries are joined at the end.
void fill_from_records(UpdateStrategyAnalysis& analysis, const std::vector<ActionRecord>& records) {
  for (const auto& record : records) {
    analysis.actions.insert(record.action);
    const bool conditional = record.condition && !record.condition->empty();
    if (conditional) analysis.action_conditions[std::string(action_value(record.action))] = *record.condition;
    if (record.action != DmlAction::REJECT) continue;
    const bool has_reason = record.reason && !record.reason->empty();
    if (conditional) {
      // The parts are translated rather than the joined text, so that each negation can be written
      // in its NULL-aware form.
      const auto sql = sql_condition_of(record.parts);
      // The reject model then tests the condition as the ETL tool wrote it.
      if (!sql || sql->empty())
        analysis.warnings.push_back(
            "Update Strategy reject condition '" + excerpt(*record.condition) +
            "' could not be translated \u2014 written as the ETL tool wrote it, verify");
      analysis.reject_reasons.push_back(
          {.condition = record.condition,
           .sql_condition = (sql && !sql->empty()) ? *sql : *record.condition,
           .reason = has_reason ? *record.reason : generate_reject_reason(*record.condition)});
    } else if (has_reason) {
      // An ERROR call under no condition leaves only its message, so the loop below passes over
      // this entry.
      analysis.reject_reasons.push_back(
          {.condition = std::nullopt, .sql_condition = std::nullopt, .reason = record.reason});
    }
  }
  std::string reject_condition;
  for (const auto& entry : analysis.reject_reasons) {
    if (!entry.sql_condition || entry.sql_condition->empty()) continue;
    // The entries need no parentheses of their own, as OR binds more loosely than the ANDs inside
    // them. Code that puts the joined text into a larger condition has to wrap it, as
    // merge_table_loads does.
    if (!reject_condition.empty()) reject_condition += "\n  OR ";
    reject_condition += *entry.sql_condition;
  }
  if (!reject_condition.empty()) analysis.reject_condition = std::move(reject_condition);
}

}  // namespace

UpdateStrategyAnalysis analyze_update_strategy(const std::string& expression) {
  UpdateStrategyAnalysis analysis;
  analysis.original_expression = expression;
  // A blank expression is an ordinary insert and gives no warning, unlike the fallbacks below.
  if (support::py::is_blank(expression)) {
    analysis.actions = {DmlAction::INSERT};
    return analysis;
  }

  inf::parser::ExprTree tree;
  try {
    // A failed parse shows itself in two ways, an exception or an empty tree; both end in {INSERT}
    // with a warning.
    tree = inf::parser::parse_expression(expression);
  } catch (const std::exception& error) {
    logger()->warn("Failed to parse Update Strategy expression: {} \u2014 {}", excerpt(expression),
                   error.what());
    analysis.actions = {DmlAction::INSERT};
    analysis.warnings.push_back(std::string("Failed to parse Update Strategy expression: ") + error.what());
    return analysis;
  }
  if (!tree) {  // the parser has logged why
    analysis.actions = {DmlAction::INSERT};
    analysis.warnings.push_back("Failed to parse Update Strategy expression: " + excerpt(expression) +
                                " \u2014 every row is inserted");
    return analysis;
  }

  // Set before the walk, so it also holds in the results returned when the walk fails or finds no
  // action.
  analysis.uses_variables = has_parameters(*tree);

  // Collected outside the analysis, so an exception halfway through the walk discards the partial
  // finds and leaves just {INSERT}.
  std::vector<ActionRecord> records;
  try {
    walk_for_actions(*tree, {}, records);
  } catch (const std::exception& error) {
    logger()->warn("Failed to walk Update Strategy tree: {} \u2014 {}", excerpt(expression), error.what());
    analysis.actions = {DmlAction::INSERT};
    analysis.warnings.push_back(std::string("Failed to analyze Update Strategy expression: ") + error.what());
    return analysis;
  }
  if (records.empty()) {
    analysis.actions = {DmlAction::INSERT};
    analysis.warnings.emplace_back("Could not extract DML actions from Update Strategy expression");
    return analysis;
  }
  fill_from_records(analysis, records);
  return analysis;
}

}  // namespace vz::dbt
