/*
 * Runs validate over trees built in memory and compares the resulting ast.warnings text for text.
 * Every test starts from clean_folder, which is free of findings, and two of them then add defects
 * to their own copy. Graphs are normally built before validation; the last test leaves that step
 * out to show that validate copes without a stored graph. Because whole lists are compared, the
 * order of the findings is part of what is tested.
 */
#include "inf/reader/export_validation.hpp"

#include <gtest/gtest.h>

#include "inf/reader/dataflow_graph_builder.hpp"
#include "test_support/record_builders.hpp"

namespace vz::inf::reader {
namespace {

using model::PortType;
using Names = std::vector<std::string>;
using vz::test::connector;
using vz::test::instance;
using vz::test::tree_with;

// Folder "F": source S(ID) -> EXP(ID in/out) -> target T(ID), a session and a workflow running it.
model::Folder clean_folder() {
  model::Folder folder{.name = "F"};
  folder.sources.push_back(std::make_shared<model::Source>(
      model::Source{.name = "S", .fields = {model::SourceField{.name = "ID"}}}));
  folder.targets.push_back(model::Target{.name = "T", .fields = {model::TargetField{.name = "ID"}}});
  folder.transformations.push_back(model::Transformation{
      .name = "EXP", .fields = {model::TransformField{.name = "ID", .port_type = PortType::INPUT_OUTPUT}}});
  folder.mappings.push_back(model::Mapping{
      .name = "m_load",
      .instances = {instance("S", "Source Definition", "S"), instance("EXP", "Expression", "EXP"),
                    instance("T", "Target Definition", "T")},
      .connectors = {connector("S", "ID", "EXP", "ID"), connector("EXP", "ID", "T", "ID")}});
  folder.sessions.push_back(model::Session{.name = "s_m_load", .mapping_name = "m_load"});
  model::Workflow workflow{.name = "wf_load"};
  // Link ends are looked up by task name, so both names used by the link below need a task here;
  // otherwise the clean folder would produce a finding.
  workflow.tasks.push_back(model::TaskInstance{.name = "Start"});
  workflow.tasks.push_back(model::TaskInstance{.name = "s_m_load"});
  workflow.links.push_back(model::WorkflowLink{.from_task = "Start", .to_task = "s_m_load"});
  folder.workflows.push_back(std::move(workflow));
  return folder;
}

TEST(ExportValidationTest, CleanExportHasNoFindings) {
  model::PowermartAST ast = tree_with(clean_folder());
  build_all_graphs(ast);
  validate(ast);
  // The streamed message is evaluated when the check fails, so front() is not called on an empty
  // list.
  EXPECT_TRUE(ast.warnings.empty()) << ast.warnings.front();
}

TEST(ExportValidationTest, EachProblemNamesFolderAndObject) {
  model::Folder folder = clean_folder();
  model::Mapping& mapping = folder.mappings[0];
  // An unresolved instance that has a type is reported with it ("Lookup Procedure 'LKP_MISSING'").
  // The next one has an empty type, and its message gives the name alone.
  mapping.instances.push_back(instance("LKP", "Lookup Procedure", "LKP_MISSING"));
  mapping.instances.push_back(instance("X", "", "NOWHERE"));
  mapping.connectors.push_back(connector("GONE", "ID", "EXP", "ID"));
  // Both instances exist but neither has a port NAME, so this one connector yields two findings,
  // the output side before the input side.
  mapping.connectors.push_back(connector("S", "NAME", "T", "NAME"));
  mapping.connectors.push_back(connector("S", "ID", "LKP", "ID"));  // no port check on an unresolved instance
  // A self-loop on EXP. T is fed by EXP and so cannot be ordered either, which is why the cycle
  // message lists ['EXP', 'T'] and not EXP alone.
  mapping.connectors.push_back(connector("EXP", "ID", "EXP", "ID"));
  // Growing the vector may move its elements and leave the reference `mapping` dangling, so all
  // edits to m_load come before this line. With no instances at all, m_empty is reported for both
  // a missing source and a missing target.
  folder.mappings.push_back(model::Mapping{.name = "m_empty"});
  folder.sessions.push_back(model::Session{.name = "s_other", .mapping_name = "m_other"});
  // A session with an empty mapping name gets its own message, distinct from that of s_other,
  // whose name is set but not found.
  folder.sessions.push_back(model::Session{.name = "s_blank"});
  model::Workflow worklet{.name = "wl_a", .is_worklet = true};
  worklet.tasks.push_back(model::TaskInstance{.name = "Start"});
  worklet.links.push_back(model::WorkflowLink{.from_task = "Start", .to_task = "s_gone"});
  // This session names a mapping that the folder has, so it adds no finding.
  worklet.sessions.push_back(model::Session{.name = "s_inner", .mapping_name = "m_load"});
  folder.worklets.push_back(std::move(worklet));
  folder.workflows[0].links.push_back(model::WorkflowLink{.from_task = "Begin", .to_task = "End"});

  model::PowermartAST ast = tree_with(std::move(folder));
  build_all_graphs(ast);
  // Stands for a warning left by an earlier step; validate has to append after it and not clear
  // the list.
  ast.warnings.push_back("Expression parse failed: earlier");
  validate(ast);
  // Findings come mapping by mapping, with instances, then connectors, then the cycle; sessions,
  // workflows and worklets follow.
  EXPECT_EQ(
      ast.warnings,
      (Names{
          "Expression parse failed: earlier",
          "Folder 'F', mapping 'm_load': instance 'LKP' refers to Lookup Procedure 'LKP_MISSING', which is "
          "not defined",
          "Folder 'F', mapping 'm_load': instance 'X' refers to 'NOWHERE', which is not defined",
          "Folder 'F', mapping 'm_load': connector GONE.ID -> EXP.ID starts at instance 'GONE', which does "
          "not exist",
          "Folder 'F', mapping 'm_load': connector S.NAME -> T.NAME: instance 'S' has no output port 'NAME'",
          "Folder 'F', mapping 'm_load': connector S.NAME -> T.NAME: instance 'T' has no input port 'NAME'",
          "Folder 'F', mapping 'm_load': Cycle detected in dataflow graph: ['EXP', 'T']",
          "Folder 'F', mapping 'm_empty': has no source", "Folder 'F', mapping 'm_empty': has no target",
          "Folder 'F', session 's_other': mapping 'm_other' is not in the folder",
          "Folder 'F', session 's_blank': names no mapping",
          "Folder 'F', workflow 'wf_load': link Begin -> End starts at task 'Begin', which is not in the "
          "workflow",
          "Folder 'F', workflow 'wf_load': link Begin -> End ends at task 'End', which is not in the "
          "workflow",
          "Folder 'F', worklet 'wl_a': link Start -> s_gone ends at task 's_gone', which is not in the "
          "worklet"}));
}

TEST(ExportValidationTest, MappingWithoutStoredGraphIsCheckedToo) {
  model::Folder folder = clean_folder();
  folder.mappings[0].connectors.push_back(connector("S", "ID", "NOBODY", "ID"));
  model::PowermartAST ast = tree_with(std::move(folder));
  // build_all_graphs was not called, so the mapping holds no graph at this point.
  validate(ast);
  EXPECT_EQ(ast.warnings, Names{"Folder 'F', mapping 'm_load': connector S.ID -> NOBODY.ID ends at instance "
                                "'NOBODY', which does not exist"});
  // Validation reports on the mapping but does not store a graph in it.
  EXPECT_EQ(ast.repositories[0].folders[0].mappings[0].dataflow_graph, nullptr);
}

}  // namespace
}  // namespace vz::inf::reader
