/*
 * Checks the graph built from a workflow's tasks and links, and what is derived from it: the run
 * order and the fan-outs. Small workflows go through build_task_graph, and the result is inspected
 * directly or passed to topological_sort or detect_branches. Nodes and successors keep the order
 * of the input, so the expected lists are exact sequences and not sets.
 */
#include <gtest/gtest.h>

#include "orchestration/orchestration.hpp"
#include "workflow_fixtures.hpp"

namespace vz::orchestration {
namespace {

using vz::test::link;
using vz::test::task;

// Iteration follows insertion and not the alphabet, which is why callers can expect Start before
// A.
std::vector<std::string> keys(const TaskGraph& graph) {
  std::vector<std::string> out;
  for (const auto& [name, node] : graph) out.push_back(name);
  return out;
}

TEST(TaskGraphTest, InstancesFirstThenLinkOnlyNamesWithDuplicatesKept) {
  // X and Y occur only in a link, A is listed twice, Start links to A twice and A links to itself.
  const model::Workflow wf{.tasks = {task("Start", "Start"), task("A", "Session"), task("A", "Command")},
                           .links = {link("Start", "A", "$Start.Status = SUCCEEDED"), link("Start", "A"),
                                     link("X", "Y"), link("A", "A")}};
  const TaskGraph graph = build_task_graph(wf);
  EXPECT_EQ(keys(graph), (std::vector<std::string>{"Start", "A", "X", "Y"}));
  // A repeated instance keeps its place and takes the later type.
  EXPECT_EQ(graph.find("A")->type, "Command");
  EXPECT_EQ(graph.find("X")->type, "Unknown");
  EXPECT_EQ(graph.find("Start")->successors,
            (std::vector<Successor>{{"A", "$Start.Status = SUCCEEDED"}, {"A", ""}}));
  // Each link adds one entry on both of its ends, so the double link gives Start twice and the
  // self link adds A.
  EXPECT_EQ(graph.find("A")->predecessors, (std::vector<std::string>{"Start", "Start", "A"}));
  EXPECT_EQ(graph.find("A")->successors, (std::vector<Successor>{{"A", ""}}));
}

TEST(TopologicalSortTest, OrdersByGraphThenLinkOrder) {
  struct Case {
    const char* label;
    std::vector<std::string> tasks;
    std::vector<std::pair<std::string, std::string>> links;
    std::vector<std::string> expected;
  };
  // The orders are those of a first-in, first-out queue. Start releases B before A because its
  // links list B first. In the fourth case A releases C, but B is already waiting and goes first.
  // In the last case B has two incoming links and both must be counted off when A is placed, or B
  // would look like part of a cycle.
  const std::vector<Case> cases{
      {"empty", {}, {}, {}},
      {"no links keep graph order", {"X", "Y", "Z"}, {{"X", "Z"}}, {"X", "Y", "Z"}},
      {"released in link order",
       {"Start", "A", "B", "C"},
       {{"Start", "B"}, {"Start", "A"}, {"A", "C"}, {"B", "C"}},
       {"Start", "B", "A", "C"}},
      {"later release after earlier queue",
       {"Start", "A", "B", "C"},
       {{"Start", "A"}, {"Start", "B"}, {"A", "C"}},
       {"Start", "A", "B", "C"}},
      {"double link counts twice", {"A", "B"}, {{"A", "B"}, {"A", "B"}}, {"A", "B"}},
  };
  for (const Case& c : cases) {
    // Adds the label to failure messages, since all cases share one assertion.
    SCOPED_TRACE(c.label);
    model::Workflow wf;
    for (const auto& name : c.tasks) wf.tasks.push_back(task(name, "Session"));
    for (const auto& [from, to] : c.links) wf.links.push_back(link(from, to));
    EXPECT_EQ(topological_sort(build_task_graph(wf)), c.expected);
  }
}

TEST(TopologicalSortTest, CycleNamesPlacedAndTotalCounts) {
  // C has no links and can be placed, while A and B wait for each other, hence 1 sorted of 3.
  const model::Workflow wf{.tasks = {task("A", "Session"), task("B", "Session"), task("C", "Session")},
                           .links = {link("A", "B"), link("B", "A")}};
  try {
    topological_sort(build_task_graph(wf));
    FAIL() << "no cycle reported";
  } catch (const CycleError& e) {
    EXPECT_STREQ(e.what(), "Cycle detected in workflow task graph (1 sorted vs 3 total)");
  }
  // A task that waits for itself is the shortest cycle. Building the graph accepts it; the sort is
  // what rejects it.
  const model::Workflow self{.tasks = {task("A", "Session")}, .links = {link("A", "A")}};
  EXPECT_THROW(topological_sort(build_task_graph(self)), CycleError);
}

TEST(DetectBranchesTest, ParallelAndConditionalFanOuts) {
  // B has a single successor and so is not a fan-out, which leaves the entries for Start and A.
  const model::Workflow wf{
      .tasks = {task("Start", "Start"), task("A", "Session"), task("B", "Session"), task("C", "Session")},
      .links = {link("Start", "A"), link("Start", "B"), link("A", "C", " "), link("A", "B"), link("B", "C")}};
  const auto branches = detect_branches(build_task_graph(wf));
  ASSERT_EQ(branches.size(), 2u);
  EXPECT_EQ(branches[0].to_dict().dump(), R"({"type":"parallel","from":"Start","tasks":["A","B"]})");
  // A condition of blanks still makes the fan-out conditional.
  EXPECT_EQ(branches[1].to_dict().dump(),
            R"({"type":"conditional","from":"A","branches":[["C"," "],["B",""]]})");
}

}  // namespace
}  // namespace vz::orchestration
