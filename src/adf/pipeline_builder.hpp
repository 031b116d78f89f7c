// Data Factory pipelines: one pipeline per workflow or worklet, and the one-activity pipeline of a mapping.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "adf/resource_names.hpp"
#include "inf/model/export_records.hpp"

namespace vz::adf {

/// Mapping name (as the export writes it) to the name of the data flow that implements it.
using MappingToDataflow = std::map<std::string, std::string, std::less<>>;

/// Turns one workflow or worklet into a pipeline resource: a data-flow run per session instance, a
/// pipeline run per worklet instance and a condition per decision, chained by the workflow's links.
class PipelineBuilder {
 public:
  /// `folder` is the folder that holds the workflow: its reusable sessions and tasks serve the task
  /// instances that the workflow does not define itself. Both records must outlive the builder.
  explicit PipelineBuilder(const inf::model::Workflow& workflow, MappingToDataflow mapping_to_dataflow = {},
                           const inf::model::Folder* folder = nullptr);

  /// The pipeline: "name" ("pl_" + the lower-cased workflow name) and "properties" with "activities",
  /// then "parameters" when the workflow has user-defined variables or a decision names one.
  Json build();

  /// The session record a Session task instance runs: by task name in the workflow, then in the
  /// folder; null when neither defines it.
  const inf::model::Session* find_session(const inf::model::TaskInstance& instance) const;

 private:
  void collect_parameters();
  void build_activities();
  Json session_activity(const inf::model::TaskInstance& instance) const;
  Json worklet_activity(const inf::model::TaskInstance& instance) const;
  Json decision_activity(const inf::model::TaskInstance& instance);
  std::string decision_condition(const inf::model::TaskInstance& instance) const;
  Json depends_on(const std::string& task_name) const;

  const inf::model::Workflow& workflow_;
  /// Sessions and task definitions by name: the workflow's own, then the folder's.
  std::map<std::string_view, const inf::model::Session*, std::less<>> sessions_;
  std::map<std::string_view, const inf::model::Task*, std::less<>> task_defs_;
  MappingToDataflow mapping_to_df_;
  Json activities_ = Json::array();
  Json parameters_ = Json::object();
  /// Task instance name to the names of the instances it waits for, tasks without an activity bypassed.
  std::map<std::string, std::vector<std::string>, std::less<>> deps_;
};

/// The pipeline that runs the data flow `data_flow_name` of the mapping `mapping_name` alone.
Json build_pipeline_json(std::string_view data_flow_name, std::string_view mapping_name);

/// "act_" + the lower-cased task name: the activity name of a session, worklet or decision instance.
std::string activity_name(std::string_view task_name);
/// "pl_" + the lower-cased workflow or worklet name.
std::string pipeline_name(std::string_view workflow_name);

}  // namespace vz::adf
