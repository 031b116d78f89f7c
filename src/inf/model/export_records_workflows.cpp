/*
 * Exports workflows with their schedule, task instances and links. Workflow::to_dict is the widest
 * of these methods: its scheduler goes through optional_dict and its lists through list_dict, and
 * a scheduler brings its schedule info in the same optional way. Tasks and links form a graph that
 * is written as two separate lists, which a reader has to join.
 */
#include "inf/model/dict_helpers.hpp"

namespace vz::inf::model {

using detail::add_generic_children;
using detail::list_dict;
using detail::map_dict;
using detail::optional_dict;
using detail::put;

// Only the schedule type has a key of its own; further details can come out only through raw_attrs
// and the generic children.
Dict ScheduleInfo::to_dict() const {
  Dict d = Dict::object();
  put(d, "schedule_type", schedule_type);
  put(d, "raw_attrs", map_dict(raw_attrs));
  add_generic_children(d, generic_children);
  return d;
}

Dict Scheduler::to_dict() const {
  Dict d = Dict::object();
  put(d, "name", name);
  put(d, "description", description);
  put(d, "reusable", reusable);
  put(d, "version_number", version_number);
  // A scheduler may have no schedule info, a case that is left to optional_dict.
  put(d, "schedule_info", optional_dict(schedule_info));
  put(d, "raw_attrs", map_dict(raw_attrs));
  return d;
}

// task_type and task_name refer to a task definition, which is not embedded. The attributes and
// session records written here are those held on the instance itself.
Dict TaskInstance::to_dict() const {
  Dict d = Dict::object();
  put(d, "name", name);
  put(d, "description", description);
  put(d, "task_type", task_type);
  put(d, "task_name", task_name);
  put(d, "is_enabled", is_enabled);
  put(d, "reusable", reusable);
  put(d, "version_number", version_number);
  put(d, "attributes", list_dict(attributes));
  put(d, "session_extensions", list_dict(session_extensions));
  put(d, "session_components", list_dict(session_components));
  put(d, "raw_attrs", map_dict(raw_attrs));
  add_generic_children(d, generic_children);
  return d;
}

// The condition is copied as stored, neither parsed nor evaluated. The two tasks are not checked
// for existence.
Dict WorkflowLink::to_dict() const {
  Dict d = Dict::object();
  put(d, "from_task", from_task);
  put(d, "to_task", to_task);
  put(d, "condition", condition);
  put(d, "raw_attrs", map_dict(raw_attrs));
  return d;
}

// Worklets can share this method because is_worklet is written as a flag; no key is dropped or
// added depending on its value.
Dict Workflow::to_dict() const {
  Dict d = Dict::object();
  put(d, "name", name);
  put(d, "description", description);
  put(d, "is_valid", is_valid);
  put(d, "is_enabled", is_enabled);
  put(d, "server_name", server_name);
  // The name is written in addition to the scheduler record further down, so a workflow whose
  // record is unset still exports it.
  put(d, "scheduler_name", scheduler_name);
  put(d, "suspend_on_error", suspend_on_error);
  put(d, "version_number", version_number);
  put(d, "is_service", is_service);
  put(d, "is_runnable_service", is_runnable_service);
  put(d, "server_domain_name", server_domain_name);
  put(d, "reusable_scheduler", reusable_scheduler);
  put(d, "tasks_must_run_on_server", tasks_must_run_on_server);
  put(d, "suspension_email", suspension_email);
  // Written here, before the scheduler, although declared last.
  put(d, "is_worklet", is_worklet);
  put(d, "scheduler", optional_dict(scheduler));
  put(d, "sessions", list_dict(sessions));
  // Definitions and tasks are separate lists under separate keys and are not merged or matched
  // here.
  put(d, "task_defs", list_dict(task_defs));
  put(d, "tasks", list_dict(tasks));
  // Links stay a flat list. No graph is built from them, unlike the dataflow_graph key of a
  // mapping.
  put(d, "links", list_dict(links));
  put(d, "workflow_variables", list_dict(workflow_variables));
  put(d, "attributes", list_dict(attributes));
  put(d, "metadata_extensions", list_dict(metadata_extensions));
  put(d, "raw_attrs", map_dict(raw_attrs));
  add_generic_children(d, generic_children);
  return d;
}

}  // namespace vz::inf::model
