#include "adf/pipeline_builder.hpp"

#include <set>
#include <utility>

#include <fmt/ranges.h>

#include "adf/activity_plan.hpp"
#include "orchestration/generator_support.hpp"
#include "support/text.hpp"

namespace vz::adf {

namespace py = support::py;
using inf::model::Folder;
using inf::model::Session;
using inf::model::TaskInstance;
using inf::model::Workflow;

std::string activity_name(std::string_view task_name) { return "act_" + py::lower(task_name); }

std::string pipeline_name(std::string_view workflow_name) { return "pl_" + py::lower(workflow_name); }

PipelineBuilder::PipelineBuilder(const Workflow& workflow, MappingToDataflow mapping_to_dataflow,
                                 const Folder* folder)
    : workflow_(workflow), folder_(folder), mapping_to_df_(std::move(mapping_to_dataflow)) {
  // The first definition of a name serves, the workflow's before the folder's.
  for (const Session& session : workflow.sessions) sessions_.emplace(session.name, &session);
  for (const auto& task : workflow.task_defs) task_defs_.emplace(task.name, &task);
  if (folder != nullptr) {
    for (const Session& session : folder->sessions) sessions_.emplace(session.name, &session);
    for (const auto& task : folder->tasks) task_defs_.emplace(task.name, &task);
  }
}

Json PipelineBuilder::build() {
  collect_parameters();
  build_activities();
  Json pipeline = Json::object();
  pipeline["name"] = pipeline_name(workflow_.name);
  Json properties = Json::object();
  properties["activities"] = activities_;
  if (!parameters_.empty()) properties["parameters"] = parameters_;
  pipeline["properties"] = std::move(properties);
  return pipeline;
}

void PipelineBuilder::collect_parameters() {
  // Only the variables the workflow's author declared: the tool adds built-in ones ($Start.Status,
  // $s_load.ErrorCode, ...) for every task, far more than a pipeline may declare.
  for (const auto& variable : workflow_.workflow_variables) {
    if (py::upper(variable.user_defined) == "NO") continue;
    const std::size_t start = variable.name.find_first_not_of('$');
    const std::string name = start == std::string::npos ? std::string() : variable.name.substr(start);
    Json definition = Json::object();
    definition["type"] = "string";
    definition["defaultValue"] = variable.default_value;
    parameters_[name] = std::move(definition);
  }
}

const Session* PipelineBuilder::find_session(const TaskInstance& instance) const {
  const auto found = sessions_.find(instance.task_name.empty() ? instance.name : instance.task_name);
  return found == sessions_.end() ? nullptr : found->second;
}

namespace {

Json reference(std::string_view name, std::string_view type) {
  Json ref = Json::object();
  ref["referenceName"] = name;
  ref["type"] = type;
  return ref;
}

Json compute() {
  Json value = Json::object();
  value["coreCount"] = 8;
  value["computeType"] = "General";
  return value;
}

Json depends_on(const std::vector<std::pair<std::string, std::string>>& waits) {
  Json list = Json::array();
  for (const auto& [activity, outcome] : waits) {
    Json dependency = Json::object();
    dependency["activity"] = activity;
    dependency["dependencyConditions"] = Json::array({outcome});
    list.push_back(std::move(dependency));
  }
  return list;
}

// An If Condition named `name` that runs the activities `if_true` when the expression `value` holds.
Json if_condition(std::string_view name, std::string value, Json if_true) {
  Json expression = Json::object();
  expression["value"] = std::move(value);
  expression["type"] = "Expression";
  Json activity = Json::object();
  activity["name"] = name;
  activity["type"] = "IfCondition";
  Json type_properties = Json::object();
  type_properties["expression"] = std::move(expression);
  type_properties["ifTrueActivities"] = std::move(if_true);
  type_properties["ifFalseActivities"] = Json::array();
  activity["typeProperties"] = std::move(type_properties);
  return activity;
}

}  // namespace

std::string PipelineBuilder::parameter_for(std::string_view variable) {
  // Variables are named without regard to case: a condition that spells a declared variable otherwise
  // reads the declared parameter.
  const std::string wanted = py::upper(variable);
  for (const auto& parameter : parameters_.items())
    if (py::upper(parameter.key()) == wanted) return parameter.key();
  // A variable the workflow does not declare comes from the parameter file: declare it, so no
  // expression names a parameter the pipeline lacks.
  Json definition = Json::object();
  definition["type"] = "string";
  definition["defaultValue"] = "";
  parameters_[std::string(variable)] = std::move(definition);
  return std::string(variable);
}

void PipelineBuilder::build_activities() {
  // The variables Assignment tasks set while the workflow runs: a pipeline parameter holds only their
  // value at the start.
  const auto defs = orchestration::detail::build_task_def_lookup(workflow_, folder_);
  std::vector<std::string> assigned;
  for (const TaskInstance& instance : workflow_.tasks)
    if (py::lower(instance.task_type) == "assignment")
      for (const auto& assignment : orchestration::detail::task_assignments(defs.find(instance.name)))
        assigned.push_back(py::upper(py::lstrip(assignment.name, "$")));
  const auto plans = plan_activities(
      workflow_, [this](const TaskInstance& instance) { return decision_condition(instance); },
      [this](std::string_view variable) { return parameter_for(variable); }, assigned);

  // Session runs first, in task order, then worklets and decisions in task order; an activity that runs
  // in a decision's branch goes into that decision's If Condition, one behind a gate into the gate's.
  std::vector<const TaskInstance*> order;
  for (const TaskInstance& instance : workflow_.tasks)
    if (py::lower(instance.task_type) == "session") order.push_back(&instance);
  for (const TaskInstance& instance : workflow_.tasks) {
    const std::string kind = py::lower(instance.task_type);
    if (kind == "worklet" || kind == "decision") order.push_back(&instance);
  }
  std::map<std::string, std::size_t, std::less<>> decisions;  // task name -> position in activities_
  std::vector<std::pair<const ActivityPlan*, Json>> members;
  std::set<std::string, std::less<>> done;
  for (const TaskInstance* instance : order) {
    if (!done.insert(instance->name).second) continue;  // the first instance of a name serves
    const ActivityPlan& plan = plans.at(instance->name);
    if (plan.resolved) continue;
    const std::string kind = py::lower(instance->task_type);
    Json activity = kind == "session"   ? session_activity(*instance)
                    : kind == "worklet" ? worklet_activity(*instance)
                                        : decision_activity(*instance, plan);
    if (plan.branch) {
      activity["dependsOn"] = depends_on(plan.depends_on);
      members.emplace_back(&plan, std::move(activity));
    } else if (plan.gated()) {
      activity["dependsOn"] = Json::array();
      activities_.push_back(gate_activity(*instance, plan, std::move(activity)));
    } else {
      activity["dependsOn"] = depends_on(plan.depends_on);
      if (kind == "decision") decisions.emplace(instance->name, activities_.size());
      activities_.push_back(std::move(activity));
    }
  }
  for (auto& [plan, activity] : members) {
    Json& decision = activities_[decisions.at(plan->branch->first)];
    decision["typeProperties"][plan->branch->second ? "ifTrueActivities" : "ifFalseActivities"].push_back(
        std::move(activity));
  }
  add_fail_activities(order, plans);

  // Commands and assignments make no activity; what they would have done is kept for the user.
  for (const TaskInstance& instance : workflow_.tasks) {
    const std::string kind = py::lower(instance.task_type);
    if (kind != "command" && kind != "assignment") continue;
    LeftOutTask task{.task = instance.name, .type = instance.task_type, .does = {}};
    if (kind == "command")
      task.does = orchestration::detail::task_commands(defs.find(instance.name));
    else
      for (const auto& a : orchestration::detail::task_assignments(defs.find(instance.name)))
        task.does.push_back(a.name + " = " + a.value);
    left_out_.push_back(std::move(task));
  }
}

void PipelineBuilder::add_fail_activities(const std::vector<const TaskInstance*>& order,
                                          const std::map<std::string, ActivityPlan, std::less<>>& plans) {
  // Data Factory counts a failure that an activity runs on as handled; a task that fails its parent
  // fails the workflow all the same.
  const auto runs_on_failure = [&](const std::string& waited) {
    for (const Json& activity : activities_)
      for (const Json& dependency : activity["dependsOn"])
        if (dependency["activity"] == waited && dependency["dependencyConditions"][0] != "Succeeded")
          return true;
    return false;
  };
  std::set<std::string, std::less<>> done;
  for (const TaskInstance* instance : order) {
    const std::string kind = py::lower(instance->task_type);
    if (kind == "decision" || !done.insert(instance->name).second) continue;
    const auto fail_parent = instance->raw_attrs.find("FAIL_PARENT_IF_INSTANCE_FAILS");
    if (!fail_parent || py::upper(*fail_parent) != "YES") continue;
    const ActivityPlan& plan = plans.at(instance->name);
    if (plan.branch) continue;
    const std::string waited = plan.gated() ? gate_name(instance->name) : activity_name(instance->name);
    if (!runs_on_failure(waited)) continue;
    Json type_properties = Json::object();
    type_properties["message"] =
        fmt::format("{} failed, which fails the workflow {}", instance->name, workflow_.name);
    type_properties["errorCode"] = "TaskFailed";
    Json fail = Json::object();
    fail["name"] = "fail_" + py::lower(instance->name);
    fail["type"] = "Fail";
    fail["typeProperties"] = std::move(type_properties);
    fail["dependsOn"] = depends_on({{waited, "Failed"}});
    activities_.push_back(std::move(fail));
  }
}

Json PipelineBuilder::gate_activity(const TaskInstance& instance, const ActivityPlan& plan, Json activity) {
  std::string value;
  if (plan.untranslated.empty()) {
    value = "@" + all_of(plan.tests);
  } else {
    value = todo_expression(
        fmt::format("translate what starts {}: {}", instance.name, fmt::join(plan.untranslated, "; ")));
    condition_todos_.push_back({activity_name(instance.name), plan.untranslated});
  }
  Json gate = if_condition(gate_name(instance.name), std::move(value), Json::array({std::move(activity)}));
  gate["dependsOn"] = depends_on(plan.depends_on);
  return gate;
}

Json PipelineBuilder::session_activity(const TaskInstance& instance) {
  const Session* session = find_session(instance);
  const std::string mapping = session != nullptr ? session->mapping_name : std::string();
  std::string data_flow;
  if (const auto mapped = mapping_to_df_.find(mapping); mapped != mapping_to_df_.end())
    data_flow = mapped->second;
  else if (!mapping.empty())
    data_flow = "df_" + py::lower(mapping);
  else
    data_flow = "df_" + py::lower(instance.task_name.empty() ? instance.name : instance.task_name);

  data_flow_runs_.push_back({data_flow, mapping, activity_name(instance.name), session, &instance});
  Json activity = Json::object();
  activity["name"] = activity_name(instance.name);
  activity["type"] = "ExecuteDataFlow";
  Json type_properties = Json::object();
  type_properties["dataFlow"] = reference(data_flow, "DataFlowReference");
  type_properties["compute"] = compute();
  type_properties["integrationRuntime"] = reference(kIntegrationRuntimeName, "IntegrationRuntimeReference");
  activity["typeProperties"] = std::move(type_properties);
  return activity;
}

Json PipelineBuilder::worklet_activity(const TaskInstance& instance) {
  const std::string& worklet = instance.task_name.empty() ? instance.name : instance.task_name;
  pipeline_runs_.push_back(
      {pipeline_name(worklet), worklet, activity_name(instance.name), nullptr, &instance});
  Json activity = Json::object();
  activity["name"] = activity_name(instance.name);
  activity["type"] = "ExecutePipeline";
  Json type_properties = Json::object();
  type_properties["pipeline"] = reference(pipeline_name(worklet), "PipelineReference");
  // The tool's successors of a worklet start when the worklet has finished; Data Factory's default
  // would start them as soon as the child pipeline is queued.
  type_properties["waitOnCompletion"] = true;
  activity["typeProperties"] = std::move(type_properties);
  return activity;
}

std::string PipelineBuilder::decision_condition(const TaskInstance& instance) const {
  // The condition is the attribute "Decision Name", on the instance or on the task it runs (in the
  // workflow, else a reusable task of the folder).
  const auto from = [](const std::vector<inf::model::Attribute>& attributes) -> const inf::model::Attribute* {
    for (const auto& attribute : attributes)
      if (attribute.name == "Decision Name" ||
          (!attribute.name.empty() && py::lower(attribute.name).find("condition") != std::string::npos))
        return &attribute;
    return nullptr;
  };
  const inf::model::Attribute* found = from(instance.attributes);
  if (found == nullptr) {
    const auto task = task_defs_.find(instance.task_name.empty() ? instance.name : instance.task_name);
    if (task != task_defs_.end()) found = from(task->second->attributes);
  }
  if (found == nullptr || found->value.empty()) return "true";
  return found->value;
}

Json PipelineBuilder::decision_activity(const TaskInstance& instance, const ActivityPlan& plan) {
  if (is_todo_expression(plan.expression))
    condition_todos_.push_back({activity_name(instance.name), {decision_condition(instance)}});
  // Its branches are filled with the activities that run on each answer.
  return if_condition(activity_name(instance.name), plan.expression, Json::array());
}

Json build_pipeline_json(std::string_view data_flow_name, std::string_view mapping_name) {
  Json type_properties = Json::object();
  type_properties["dataflow"] = reference(data_flow_name, "DataFlowReference");
  type_properties["compute"] = compute();
  Json activity = Json::object();
  activity["name"] = "df_" + std::string(mapping_name);
  activity["type"] = "ExecuteDataFlow";
  activity["typeProperties"] = std::move(type_properties);
  Json pipeline = Json::object();
  pipeline["name"] = "pl_" + std::string(mapping_name);
  pipeline["properties"]["activities"] = Json::array({std::move(activity)});
  return pipeline;
}

}  // namespace vz::adf
