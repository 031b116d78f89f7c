// The element readers of the export reader: the reading frame (attribute split, YES test, generic
// reading, child dispatch) and one reader per element kind, each turning one element into a new record.
#pragma once

#include <array>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "inf/model/export_records.hpp"
#include "support/xml.hpp"

namespace vz::inf::parser::detail {

using support::XmlElement;

/// The known attribute names of one element kind, compared exactly.
class KnownSet {
 public:
  /// The largest known set of any element kind.
  static constexpr std::size_t kMaxSize = 20;

  KnownSet(std::initializer_list<std::string_view> names);
  /// The position of `name` in the set, or npos.
  std::size_t find(std::string_view name) const;
  std::size_t size() const { return names_.size(); }

 private:
  std::vector<std::string_view> names_;
};

/// An element's attributes split against its known set: the known attributes that are present (by
/// position in the set) and the raw map (attributes outside the set, and known ones whose value is
/// empty), every value stripped of surrounding white space.
class AttrSplit {
 public:
  explicit AttrSplit(const KnownSet& set) : set_(&set) {}

  /// The value of the known attribute `name` when present (also when empty), else `fallback`.
  /// Each attribute is taken once. `name` must be in the known set.
  std::string take(std::string_view name, std::string_view fallback = "");
  /// The value of the known attribute `name` when present, else none.
  std::optional<std::string> take_optional(std::string_view name);
  /// The raw map (taken once).
  model::TextMap take_raw() { return std::move(raw_); }

 private:
  friend AttrSplit extract_attrs(const XmlElement& elem, const KnownSet& known);
  std::size_t index(std::string_view name) const;

  const KnownSet* set_;
  std::array<std::optional<std::string>, KnownSet::kMaxSize> known_{};
  model::TextMap raw_;
};

/// Splits `elem`'s attributes, in document order, against `known`.
AttrSplit extract_attrs(const XmlElement& elem, const KnownSet& known);

/// The YES test: true exactly when `value`, upper-cased, is "YES".
bool bool_attr(std::string_view value);

/// An element kept whole: every attribute (stripped), every child, the stripped leading text.
model::GenericNode parse_generic(const XmlElement& elem);

/// The number of `elem`'s children with the exact tag `tag` (to size a record's list before reading).
std::size_t count_children(const XmlElement& elem, std::string_view tag);

/// One rule of a child walk: children with this exact tag are read into the record by `read`.
template <class R>
struct ChildRule {
  std::string_view tag;
  void (*read)(R& record, const XmlElement& child);
};

/// Walks `elem`'s children in document order; the first rule with the child's tag reads it. Children
/// that match no rule become generic children of the record when `keep_unknown`, else are passed over.
template <bool keep_unknown, class R, std::size_t N>
void read_children(const XmlElement& elem, R& record, const std::array<ChildRule<R>, N>& rules) {
  for (const auto& child : elem.children) {
    bool matched = false;
    for (const auto& rule : rules) {
      if (child.tag == rule.tag) {
        rule.read(record, child);
        matched = true;
        break;
      }
    }
    if constexpr (keep_unknown) {
      if (!matched) record.generic_children.push_back(parse_generic(child));
    }
  }
}

// Leaf readers.
model::MetadataExtension parse_metadata_extension(const XmlElement& elem);
model::TableAttribute parse_table_attribute(const XmlElement& elem);
model::Attribute parse_attribute(const XmlElement& elem);

// Sources and targets.
model::Source parse_source(const XmlElement& elem);
model::SourceField parse_source_field(const XmlElement& elem);
model::FlatFileConfig parse_flatfile(const XmlElement& elem);
model::Target parse_target(const XmlElement& elem);
model::TargetField parse_target_field(const XmlElement& elem);
model::TargetIndex parse_target_index(const XmlElement& elem);

// Transformations.
model::Transformation parse_transformation(const XmlElement& elem);
model::TransformField parse_transform_field(const XmlElement& elem);
model::Group parse_group(const XmlElement& elem);

// Mappings and mapplets.
model::Mapping parse_mapping(const XmlElement& elem);
model::Mapplet parse_mapplet(const XmlElement& elem);
model::Instance parse_instance(const XmlElement& elem);
model::Connector parse_connector(const XmlElement& elem);
model::TargetLoadOrder parse_target_load_order(const XmlElement& elem);
/// Reads a MAPPINGVARIABLE or a WORKFLOWVARIABLE.
model::MappingVariable parse_mapping_variable(const XmlElement& elem);

// Sessions.
model::Session parse_session(const XmlElement& elem);
model::SessTransformationInst parse_sess_transformation_inst(const XmlElement& elem);
model::ConfigReference parse_config_reference(const XmlElement& elem);
model::SessionExtension parse_session_extension(const XmlElement& elem);
model::ConnectionReference parse_connection_reference(const XmlElement& elem);
model::SessionComponent parse_session_component(const XmlElement& elem);

// Tasks, workflows and schedulers.
model::Task parse_task(const XmlElement& elem);
/// Reads a WORKFLOW or a WORKLET (`is_worklet` stays false).
model::Workflow parse_workflow(const XmlElement& elem);
model::Scheduler parse_scheduler(const XmlElement& elem);
model::ScheduleInfo parse_schedule_info(const XmlElement& elem);
model::TaskInstance parse_task_instance(const XmlElement& elem);
model::WorkflowLink parse_workflow_link(const XmlElement& elem);

// Configurations, shortcuts and folders.
model::Config parse_config(const XmlElement& elem);
model::Shortcut parse_shortcut(const XmlElement& elem);
/// Reads a FOLDER with everything in it and links each mapping to the folder's sources.
model::Folder parse_folder(const XmlElement& elem);

}  // namespace vz::inf::parser::detail
