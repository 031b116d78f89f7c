// The README of a Data Factory deployment set: what the user must supply or translate before the
// template deploys.
#pragma once

#include <string>
#include <vector>

namespace vz::adf {

/// A resource the template's pipelines run but do not hold: a data flow (of a mapping) or a pipeline
/// (of a worklet).
struct MissingResource {
  std::string name;
  /// The mapping or worklet it stands for ("" when unknown).
  std::string stands_for;
  /// "pipeline (activity)" of every run, in building order.
  std::vector<std::string> run_by;
};

/// A condition left as a TODO placeholder in the template.
struct ConditionToTranslate {
  std::string pipeline;
  std::string activity;
  std::vector<std::string> conditions;
};

/// A command or assignment task of a workflow, which makes no activity in its pipeline.
struct TaskWithoutActivity {
  std::string pipeline;
  std::string task;
  std::string type;
  /// Its commands, or its assignments ("name = value").
  std::vector<std::string> does;
};

/// The Markdown text of deploy/README.md: the files of the set, then the data flows and pipelines to
/// supply before deployment, the conditions to translate and the tasks that have no activity, each as a
/// table (a line saying there are none otherwise). Export text is written in Markdown's escaped form.
std::string deploy_readme_text(const std::vector<MissingResource>& data_flows,
                               const std::vector<MissingResource>& pipelines,
                               const std::vector<ConditionToTranslate>& conditions,
                               const std::vector<TaskWithoutActivity>& left_out = {});

}  // namespace vz::adf
