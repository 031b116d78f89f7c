/*
 * Checks how sessions get the models of their mappings, how worklet tasks find their worklets, and
 * two small analyses of a workflow: its confidence label and its timer duration. The session test
 * builds one folder and passes a translate function that makes up model names or throws, so the
 * lookup rules show without a real translation. The other tests compare small hand-made inputs
 * with exact results.
 */
#include <gtest/gtest.h>

#include "orchestration/orchestration.hpp"
#include "workflow_fixtures.hpp"

namespace vz::orchestration {
namespace {

using vz::test::task;

// Each session stands for one lookup case: s_a exists in the folder on m_a and in the workflow on
// m_b, s_case spells its mapping in another case, s_fail uses the mapping that the test's
// translator rejects, and s_wl exists only in a worklet. The task s_a_copy runs s_a under another
// name.
model::Folder folder_with_sessions() {
  model::Folder folder;
  folder.mappings = {{.name = "m_a"}, {.name = "m_b"}, {.name = "m_fail"}};
  folder.sessions = {{.name = "s_a", .mapping_name = "m_a"}, {.name = "s_case", .mapping_name = "M_A"}};
  model::Workflow wf{
      .name = "wf",
      .sessions = {{.name = "s_a", .mapping_name = "m_b"}, {.name = "s_fail", .mapping_name = "m_fail"}}};
  wf.tasks = {task("s_a_copy", "Session", "s_a"), task("s_fail", "Session", "s_fail")};
  folder.workflows = {wf};
  folder.worklets = {{.name = "wl", .sessions = {{.name = "s_wl", .mapping_name = "m_b"}}}};
  return folder;
}

TEST(SessionModelsTest, MapsEverySessionAndTheInstancesThatRunThem) {
  const model::Folder folder = folder_with_sessions();
  const TranslateFn translate = [](const model::Mapping& m,
                                   const model::Folder&) -> std::vector<std::string> {
    if (m.name == "m_fail") throw std::runtime_error("translation failed");
    return {m.name + "_model", "snap_" + m.name};
  };
  const SessionModelMap map = build_session_model_map(folder, translate);
  std::vector<std::string> keys;
  for (const auto& [name, models] : map) keys.push_back(name);
  // Folder sessions come first, then those of workflows and worklets, then task names that are not
  // yet keys. The second s_a and the task s_fail therefore add nothing.
  EXPECT_EQ(keys, (std::vector<std::string>{"s_a", "s_case", "s_fail", "s_wl", "s_a_copy"}));
  // The folder-level session wins over the workflow's session of the same name.
  EXPECT_EQ(map.models("s_a"), (std::vector<std::string>{"m_a_model", "snap_m_a"}));
  EXPECT_TRUE(map.models("s_case").empty());  // mapping names compare exactly
  EXPECT_TRUE(map.models("s_fail").empty());  // a failing translation leaves the session empty
  EXPECT_EQ(map.models("s_wl"), (std::vector<std::string>{"m_b_model", "snap_m_b"}));
  // An instance named apart from its session answers with that session's models.
  EXPECT_EQ(map.models("s_a_copy"), map.models("s_a"));

  // Without a translate function the keys are still there, but no session has models.
  const SessionModelMap untranslated = build_session_model_map(folder);
  EXPECT_EQ(untranslated.size(), 5u);
  for (const auto& [name, models] : untranslated) EXPECT_TRUE(models.empty()) << name;
  EXPECT_EQ(resolve_session_mapping(folder.sessions[0], folder), "m_a");
  EXPECT_EQ(resolve_session_mapping(folder.sessions[1], folder), std::nullopt);
}

TEST(SessionModelsTest, WorkletsResolveByNameIgnoringCase) {
  const std::vector<model::Workflow> worklets{{.name = "WL_Load"}, {.name = "wl_other"}};
  // The first task has no third argument and is looked up by its own name. "lower" names an
  // existing worklet but is dropped, since the task type must be spelled "Worklet"; "missing" is
  // dropped because no worklet matches.
  const model::Workflow wf{.tasks = {task("wl_load", "Worklet"), task("run_other", "Worklet", "WL_OTHER"),
                                     task("lower", "worklet", "wl_other"), task("missing", "Worklet")}};
  const ResolvedWorklets resolved = resolve_worklets(wf, worklets);
  ASSERT_EQ(resolved.size(), 2u);
  EXPECT_EQ(resolved[0].first, "wl_load");
  // The result points into `worklets` and holds no copy, so that vector must outlive it.
  EXPECT_EQ(resolved[0].second, &worklets[0]);
  EXPECT_EQ(resolved[1].first, "run_other");
  EXPECT_EQ(resolved[1].second, &worklets[1]);
}

TEST(WorkflowAnalysisTest, ConfidenceByTaskTypes) {
  // DECISION without Email or Command gives the middle label, so in the first row it is Email that
  // pulls the result down to approximation. A workflow with no tasks gets semantic_equivalent.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases{
      {{"Session", "Decision", "Email"}, "approximation"},
      {{"Session", "COMMAND"}, "approximation"},
      {{"Session", "DECISION"}, "behavioral_equivalent"},
      {{}, "semantic_equivalent"},
      {{"Start", "Session", "Timer", "Worklet"}, "semantic_equivalent"},
  };
  for (const auto& [types, expected] : cases) {
    model::Workflow wf;
    for (const auto& type : types) wf.tasks.push_back(task("t" + type, type));
    EXPECT_EQ(assess_workflow_confidence(wf), expected);
  }
}

TEST(WorkflowAnalysisTest, TimerDurationIsTheFirstAllDigitValue) {
  using Attrs = std::vector<model::Attribute>;
  // Values that are empty, hold a blank or a unit, or overflow long long are passed over, and the
  // next attribute gets its turn: " 5" is skipped and 7 is taken. Attribute names compare exactly.
  // "0030" is read as decimal 30, and 0 is a duration, distinct from none.
  const std::vector<std::pair<Attrs, std::optional<long long>>> cases{
      {{{.name = "Timer Value", .value = ""}, {.name = "Seconds", .value = "45"}}, 45},
      {{{.name = "Duration", .value = "1m"}}, std::nullopt},
      {{{.name = "timer value", .value = "30"}}, std::nullopt},
      {{{.name = "Timer Value", .value = "0030"}}, 30},
      {{{.name = "Timer Value", .value = "0"}}, 0},
      {{{.name = "Duration", .value = " 5"}, {.name = "Duration", .value = "7"}}, 7},
      {{{.name = "Seconds", .value = "99999999999999999999999"}}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const auto& [attributes, expected] : cases) EXPECT_EQ(extract_timer_duration(attributes), expected);
}

}  // namespace
}  // namespace vz::orchestration
