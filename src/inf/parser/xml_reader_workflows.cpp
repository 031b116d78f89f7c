/*
 * Builds the model structs for workflows, their tasks, schedulers, task instances and links from
 * parsed XML. The workflow parser is the entry point: it fills its own attributes, then a tag
 * table hands each child to a parser, some of which live with the session code. Definitions,
 * instances and links end up in separate lists and are connected only by the names they carry;
 * nothing here checks that a name resolves. The schedule's settings are stored as generic children
 * instead of being interpreted.
 */
#include "inf/parser/xml_reader_elements.hpp"

namespace vz::inf::parser::detail {

using namespace model;

// Used for a TASK in a workflow and for one inside a session, so both give the same struct.
// REUSABLE becomes a flag, read as NO when missing, and a missing VERSIONNUMBER becomes the text
// 1.
Task parse_task(const XmlElement& elem) {
  static const KnownSet kKnown{"NAME", "TYPE", "DESCRIPTION", "REUSABLE", "VERSIONNUMBER"};
  static constexpr std::array<ChildRule<Task>, 1> kChildren{{
      {"ATTRIBUTE", [](Task& r, const XmlElement& c) { r.attributes.push_back(parse_attribute(c)); }},
  }};
  auto attrs = extract_attrs(elem, kKnown);
  Task out{
      .name = attrs.take("NAME"),
      .type = attrs.take("TYPE"),
      .description = attrs.take("DESCRIPTION"),
      .reusable = bool_attr(attrs.take("REUSABLE", "NO")),
      .version_number = attrs.take("VERSIONNUMBER", "1"),
      .raw_attrs = attrs.take_raw(),
  };
  read_children<true>(elem, out, kChildren);
  return out;
}

// Has no child table: with one known attribute and a loop over the children, a new kind of
// schedule setting needs no change here. Readers have to search generic_children by tag.
ScheduleInfo parse_schedule_info(const XmlElement& elem) {
  static const KnownSet kKnown{"SCHEDULETYPE"};
  auto attrs = extract_attrs(elem, kKnown);
  // Both initialisers run in written order, so the named attribute is taken before take_raw().
  ScheduleInfo out{.schedule_type = attrs.take("SCHEDULETYPE"), .raw_attrs = attrs.take_raw()};
  // Every child, whatever its tag, is kept whole: the schedule's settings live only there.
  for (const auto& child : elem.children) out.generic_children.push_back(parse_generic(child));
  return out;
}

// The schedule is a single member, not a list. A later SCHEDULEINFO replaces the earlier one
// completely, including its generic children.
Scheduler parse_scheduler(const XmlElement& elem) {
  static const KnownSet kKnown{"NAME", "DESCRIPTION", "REUSABLE", "VERSIONNUMBER"};
  static constexpr std::array<ChildRule<Scheduler>, 1> kChildren{{
      // The last SCHEDULEINFO wins.
      {"SCHEDULEINFO", [](Scheduler& r, const XmlElement& c) { r.schedule_info = parse_schedule_info(c); }},
  }};
  auto attrs = extract_attrs(elem, kKnown);
  Scheduler out{
      .name = attrs.take("NAME"),
      .description = attrs.take("DESCRIPTION"),
      .reusable = bool_attr(attrs.take("REUSABLE", "NO")),
      .version_number = attrs.take("VERSIONNUMBER", "1"),
      .raw_attrs = attrs.take_raw(),
  };
  read_children<false>(elem, out, kChildren);
  return out;
}

// Describes one use of a task within a workflow. TASKNAME is stored as a name only and is not
// looked up, so the order of definitions and instances in the XML does not matter here.
TaskInstance parse_task_instance(const XmlElement& elem) {
  static const KnownSet kKnown{"NAME",      "DESCRIPTION", "TASKTYPE",     "TASKNAME",
                               "ISENABLED", "REUSABLE",    "VERSIONNUMBER"};
  // Extensions and components use the same parsers as a SESSION, so settings given on the instance
  // and those on the session have the same shape. They are kept apart: no merging or overriding
  // takes place here.
  static constexpr std::array<ChildRule<TaskInstance>, 3> kChildren{{
      {"ATTRIBUTE", [](TaskInstance& r, const XmlElement& c) { r.attributes.push_back(parse_attribute(c)); }},
      {"SESSIONEXTENSION",
       [](TaskInstance& r, const XmlElement& c) {
         r.session_extensions.push_back(parse_session_extension(c));
       }},
      {"SESSIONCOMPONENT",
       [](TaskInstance& r, const XmlElement& c) {
         r.session_components.push_back(parse_session_component(c));
       }},
  }};
  auto attrs = extract_attrs(elem, kKnown);
  // The two flags have opposite defaults. An instance without ISENABLED is read as YES, so it runs
  // unless told otherwise, while one without REUSABLE is read as NO. Swapping either would
  // silently change every element that omits the attribute.
  TaskInstance out{
      .name = attrs.take("NAME"),
      .description = attrs.take("DESCRIPTION"),
      .task_type = attrs.take("TASKTYPE"),
      .task_name = attrs.take("TASKNAME"),
      .is_enabled = bool_attr(attrs.take("ISENABLED", "YES")),
      .reusable = bool_attr(attrs.take("REUSABLE", "NO")),
      .version_number = attrs.take("VERSIONNUMBER", "1"),
      .raw_attrs = attrs.take_raw(),
  };
  read_children<true>(elem, out, kChildren);
  return out;
}

// A link holds the names of its two ends as text. Neither end is checked against the task
// instances, and CONDITION is not parsed.
WorkflowLink parse_workflow_link(const XmlElement& elem) {
  static const KnownSet kKnown{"FROMTASK", "TOTASK", "CONDITION"};
  // The children of a link are not read.
  auto attrs = extract_attrs(elem, kKnown);
  return {
      .from_task = attrs.take("FROMTASK"),
      .to_task = attrs.take("TOTASK"),
      .condition = attrs.take("CONDITION"),
      .raw_attrs = attrs.take_raw(),
  };
}

// Reads a whole workflow with everything below it. In contrast to a task instance, ISENABLED and
// the other yes-or-no attributes stay text here, so they must not be treated as booleans.
Workflow parse_workflow(const XmlElement& elem) {
  // Each of these names is taken once below. SCHEDULERNAME fills a text attribute and is separate
  // from the nested SCHEDULER element, so a workflow can carry the name without the struct or
  // both.
  static const KnownSet kKnown{"NAME",
                               "DESCRIPTION",
                               "ISVALID",
                               "ISENABLED",
                               "SERVERNAME",
                               "SCHEDULERNAME",
                               "SUSPEND_ON_ERROR",
                               "VERSIONNUMBER",
                               "ISSERVICE",
                               "ISRUNNABLESERVICE",
                               "SERVER_DOMAINNAME",
                               "REUSABLE_SCHEDULER",
                               "TASKS_MUST_RUN_ON_SERVER",
                               "SUSPENSION_EMAIL"};
  // A WORKLET nested in a workflow has no row and is kept whole.
  static constexpr std::array<ChildRule<Workflow>, 8> kChildren{{
      {"SCHEDULER", [](Workflow& r, const XmlElement& c) { r.scheduler = parse_scheduler(c); }},
      {"SESSION", [](Workflow& r, const XmlElement& c) { r.sessions.push_back(parse_session(c)); }},
      {"TASK", [](Workflow& r, const XmlElement& c) { r.task_defs.push_back(parse_task(c)); }},
      {"TASKINSTANCE", [](Workflow& r, const XmlElement& c) { r.tasks.push_back(parse_task_instance(c)); }},
      {"WORKFLOWLINK", [](Workflow& r, const XmlElement& c) { r.links.push_back(parse_workflow_link(c)); }},
      {"WORKFLOWVARIABLE",
       [](Workflow& r, const XmlElement& c) { r.workflow_variables.push_back(parse_mapping_variable(c)); }},
      {"ATTRIBUTE", [](Workflow& r, const XmlElement& c) { r.attributes.push_back(parse_attribute(c)); }},
      {"METADATAEXTENSION",
       [](Workflow& r, const XmlElement& c) {
         r.metadata_extensions.push_back(parse_metadata_extension(c));
       }},
  }};
  // Attributes are split off before any child is parsed, so the struct is complete on its own
  // level when the handlers begin to fill its lists.
  auto attrs = extract_attrs(elem, kKnown);
  // Only VERSIONNUMBER names a default, the text 1.
  Workflow out{
      .name = attrs.take("NAME"),
      .description = attrs.take("DESCRIPTION"),
      .is_valid = attrs.take("ISVALID"),
      .is_enabled = attrs.take("ISENABLED"),
      .server_name = attrs.take("SERVERNAME"),
      .scheduler_name = attrs.take("SCHEDULERNAME"),
      .suspend_on_error = attrs.take("SUSPEND_ON_ERROR"),
      .version_number = attrs.take("VERSIONNUMBER", "1"),
      .is_service = attrs.take("ISSERVICE"),
      .is_runnable_service = attrs.take("ISRUNNABLESERVICE"),
      .server_domain_name = attrs.take("SERVER_DOMAINNAME"),
      .reusable_scheduler = attrs.take("REUSABLE_SCHEDULER"),
      .tasks_must_run_on_server = attrs.take("TASKS_MUST_RUN_ON_SERVER"),
      .suspension_email = attrs.take("SUSPENSION_EMAIL"),
      .raw_attrs = attrs.take_raw(),
  };
  // Handlers append as children are met, so sessions, tasks, instances and links each keep
  // document order within their own list. The order between lists is lost: a TASK placed between
  // two SESSION elements cannot be located afterwards. SCHEDULER is the exception, as a later one
  // replaces an earlier one.
  read_children<true>(elem, out, kChildren);
  return out;
}

}  // namespace vz::inf::parser::detail
