// The base of every translation rule: which nodes a rule takes and how it turns one into a NodeOutput.
#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/mapping_context.hpp"
#include "inf/model/enums.hpp"
#include "inf/reader/dataflow_graph.hpp"
#include "inf/reader/transformation_kind.hpp"

namespace vz::core {

/// The definitions a rule takes whatever their kind.
enum class RuleTakes : std::uint8_t { kKinds, kSources, kTargets };

/// What identifies a rule: its class name, the transformation kinds it takes, its priority, and whether
/// it takes the sources or the targets instead.
struct RuleInfo {
  std::string name;
  std::vector<inf::model::TransformationType> kinds;
  int priority = 0;
  RuleTakes takes = RuleTakes::kKinds;
};

/// A stateless translation rule; one object serves every node of every mapping.
class TranslationRule {
 public:
  explicit TranslationRule(RuleInfo info) : info_(std::move(info)) {}
  virtual ~TranslationRule() = default;
  TranslationRule(const TranslationRule&) = delete;
  TranslationRule& operator=(const TranslationRule&) = delete;

  /// The rule's class name ("FilterRule"), recorded in the audit trail.
  const std::string& name() const { return info_.name; }
  const std::vector<inf::model::TransformationType>& kinds() const { return info_.kinds; }
  int priority() const { return info_.priority; }
  /// Where the rule comes from when it is not built in; built-in rules have none.
  virtual std::optional<std::string> rule_source() const { return std::nullopt; }

  /// True when the node is a source or a target the rule takes, or of a kind it takes.
  virtual bool applies_to(const inf::reader::GraphNode& node) const {
    switch (info_.takes) {
      case RuleTakes::kSources:
        return node.is_source();
      case RuleTakes::kTargets:
        return node.is_target();
      case RuleTakes::kKinds:
        break;
    }
    const auto kind = inf::reader::kind_of(node);
    return kind && std::find(info_.kinds.begin(), info_.kinds.end(), *kind) != info_.kinds.end();
  }
  /// The dispatcher's test: `applies_to` (the context, which may be absent, is not consulted).
  virtual bool matches(const inf::reader::GraphNode& node, const MappingContext* /*context*/) const {
    return applies_to(node);
  }
  /// True when what the rule makes of a node depends on the context's `current_target` (the mapping
  /// translator then translates such a node, and what descends from it, again for each target it feeds).
  virtual bool reads_target() const { return false; }
  /// What a rule that reads the target reads of `target` when it translates `node` for it: two targets
  /// read alike get the same translation of the node from the same input. By default the target itself,
  /// which no other target reads alike.
  virtual std::string target_reading(const inf::reader::GraphNode& /*node*/, const std::string& target,
                                     const MappingContext& /*context*/) const {
    return target;
  }
  /// Translates the node; adds what it translates only in part to `context.warnings`.
  virtual NodeOutputP translate(const inf::reader::GraphNode& node, MappingContext& context) const = 0;

 private:
  RuleInfo info_;
};

using RuleP = std::shared_ptr<const TranslationRule>;
using RuleList = std::vector<RuleP>;

}  // namespace vz::core
