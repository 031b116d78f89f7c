// Data Factory pipelines: one pipeline per workflow or worklet, and the one-activity pipeline of a mapping.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "adf/activity_plan.hpp"
#include "adf/resource_names.hpp"
#include "inf/model/export_records.hpp"

namespace vz::adf {

/// Mapping name (as the export writes it) to the name of the data flow that implements it.
using MappingToDataflow = std::map<std::string, std::string, std::less<>>;

/// Turns one workflow or worklet into a pipeline resource: a data-flow run per session instance, a
/// pipeline run per worklet instance and an If Condition per decision over variables, chained by the
/// workflow's links and their conditions (see plan_activities). A session or worklet that fails its
/// parent (FAIL_PARENT_IF_INSTANCE_FAILS = YES) while an activity runs on its failure gets a Fail
/// activity on that failure, so that the run ends failed as the workflow does.
class PipelineBuilder {
 public:
  /// `folder` is the folder that holds the workflow: its reusable sessions and tasks serve the task
  /// instances that the workflow does not define itself. Both records must outlive the builder.
  explicit PipelineBuilder(const inf::model::Workflow& workflow, MappingToDataflow mapping_to_dataflow = {},
                           const inf::model::Folder* folder = nullptr);

  /// The pipeline: "name" ("pl_" + the lower-cased workflow name) and "properties" with "activities",
  /// then "parameters" when the workflow has user-defined variables or a condition names one.
  Json build();

  /// A data flow or pipeline an activity of the pipeline runs.
  struct ResourceRun {
    std::string resource;
    /// The mapping a session runs ("" when the session is not in the export), or the worklet.
    std::string stands_for;
    std::string activity;
    /// A session activity: the session record (null when not in the export); the task instance.
    const inf::model::Session* session = nullptr;
    const inf::model::TaskInstance* instance = nullptr;
  };
  /// The data flows the session activities run, in building order (after build).
  const std::vector<ResourceRun>& data_flow_runs() const { return data_flow_runs_; }
  /// The pipelines the worklet activities run, in building order (after build).
  const std::vector<ResourceRun>& pipeline_runs() const { return pipeline_runs_; }

  /// Conditions left for the user: the activity they govern and the conditions as exported.
  struct ConditionTodo {
    std::string activity;
    std::vector<std::string> conditions;
  };
  /// The conditions that stay TODO placeholders, in building order (after build).
  const std::vector<ConditionTodo>& condition_todos() const { return condition_todos_; }

  /// A task that makes no activity of its own (a command or an assignment): what it would have done.
  struct LeftOutTask {
    std::string task;
    std::string type;  ///< as exported
    /// Its commands, or its assignments ("name = value"), in execution order.
    std::vector<std::string> does;
  };
  /// The command and assignment tasks of the workflow, in task order (after build).
  const std::vector<LeftOutTask>& left_out() const { return left_out_; }

  /// The session record a Session task instance runs: by task name in the workflow, then in the
  /// folder; null when neither defines it.
  const inf::model::Session* find_session(const inf::model::TaskInstance& instance) const;

 private:
  void collect_parameters();
  /// The parameter that holds the workflow variable `variable`, declared when the workflow lacks it.
  std::string parameter_for(std::string_view variable);
  void build_activities();
  void add_fail_activities(const std::vector<const inf::model::TaskInstance*>& order,
                           const std::map<std::string, ActivityPlan, std::less<>>& plans);
  Json session_activity(const inf::model::TaskInstance& instance);
  Json worklet_activity(const inf::model::TaskInstance& instance);
  Json decision_activity(const inf::model::TaskInstance& instance, const ActivityPlan& plan);
  Json gate_activity(const inf::model::TaskInstance& instance, const ActivityPlan& plan, Json activity);
  std::string decision_condition(const inf::model::TaskInstance& instance) const;

  const inf::model::Workflow& workflow_;
  const inf::model::Folder* folder_;
  /// Sessions and task definitions by name: the workflow's own, then the folder's.
  std::map<std::string_view, const inf::model::Session*, std::less<>> sessions_;
  std::map<std::string_view, const inf::model::Task*, std::less<>> task_defs_;
  MappingToDataflow mapping_to_df_;
  Json activities_ = Json::array();
  Json parameters_ = Json::object();
  std::vector<ResourceRun> data_flow_runs_;
  std::vector<ResourceRun> pipeline_runs_;
  std::vector<ConditionTodo> condition_todos_;
  std::vector<LeftOutTask> left_out_;
};

/// The pipeline that runs the data flow `data_flow_name` of the mapping `mapping_name` alone.
Json build_pipeline_json(std::string_view data_flow_name, std::string_view mapping_name);

/// "act_" + the lower-cased task name: the activity name of a session, worklet or decision instance.
std::string activity_name(std::string_view task_name);
/// "pl_" + the lower-cased workflow or worklet name.
std::string pipeline_name(std::string_view workflow_name);

}  // namespace vz::adf
