// SCD classification: the detection entry, the verdict from the signal types and the column roles
// of type-2 and type-3 targets.
#include <algorithm>
#include <map>
#include <set>

#include "core/scd_detector.hpp"
#include "inf/reader/table_attributes.hpp"
#include "inf/reader/transformation_kind.hpp"
#include "support/text.hpp"

namespace vz::core {

namespace {

using inf::reader::DataflowGraph;
using inf::reader::Edge;
using inf::reader::GraphNode;

ScdKey key_of(std::vector<std::string> names) {
  if (names.size() == 1) return std::move(names.front());
  return names;
}

std::vector<std::string> key_columns(const ScdKey& key) {
  if (const auto* one = std::get_if<std::string>(&key)) return {*one};
  return std::get<std::vector<std::string>>(key);
}

// Where the value of a port comes from, followed upstream through pass-through ports, router groups
// and connectors.
enum class PortOrigin { kOther, kLoadTime, kSequence };

class OriginTracer {
 public:
  // The graph's connectors are indexed once: one tracer answers for every column of a target.
  explicit OriginTracer(const DataflowGraph& graph) : graph_(graph) {
    incoming_.reserve(graph.edges.size());
    for (const Edge& edge : graph.edges) incoming_.push_back(&edge);
    std::stable_sort(incoming_.begin(), incoming_.end(),
                     [](const Edge* a, const Edge* b) { return target_of(*a) < target_of(*b); });
  }

  PortOrigin origin(std::string_view instance, std::string_view port) {
    visited_.clear();
    return trace(instance, port);
  }

 private:
  PortOrigin trace(std::string_view instance, std::string_view port) {
    if (!visited_.emplace(instance, port).second) return PortOrigin::kOther;
    const GraphNode* node = graph_.nodes.find(instance);
    if (node == nullptr) return PortOrigin::kOther;
    if (inf::reader::is_sequence(inf::reader::kind_of(*node))) return PortOrigin::kSequence;
    if (const auto* transformation = detail::definition_as<inf::model::Transformation>(*node)) {
      if (const auto* field = find_field(*transformation, port)) {
        const std::string expression = support::py::strip(field->expression_raw.value_or(""));
        if (!expression.empty() && expression != field->name) {
          if (is_load_time(expression)) return PortOrigin::kLoadTime;
          if (const auto* named = find_field(*transformation, expression))
            return trace(instance, named->name);
          return PortOrigin::kOther;
        }
        if (const auto ref = field->raw_attrs.find("REF_FIELD"); ref && !ref->empty())
          return trace(instance, *ref);
      }
    }
    // The connectors into the port, in the order the export lists them.
    const PortKey key{instance, port};
    auto edge = std::lower_bound(incoming_.begin(), incoming_.end(), key,
                                 [](const Edge* e, const PortKey& k) { return target_of(*e) < k; });
    for (; edge != incoming_.end() && target_of(**edge) == key; ++edge) {
      const PortOrigin found = trace((*edge)->from_instance, (*edge)->from_field);
      if (found != PortOrigin::kOther) return found;
    }
    return PortOrigin::kOther;
  }

  static const inf::model::TransformField* find_field(const inf::model::Transformation& transformation,
                                                      std::string_view name) {
    for (const auto& field : transformation.fields)
      if (field.name == name) return &field;
    return nullptr;
  }

  // The run's clock or a parameter: the same value for every row of a run, a new one on the next.
  static bool is_load_time(std::string_view expression) {
    const std::string upper = support::py::upper(expression);
    for (std::string_view word : {"SYSDATE", "SYSTIMESTAMP", "SESSSTARTTIME", "$$"})
      if (upper.find(word) != std::string::npos) return true;
    return false;
  }

  using PortKey = std::pair<std::string_view, std::string_view>;
  static PortKey target_of(const Edge& edge) { return {edge.to_instance, edge.to_field}; }

