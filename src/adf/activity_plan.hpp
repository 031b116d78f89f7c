// Where each activity of a workflow's pipeline stands and what starts it: the workflow's links and
// decisions read as Data Factory dependency conditions, If Condition branches and gates.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "adf/condition_expressions.hpp"
#include "inf/model/export_records.hpp"

namespace vz::adf {

/// The plan of one task that makes an activity (a session, a worklet or a decision).
struct ActivityPlan {
  /// A decision whose outcome its successors' dependencies and gates carry: it makes no activity.
  bool resolved = false;
  /// Runs inside this decision's branch (its task name and the answer of the branch); none: at the
  /// pipeline's top level.
  std::optional<std::pair<std::string, bool>> branch{};
  /// The activities it waits for ("act_..." or "gate_..." names) and the outcome each must have
  /// ("Succeeded", "Failed", "Completed"), in first-named order.
  std::vector<std::pair<std::string, std::string>> depends_on{};
  /// At top level: tests over pipeline parameters (without "@") that must hold for it to run; when
  /// there are any, or untranslated conditions, a gate (an If Condition) runs it.
  std::vector<std::string> tests{};
  /// Conditions on its start that have no Data Factory form (as exported, or in words); when there are
  /// any, the gate's expression is a TODO placeholder.
  std::vector<std::string> untranslated{};
  /// A decision that stays an If Condition: its expression ("@..." or a TODO placeholder).
  std::string expression{};

  bool gated() const { return !tests.empty() || !untranslated.empty(); }
};

/// The plans of the session, worklet and decision tasks of `workflow`, by task name.
///
/// A link waits for its source activity to succeed, or to end as its condition tests
/// ($s.Status = FAILED: "Failed"); tasks without an activity (Start, commands, assignments) pass on what
/// they wait for and count as succeeded. Conditions over workflow variables become tests over pipeline
/// parameters. A decision over variables alone stays an If Condition with the tasks it chooses in its
/// branches; any other decision is resolved into its successors. Conditions without a Data Factory
/// form (another status, a link any one of several starts, ...) stay untranslated.
///
/// `decision_condition` gives a decision's condition text ("" or "true": always yes); `parameter`
/// declares the pipeline parameter of a workflow variable (see variable_expression). A condition over
/// a variable of `assigned_variables` (upper-cased, without "$"), which a task sets while the workflow
/// runs, stays untranslated: a parameter holds only the value at the start.
std::map<std::string, ActivityPlan, std::less<>> plan_activities(
    const inf::model::Workflow& workflow,
    const std::function<std::string(const inf::model::TaskInstance&)>& decision_condition,
    const ParameterFn& parameter, const std::vector<std::string>& assigned_variables = {});

/// The name of the gate activity that runs the activity of `task_name` when its tests hold.
std::string gate_name(std::string_view task_name);

}  // namespace vz::adf
