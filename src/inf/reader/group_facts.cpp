/*
 * Works out which role each port plays in transformations that group, sort, rank or number rows,
 * and reads their settings. Aggregators and ranks are read in one of two ways: if the export marks
 * ports with an expression type, the marks decide, otherwise the roles are inferred from port
 * types, names or expressions. Numeric settings keep their text beside the parsed value, so a text
 * that is no whole number is not lost. Aggregator facts point into the definition, which must
 * outlive them.
 */
#include "inf/reader/group_facts.hpp"

#include <algorithm>

#include "inf/reader/port_facts.hpp"
#include "support/text.hpp"

namespace vz::inf::reader {

namespace {

bool holds(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// Nothing at all means the attribute is absent; a setting with a text but no value means the text
// did not parse.
std::optional<NumberSetting> number_setting(const AttributeScope& scope, std::string_view name) {
  const auto text = table_attribute(scope, name);
  if (!text) return std::nullopt;
  return NumberSetting{.text = *text, .value = whole_number(*text)};
}

// The Rank's ports by role (see RankFacts).
void classify_rank_ports(const model::Transformation& transformation, RankFacts& facts,
                         std::string& marked_port) {
  // The marks need a pass of their own, since one on the last field changes how the first is read.
  bool marked = false;
  for (const auto& field : transformation.fields) {
    const std::string_view mark = expression_type(field);
    marked = marked || mark == "GROUPBY" || mark == "RANKPORT" || mark == "RANKINDEX";
  }
  for (const auto& field : transformation.fields) {
    const std::string_view type = field.port_type.text();
    const std::string_view mark = expression_type(field);
    const bool output = holds(type, "OUTPUT");
    if (output) facts.outputs.push_back(field.name);
    if (marked) {
      if (mark == "GROUPBY") facts.group_by.push_back(field.name);
      if (mark == "RANKPORT" && marked_port.empty()) marked_port = field.name;
      if (mark == "RANKINDEX" && facts.index_port.empty()) facts.index_port = field.name;
    } else {
      // Without marks, a port that is input only is a grouping port. A type text such as
      // "INPUT/OUTPUT" holds both words, so that port is an output and does not group.
      if (holds(type, "INPUT") && !output) facts.group_by.push_back(field.name);
      if (field.rankport && marked_port.empty()) marked_port = field.name;
      if (output && !holds(type, "INPUT") && support::py::upper(field.name) == "RANKINDEX" &&
          facts.index_port.empty())
        facts.index_port = field.name;
    }
  }
}

}  // namespace

bool uses_aggregate_function(const parser::Node& tree) {
  // Walked with a stack of its own: expressions nest as deep as their authors like.
  std::vector<const parser::Node*> pending{&tree};
  while (!pending.empty()) {
    const parser::Node& node = *pending.back();
    pending.pop_back();
    // The token test must come before the name is read, as a call node's first child need not be a
    // token.
    if (node.kind == parser::NodeKind::function_call && node.is_token(0)) {
      const std::string name = support::py::upper(node.token(0).text);
      if (std::find(AGGREGATE_FUNCS.begin(), AGGREGATE_FUNCS.end(), name) != AGGREGATE_FUNCS.end())
        return true;
    }
    // Children are pushed last to first so that they are popped in reading order. The whole tree
    // is searched, so an aggregate nested inside another call is found too.
    for (std::size_t i = node.children.size(); i-- > 0;)
      if (node.is_node(i)) pending.push_back(&node.node(i));
  }
  return false;
}

std::vector<const model::TransformField*> AggregatorFacts::group_by() const {
  std::vector<const model::TransformField*> out;
  for (const auto& port : outputs)
    if (port.role == AggregatePortRole::Group) out.push_back(port.field);
  return out;
}

AggregatorFacts read_aggregator_facts(const model::Transformation* transformation) {
  AggregatorFacts facts;
  if (!transformation) return facts;
  const auto& fields = transformation->fields;
  const bool marked =
      std::any_of(fields.begin(), fields.end(), [](const auto& f) { return !expression_type(f).empty(); });
  for (const auto& field : fields) {
    if (!is_output_port(field)) continue;
    const bool aggregate = field.expression_ast && uses_aggregate_function(*field.expression_ast);
    // In a marked aggregator only GROUPBY ports group, even if their expression aggregates. Take
    // DEPT marked GROUPBY, TOTAL with SUM(SAL) and a plain NAME: they become Group, Aggregate and
    // LastRow. Without any mark, DEPT and NAME would both be Group, so LastRow occurs only in
    // marked aggregators.
    const bool grouped = marked ? expression_type(field) == "GROUPBY" : !aggregate;
    facts.outputs.push_back({&field, grouped     ? AggregatePortRole::Group
                                     : aggregate ? AggregatePortRole::Aggregate
                                                 : AggregatePortRole::LastRow});
  }
  return facts;
}

SorterFacts read_sorter_facts(const AttributeScope& scope) {
  SorterFacts facts;
  // Read before the early return because it comes from the attributes and is wanted even when
  // there is no definition.
  facts.distinct = is_yes(table_attribute(scope, "Distinct"));
  if (!scope.transformation) return facts;
  for (const auto& field : scope.transformation->fields) {
    const auto is_key = field.raw_attrs.find("ISSORTKEY");
    if (!is_key || support::py::upper(*is_key) != "YES") continue;
    const auto direction = field.raw_attrs.find("SORTDIRECTION");
    // Keys keep the order of the fields, which sets their precedence. Any direction other than
    // DESCENDING, or none, sorts ascending.
    facts.keys.emplace_back(field.name,
                            direction && support::py::upper(*direction) == "DESCENDING" ? "DESC" : "ASC");
  }
  return facts;
}

RankFacts read_rank_facts(const AttributeScope& scope) {
  RankFacts facts;
  std::string marked_port;
  if (scope.transformation) classify_rank_ports(*scope.transformation, facts, marked_port);
  const auto field = find_table_attribute(scope, {"Rank Field", "Rank Port"});
  // The attribute wins over the port found by its mark; with neither, the name stays empty.
  facts.rank_port = field ? *field->value : marked_port;
  if (const auto count = find_table_attribute(scope, {"Number Of Ranks", "Rank Number"})) {
    facts.rank_count_text = *count->value;
    facts.rank_count = whole_number(*count->value);
  }
  // Only "bottom", in any case and with surrounding blanks, turns `top` off; without the attribute
  // the member keeps its default.
  if (const auto top = find_table_attribute(scope, {"Top/Bottom", "Top Bottom"}))
    facts.top = support::py::lower(support::py::strip(*top->value)) != "bottom";
  return facts;
}

// A current value that is missing or no number falls through to the start value, and that in turn
// to 1. With no current value and a start of 10, the result is 10.
std::int64_t SequenceFacts::first() const {
  if (current && current->value) return *current->value;
  if (start && start->value) return *start->value;
  return 1;
}

std::int64_t SequenceFacts::step() const { return increment && increment->value ? *increment->value : 1; }

SequenceFacts read_sequence_facts(const AttributeScope& scope) {
  return {.start = number_setting(scope, "Start Value"),
          .current = number_setting(scope, "Current Value"),
          .increment = number_setting(scope, "Increment By"),
          .reset = is_yes(table_attribute(scope, "Reset"))};
}

}  // namespace vz::inf::reader