  const DataflowGraph& graph_;
  // The graph's connectors ordered by the port they feed, those into one port in export order.
  std::vector<const Edge*> incoming_;
  std::set<std::pair<std::string, std::string>, std::less<>> visited_;
};

// The target's columns that the lookup on the target table compares: the lookup-side operands of
// its condition's equalities, spelled as the target spells them.
std::vector<std::string> lookup_business_key(const GraphNode& target_node, const DataflowGraph& graph) {
  static const support::Regex kAnd(R"(\s+AND\s+)", support::Regex::kIgnoreCase);
  const auto table = target_table_name(target_node);
  if (!table || table->empty()) return {};
  std::map<std::string, std::string> fields_by_upper;
  for (const auto& name : target_field_names(target_node))
    fields_by_upper.emplace(support::py::upper(name), name);
  for (const GraphNode& node : graph.nodes) {
    if (!node.is_lookup()) continue;
    const auto lookup_table = lookup_table_name(node);
    if (!lookup_table || support::py::upper(*lookup_table) != support::py::upper(*table)) continue;
    const auto condition = inf::reader::table_attribute(inf::reader::scope_of(node), "Lookup condition");
    if (!condition) continue;
    std::vector<std::string> key;
    for (const auto& piece : kAnd.split(*condition)) {
      const auto equals = piece.find('=');
      if (equals == std::string::npos || equals == 0) continue;
      if (std::string_view("<>!").find(piece[equals - 1]) != std::string_view::npos) continue;
      const auto field =
          fields_by_upper.find(support::py::upper(support::py::strip(piece.substr(0, equals))));
      if (field != fields_by_upper.end() && std::find(key.begin(), key.end(), field->second) == key.end())
        key.push_back(field->second);
    }
    if (!key.empty()) return key;
  }
  return {};
}

// A type-2 table holds several versions of a row, so its primary key (mostly a surrogate that a
// Sequence Generator numbers anew for every version) cannot key a snapshot: the business key the
// mapping looks the current version up by can. The primary key stays when there is no such lookup.
void use_business_key(const GraphNode& target_node, const DataflowGraph& graph, SCDAnalysis& analysis) {
  auto business_key = lookup_business_key(target_node, graph);
  if (!business_key.empty()) analysis.unique_key = key_of(std::move(business_key));
}

// A start date stamped at load time changes on every run, so rows are compared by their business
// columns instead: every column but the key, the validity columns and what the load itself fills.
void check_load_time_start(const GraphNode& target_node, const DataflowGraph& graph, SCDAnalysis& analysis) {
  if (!analysis.effective_start) return;
  OriginTracer tracer(graph);
  if (tracer.origin(target_node.instance_name, *analysis.effective_start) != PortOrigin::kLoadTime) return;
  analysis.effective_start_at_load_time = true;
  std::set<std::string> skipped;
  if (analysis.unique_key)
    for (auto& column : key_columns(*analysis.unique_key)) skipped.insert(std::move(column));
  for (const auto& role : {analysis.effective_start, analysis.effective_end, analysis.current_flag})
    if (role) skipped.insert(*role);
  std::vector<std::string> columns;
  for (const auto& name : target_field_names(target_node)) {
    if (skipped.contains(name) || tracer.origin(target_node.instance_name, name) != PortOrigin::kOther)
      continue;
    if (std::find(columns.begin(), columns.end(), name) == columns.end()) columns.push_back(name);
  }
  if (!columns.empty()) analysis.check_columns = std::move(columns);
}

}  // namespace

std::pair<SCDType, std::string> classify_scd(const std::vector<SCDSignal>& signals) {
  std::set<std::string_view> types;
  for (const auto& signal : signals) types.insert(signal.signal_type);
  const bool lookup = types.contains("lookup_to_target");
  const bool dates = types.contains("effective_dates");
  const bool sysdate = types.contains("sysdate_assignment");
  const bool update = types.contains("corvint_update");
  const bool previous = types.contains("previous_value_columns");
  if (types.empty()) return {SCDType::NONE, "none"};
  if (dates && lookup) return {SCDType::TYPE_2, "high"};
  if (dates && sysdate) return {SCDType::TYPE_2, "medium"};
  if (dates) return {SCDType::TYPE_2, "low"};
  if (previous && lookup) return {SCDType::TYPE_3, "high"};
  if (previous) return {SCDType::TYPE_3, "medium"};
  if (lookup && update) return {SCDType::TYPE_1, "high"};
  if (lookup) return {SCDType::TYPE_1, "medium"};
  if (update) return {SCDType::TYPE_1, "low"};
  return {SCDType::NONE, "none"};
}

GraphEvidence gather_graph_evidence(const DataflowGraph& graph) {
  return {.lookup_tables = detail::lookup_tables(graph),
          .sysdate_assignment = detail::sysdate_assignment(graph)};
}

SCDAnalysis detect_scd_pattern(const GraphNode& target_node, const DataflowGraph& graph,
                               bool update_strategy_updates) {
  return detect_scd_pattern(target_node, graph, update_strategy_updates, gather_graph_evidence(graph));
}

SCDAnalysis detect_scd_pattern(const GraphNode& target_node, const DataflowGraph& graph,
                               bool update_strategy_updates, const GraphEvidence& evidence) {
  std::vector<SCDSignal> signals;
  for (auto signal :
       {detail::lookup_to_target(target_node, evidence.lookup_tables), detect_effective_dates(target_node),
        evidence.sysdate_assignment, detect_update_strategy_update(update_strategy_updates),
        detect_previous_value_columns(target_node)})
    if (signal) signals.push_back(std::move(*signal));
  auto [type, confidence] = classify_scd(signals);
  SCDAnalysis analysis{
      .scd_type = type, .signals = std::move(signals), .detection_confidence = std::move(confidence)};
  if (type == SCDType::TYPE_2) {
    detail::extract_type2_metadata(target_node, analysis);
    use_business_key(target_node, graph, analysis);
    check_load_time_start(target_node, graph, analysis);
  } else if (type == SCDType::TYPE_3) {
    detail::extract_type3_metadata(target_node, analysis);
  }
  return analysis;
}

namespace detail {

void extract_type2_metadata(const GraphNode& target_node, SCDAnalysis& analysis) {
  for (const auto& name : target_field_names(target_node)) {
    if (detail::search_any(scd2_start_date_patterns(), name)) analysis.effective_start = name;
    if (detail::search_any(scd2_end_date_patterns(), name)) analysis.effective_end = name;
    if (detail::search_any(scd2_flag_patterns(), name)) analysis.current_flag = name;
  }
  const auto* target = detail::definition_as<inf::model::Target>(target_node);
  if (target == nullptr) return;
  std::vector<std::string> primary;
  for (const auto& field : target->fields)
    if (support::py::lower(field.key_type).find("primary") != std::string::npos)
      primary.push_back(field.name);
  if (!primary.empty()) analysis.unique_key = key_of(std::move(primary));
}

void extract_type3_metadata(const GraphNode& target_node, SCDAnalysis& analysis) {
  analysis.previous_value_columns = previous_value_pairs(target_field_names(target_node));
}

}  // namespace detail

}  // namespace vz::core
