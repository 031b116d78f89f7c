/*
 * Checks folders for broken references and writes each problem as one line of text. A FolderCheck
 * serves one folder: it goes through the mappings first, then gathers the names a session may
 * refer to, then checks the folder's own sessions, the workflows and the worklets. Mapping checks
 * work on the dataflow graph rather than on the raw instances and connectors, and they derive
 * their findings from its nodes and edges without reading the graph's own warnings. All findings
 * pass through report, which gives them a common prefix.
 */
#include "inf/reader/export_validation.hpp"

#include <optional>
#include <string_view>
#include <unordered_set>

#include <fmt/format.h>

#include "inf/reader/dataflow_graph_builder.hpp"
#include "inf/reader/port_names.hpp"

namespace vz::inf::reader {
namespace {

using Names = std::unordered_set<std::string_view>;

// Collects the findings of one folder into `out`.
class FolderCheck {
 public:
  FolderCheck(const model::Folder& folder, std::vector<std::string>& out) : folder_(folder), out_(out) {}

  void run() {
    for (const model::Mapping& mapping : folder_.mappings) check_mapping(mapping);
    // The set holds views of the names inside the folder, which must not change while the checks
    // run. Shortcut names count as mappings too, whatever they point to, so that a session running
    // a mapping through a shortcut is not reported.
    Names mappings;
    for (const model::Mapping& mapping : folder_.mappings) mappings.insert(mapping.name);
    for (const model::Shortcut& shortcut : folder_.shortcuts) mappings.insert(shortcut.name);
    for (const model::Session& session : folder_.sessions) check_session(session, mappings);
    for (const model::Workflow& workflow : folder_.workflows) check_workflow(workflow, mappings);
    for (const model::Workflow& worklet : folder_.worklets) check_workflow(worklet, mappings);
  }

 private:
  // The prefix and the message are formatted apart, so `what` is checked against its own arguments
  // only. A mapping M in folder F without a source gives "Folder 'F', mapping 'M': has no source".
  template <class... Args>
  void report(std::string_view kind, std::string_view name, fmt::format_string<Args...> what,
              Args&&... args) {
    out_.push_back(fmt::format("Folder '{}', {} '{}': ", folder_.name, kind, name) +
                   fmt::format(what, std::forward<Args>(args)...));
  }

  void check_mapping(const model::Mapping& mapping) {
    // Declared outside the `if` because `graph` may point into it until the end of the method. The
    // transient graph is built without a repository, so only the folder itself is at hand to
    // resolve its instances.
    std::optional<DataflowGraph> transient;
    const DataflowGraph* graph = mapping.dataflow_graph.get();
    if (!graph) graph = &transient.emplace(build_dataflow_graph(mapping, folder_));
    const auto say = [&]<class... Args>(fmt::format_string<Args...> what, Args&&... args) {
      report("mapping", mapping.name, what, std::forward<Args>(args)...);
    };

    bool has_source = false, has_target = false;
    for (const GraphNode& node : graph->nodes) {
      // Both flags are updated before unresolved nodes are handled, so a source or target whose
      // definition is missing still counts and does not also cause "has no source" or "has no
      // target".
      has_source = has_source || node.is_source();
      has_target = has_target || node.is_target();
      if (!std::holds_alternative<std::monostate>(node.transformation_ref)) continue;
      if (node.transformation_type.empty())
        say("instance '{}' refers to '{}', which is not defined", node.instance_name,
            node.transformation_name);
      else
        say("instance '{}' refers to {} '{}', which is not defined", node.instance_name,
            node.transformation_type, node.transformation_name);
    }

    GraphPorts ports;
    for (const Edge& edge : graph->edges) {
      const GraphNode* from = graph->nodes.find(edge.from_instance);
      const GraphNode* to = graph->nodes.find(edge.to_instance);
      const auto link = fmt::format("connector {}.{} -> {}.{}", edge.from_instance, edge.from_field,
                                    edge.to_instance, edge.to_field);
      // Ports are checked only on resolved instances: an unresolved one has no ports and was
      // reported above, so each of its connectors would repeat that finding. Unlike the builder,
      // this also reports a resolved instance whose port list is empty, and it looks names up with
      // `contains` instead of `contains_any_case`.
      if (!from)
        say("{} starts at instance '{}', which does not exist", link, edge.from_instance);
      else if (resolved(*from) && !ports.outputs(*from).contains(edge.from_field))
        say("{}: instance '{}' has no output port '{}'", link, edge.from_instance, edge.from_field);
      if (!to)
        say("{} ends at instance '{}', which does not exist", link, edge.to_instance);
      else if (resolved(*to) && !ports.inputs(*to).contains(edge.to_field))
        say("{}: instance '{}' has no input port '{}'", link, edge.to_instance, edge.to_field);
    }

    if (!has_source) say("has no source");
    if (!has_target) say("has no target");
    // The sort is run again just for its warning, of which there is at most one. The text goes in
    // as an argument, not as the format, since instance names in it may hold braces.
    const auto [order, cycle] = topological_sort(graph->nodes, graph->edges);
    if (!cycle.empty()) say("{}", cycle.front());
  }

  static bool resolved(const GraphNode& node) {
    return !std::holds_alternative<std::monostate>(node.transformation_ref);
  }

  void check_session(const model::Session& session, const Names& mappings) {
    // The empty name is tested first so that it gets its own message instead of "mapping '' is not
    // in the folder".
    if (session.mapping_name.empty())
      report("session", session.name, "names no mapping");
    else if (!mappings.contains(session.mapping_name))
      report("session", session.name, "mapping '{}' is not in the folder", session.mapping_name);
  }

  // Serves worklets as well, which share the record type; the word used in the messages follows
  // `is_worklet`, not the list the record came from.
  void check_workflow(const model::Workflow& workflow, const Names& mappings) {
    for (const model::Session& session : workflow.sessions) check_session(session, mappings);
    Names tasks;
    for (const model::TaskInstance& task : workflow.tasks) tasks.insert(task.name);
    const std::string_view kind = workflow.is_worklet ? "worklet" : "workflow";
    // Both ends are tested on their own, so one link can give two findings.
    for (const model::WorkflowLink& link : workflow.links) {
      if (!tasks.contains(link.from_task))
        report(kind, workflow.name, "link {} -> {} starts at task '{}', which is not in the {}",
               link.from_task, link.to_task, link.from_task, kind);
      if (!tasks.contains(link.to_task))
        report(kind, workflow.name, "link {} -> {} ends at task '{}', which is not in the {}", link.from_task,
               link.to_task, link.to_task, kind);
    }
  }

  const model::Folder& folder_;
  std::vector<std::string>& out_;
};

}  // namespace

void validate_folder(const model::Folder& folder, std::vector<std::string>& findings) {
  FolderCheck(folder, findings).run();
}

void validate(model::PowermartAST& ast) {
  // Findings are gathered apart and appended at the end, so the warnings already in `ast` stay in
  // front and untouched.
  std::vector<std::string> findings;
  for (const model::Repository& repository : ast.repositories)
    for (const model::Folder& folder : repository.folders) validate_folder(folder, findings);
  ast.warnings.insert(ast.warnings.end(), std::make_move_iterator(findings.begin()),
                      std::make_move_iterator(findings.end()));
}

}  // namespace vz::inf::reader
