#include "adf/pipeline_builder.hpp"

#include <deque>
#include <set>
#include <utility>

#include "support/regex.hpp"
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
    : workflow_(workflow), mapping_to_df_(std::move(mapping_to_dataflow)) {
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
    definition["defaultValue"] = arm_literal(variable.default_value);
    parameters_[name] = std::move(definition);
  }
}

const Session* PipelineBuilder::find_session(const TaskInstance& instance) const {
  const auto found = sessions_.find(instance.task_name.empty() ? instance.name : instance.task_name);
  return found == sessions_.end() ? nullptr : found->second;
}

namespace {

// The kinds of task instance that become activities; every other kind is passed through.
bool makes_activity(std::string_view kind) {
  return kind == "session" || kind == "worklet" || kind == "decision";
}

}  // namespace

void PipelineBuilder::build_activities() {
  std::map<std::string, std::string, std::less<>> kinds;
  for (const TaskInstance& instance : workflow_.tasks)
    kinds.emplace(instance.name, py::lower(instance.task_type));
  std::map<std::string, std::vector<std::string>, std::less<>> predecessors;
  for (const auto& link : workflow_.links) predecessors[link.to_task].push_back(link.from_task);

  // An activity waits for the activities before it; a task without an activity (Start, a command, an
  // assignment, ...) hands its own predecessors on, so no dependency names a missing activity.
  const auto has_activity = [&](const std::string& name) {
    const auto found = kinds.find(name);
    return found != kinds.end() && makes_activity(found->second);
  };
  for (const TaskInstance& instance : workflow_.tasks) {
    if (!makes_activity(py::lower(instance.task_type))) continue;
    std::vector<std::string> found;
    std::deque<std::string> pending{instance.name};
    std::set<std::string, std::less<>> seen{instance.name};
    while (!pending.empty()) {
      const std::string current = std::move(pending.front());
      pending.pop_front();
      const auto entry = predecessors.find(current);
      if (entry == predecessors.end()) continue;
      for (const std::string& from : entry->second) {
        if (!seen.insert(from).second) continue;
        if (has_activity(from))
          found.push_back(from);
        else
          pending.push_back(from);
      }
    }
    deps_[instance.name] = std::move(found);
  }

  // Session runs first, in task order, then worklets and decisions in task order.
  for (const TaskInstance& instance : workflow_.tasks)
    if (py::lower(instance.task_type) == "session") activities_.push_back(session_activity(instance));
  for (const TaskInstance& instance : workflow_.tasks) {
    const std::string kind = py::lower(instance.task_type);
    if (kind == "worklet")
      activities_.push_back(worklet_activity(instance));
    else if (kind == "decision")
      activities_.push_back(decision_activity(instance));
  }
}

Json PipelineBuilder::depends_on(const std::string& task_name) const {
  Json list = Json::array();
  const auto entry = deps_.find(task_name);
  if (entry == deps_.end()) return list;
  for (const std::string& predecessor : entry->second) {
    Json dependency = Json::object();
    dependency["activity"] = activity_name(predecessor);
    dependency["dependencyConditions"] = Json::array({"Succeeded"});
    list.push_back(std::move(dependency));
  }
  return list;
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

}  // namespace

Json PipelineBuilder::session_activity(const TaskInstance& instance) const {
  const Session* session = find_session(instance);
  const std::string mapping = session != nullptr ? session->mapping_name : std::string();
  std::string data_flow;
  if (const auto mapped = mapping_to_df_.find(mapping); mapped != mapping_to_df_.end())
    data_flow = mapped->second;
  else if (!mapping.empty())
    data_flow = "df_" + py::lower(mapping);
  else
    data_flow = "df_" + py::lower(instance.task_name.empty() ? instance.name : instance.task_name);

  Json activity = Json::object();
  activity["name"] = activity_name(instance.name);
  activity["type"] = "ExecuteDataFlow";
  Json type_properties = Json::object();
  type_properties["dataFlow"] = reference(data_flow, "DataFlowReference");
  type_properties["compute"] = compute();
  type_properties["integrationRuntime"] = reference(kIntegrationRuntimeName, "IntegrationRuntimeReference");
  activity["typeProperties"] = std::move(type_properties);
  activity["dependsOn"] = depends_on(instance.name);
  return activity;
}

Json PipelineBuilder::worklet_activity(const TaskInstance& instance) const {
  const std::string& worklet = instance.task_name.empty() ? instance.name : instance.task_name;
  Json activity = Json::object();
  activity["name"] = activity_name(instance.name);
  activity["type"] = "ExecutePipeline";
  Json type_properties = Json::object();
  type_properties["pipeline"] = reference(pipeline_name(worklet), "PipelineReference");
  // The tool's successors of a worklet start when the worklet has finished; Data Factory's default
  // would start them as soon as the child pipeline is queued.
  type_properties["waitOnCompletion"] = true;
  activity["typeProperties"] = std::move(type_properties);
  activity["dependsOn"] = depends_on(instance.name);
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

Json PipelineBuilder::decision_activity(const TaskInstance& instance) {
  static const support::Regex kVariable(R"(\$\$(\w+))");
  const std::string translated =
      kVariable.sub(decision_condition(instance), [&](const support::Match& match) {
        // A variable the workflow does not declare comes from the parameter file: declare it, so the
        // expression never names a parameter the pipeline lacks.
        const std::string name(match[1]);
        if (!parameters_.contains(name)) {
          Json definition = Json::object();
          definition["type"] = "string";
          definition["defaultValue"] = "";
          parameters_[name] = std::move(definition);
        }
        return "@pipeline().parameters." + name;
      });

  Json expression = Json::object();
  expression["value"] =
      translated == "true" ? std::string("@equals('true', 'true')") : arm_literal(translated);
  expression["type"] = "Expression";
  Json activity = Json::object();
  activity["name"] = activity_name(instance.name);
  activity["type"] = "IfCondition";
  Json type_properties = Json::object();
  type_properties["expression"] = std::move(expression);
  type_properties["ifTrueActivities"] = Json::array();
  type_properties["ifFalseActivities"] = Json::array();
  activity["typeProperties"] = std::move(type_properties);
  activity["dependsOn"] = depends_on(instance.name);
  return activity;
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
