#include "inf/model/dict_helpers.hpp"

namespace vz::inf::model {

using detail::add_generic_children;
using detail::list_dict;
using detail::map_dict;
using detail::optional_dict;

Dict ScheduleInfo::to_dict() const {
  Dict d = Dict::object();
  d["schedule_type"] = schedule_type;
  d["raw_attrs"] = map_dict(raw_attrs);
  add_generic_children(d, generic_children);
  return d;
}

Dict Scheduler::to_dict() const {
  Dict d = Dict::object();
  d["name"] = name;
  d["description"] = description;
  d["reusable"] = reusable;
  d["version_number"] = version_number;
  d["schedule_info"] = optional_dict(schedule_info);
  d["raw_attrs"] = map_dict(raw_attrs);
  return d;
}

Dict TaskInstance::to_dict() const {
  Dict d = Dict::object();
  d["name"] = name;
  d["description"] = description;
  d["task_type"] = task_type;
  d["task_name"] = task_name;
  d["is_enabled"] = is_enabled;
  d["reusable"] = reusable;
  d["version_number"] = version_number;
  d["attributes"] = list_dict(attributes);
  d["session_extensions"] = list_dict(session_extensions);
  d["session_components"] = list_dict(session_components);
  d["raw_attrs"] = map_dict(raw_attrs);
  add_generic_children(d, generic_children);
  return d;
}

Dict WorkflowLink::to_dict() const {
  Dict d = Dict::object();
  d["from_task"] = from_task;
  d["to_task"] = to_task;
  d["condition"] = condition;
  d["raw_attrs"] = map_dict(raw_attrs);
  return d;
}

Dict Workflow::to_dict() const {
  Dict d = Dict::object();
  d["name"] = name;
  d["description"] = description;
  d["is_valid"] = is_valid;
  d["is_enabled"] = is_enabled;
  d["server_name"] = server_name;
  d["scheduler_name"] = scheduler_name;
  d["suspend_on_error"] = suspend_on_error;
  d["version_number"] = version_number;
  d["is_service"] = is_service;
  d["is_runnable_service"] = is_runnable_service;
  d["server_domain_name"] = server_domain_name;
  d["reusable_scheduler"] = reusable_scheduler;
  d["tasks_must_run_on_server"] = tasks_must_run_on_server;
  d["suspension_email"] = suspension_email;
  // Written here, before the scheduler, although declared last.
  d["is_worklet"] = is_worklet;
  d["scheduler"] = optional_dict(scheduler);
  d["sessions"] = list_dict(sessions);
  d["task_defs"] = list_dict(task_defs);
  d["tasks"] = list_dict(tasks);
  d["links"] = list_dict(links);
  d["workflow_variables"] = list_dict(workflow_variables);
  d["attributes"] = list_dict(attributes);
  d["metadata_extensions"] = list_dict(metadata_extensions);
  d["raw_attrs"] = map_dict(raw_attrs);
  add_generic_children(d, generic_children);
  return d;
}

}  // namespace vz::inf::model
