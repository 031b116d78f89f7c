#include "framework_structure.hpp"

#include <nlohmann/json.hpp>

#include "orchestration/generator_support.hpp"
#include "python_runner.hpp"

namespace vz::test {

namespace orch = vz::orchestration;

namespace {

constexpr const char* kAirflowQuery = R"PY(
import ast, json, sys
tree = ast.parse(open(sys.argv[1], encoding="utf-8").read())
ops, edges = {}, []
def names(node):
    if isinstance(node, ast.Name):
        return [node.id]
    if isinstance(node, ast.List):
        return [e.id for e in node.elts]
    return []
def visit(body):
    for st in body:
        if isinstance(st, ast.With):
            call = st.items[0].context_expr
            if isinstance(call, ast.Call) and getattr(call.func, "id", "") == "TaskGroup":
                ops[st.items[0].optional_vars.id] = {"cls": "TaskGroup", "task_id": call.args[0].value, "rule": ""}
            visit(st.body)
        elif isinstance(st, ast.Assign) and isinstance(st.value, ast.Call):
            kw = {k.arg: k.value for k in st.value.keywords}
            if "task_id" in kw:
                ops[st.targets[0].id] = {"cls": getattr(st.value.func, "id", ""), "task_id": kw["task_id"].value,
                                         "rule": kw["trigger_rule"].value if "trigger_rule" in kw else ""}
        elif isinstance(st, ast.Expr) and isinstance(st.value, ast.BinOp) and isinstance(st.value.op, ast.RShift):
            for a in names(st.value.left):
                for b in names(st.value.right):
                    edges.append([a, b])
visit(tree.body)
print(json.dumps({"ops": ops, "edges": edges}))
)PY";

constexpr const char* kDagsterQuery = R"PY(
import ast, json, sys
tree = ast.parse(open(sys.argv[1], encoding="utf-8").read())
def decorated(f, name):
    return any((isinstance(d, ast.Name) and d.id == name) or
               (isinstance(d, ast.Call) and getattr(d.func, "id", "") == name) for d in f.decorator_list)
ops = [f.name for f in tree.body if isinstance(f, ast.FunctionDef) and decorated(f, "op")]
calls = []
for f in tree.body:
    if isinstance(f, ast.FunctionDef) and decorated(f, "job"):
        for st in f.body:
            if isinstance(st, ast.Assign) and isinstance(st.value, ast.Call):
                after = []
                for k in st.value.keywords:
                    if k.arg == "after":
                        after = [e.id[:-len("_done")] for e in k.value.elts]
                calls.append([st.value.func.id, after])
print(json.dumps({"ops": ops, "calls": calls}))
)PY";

constexpr const char* kPrefectQuery = R"PY(
import ast, builtins, json, sys
tree = ast.parse(open(sys.argv[1], encoding="utf-8").read())
def decorated(f, name):
    return any((isinstance(d, ast.Name) and d.id == name) or
               (isinstance(d, ast.Call) and getattr(d.func, "id", "") == name) for d in f.decorator_list)
module = set(dir(builtins))
for node in tree.body:
    if isinstance(node, (ast.FunctionDef, ast.ClassDef)):
        module.add(node.name)
    elif isinstance(node, ast.Assign):
        module.update(t.id for t in node.targets if isinstance(t, ast.Name))
    elif isinstance(node, (ast.Import, ast.ImportFrom)):
        module.update((a.asname or a.name).split(".")[0] for a in node.names)
tasks = [f.name for f in tree.body if isinstance(f, ast.FunctionDef) and decorated(f, "task")]
flows = {}
for f in tree.body:
    if isinstance(f, ast.FunctionDef) and decorated(f, "flow"):
        calls, stored, undefined = [], set(), []
        for node in ast.walk(f):
            if isinstance(node, ast.FunctionDef) and node is not f:
                stored.add(node.name)
            if isinstance(node, ast.Name) and isinstance(node.ctx, ast.Store):
                stored.add(node.id)
        for node in ast.walk(f):
            if isinstance(node, ast.Name) and isinstance(node.ctx, ast.Load):
                if node.id not in stored and node.id not in module:
                    undefined.append(node.id)
        for st in f.body:
            for node in ast.walk(st):
                if isinstance(node, ast.Call):
                    fn = node.func
                    if isinstance(fn, ast.Attribute) and fn.attr == "submit" and isinstance(fn.value, ast.Name):
                        calls.append(fn.value.id)
                    elif isinstance(fn, ast.Name) and fn.id in module and fn.id not in dir(builtins):
                        calls.append(fn.id)
        flows[f.name] = {"calls": calls, "undefined": undefined}
print(json.dumps({"tasks": tasks, "flows": flows}))
)PY";

}  // namespace

AirflowStructure airflow_structure(const std::string& source) {
  const auto json = nlohmann::json::parse(python_query(kAirflowQuery, source));
  AirflowStructure out;
  for (const auto& [var, op] : json["ops"].items())
    out.operators[var] = {op["cls"].get<std::string>(), op["task_id"].get<std::string>(),
                          op["rule"].get<std::string>()};
  for (const auto& edge : json["edges"])
    out.edges.insert({edge[0].get<std::string>(), edge[1].get<std::string>()});
  return out;
}

DagsterStructure dagster_structure(const std::string& source) {
  const auto json = nlohmann::json::parse(python_query(kDagsterQuery, source));
  DagsterStructure out;
  out.ops = json["ops"].get<std::vector<std::string>>();
  for (const auto& call : json["calls"])
    out.calls.emplace_back(call[0].get<std::string>(), call[1].get<std::vector<std::string>>());
  return out;
}

PrefectStructure prefect_structure(const std::string& source) {
  const auto json = nlohmann::json::parse(python_query(kPrefectQuery, source));
  PrefectStructure out;
  out.tasks = json["tasks"].get<std::vector<std::string>>();
  for (const auto& [name, flow] : json["flows"].items())
    out.flows[name] = {flow["calls"].get<std::vector<std::string>>(),
                       flow["undefined"].get<std::vector<std::string>>()};
  return out;
}

std::set<Edge> expected_airflow_edges(const inf::model::Workflow& workflow,
                                      const orch::SessionModelMap& models, const inf::model::Folder* folder) {
  const auto gen = orch::detail::make_generation(workflow, models, folder, "wf.py");
  std::set<Edge> out;
  const auto var = [&](const orch::detail::FlowUnit& unit, const std::string& task) {
    return unit.type(task) == "start" ? std::string("start") : unit.id(task);
  };
  for (const auto& link : workflow.links)
    out.insert({var(gen.main, link.from_task), var(gen.main, link.to_task)});
  for (const auto& [instance, unit] : gen.worklets)
    for (const auto& link : unit.workflow->links)
      if (unit.type(link.from_task) != "start") out.insert({unit.id(link.from_task), unit.id(link.to_task)});
  for (const std::string& task : gen.main.order) {
    const auto* node = gen.main.graph.find(task);
    if (node->successors.empty() && gen.main.type(task) != "start") out.insert({var(gen.main, task), "end"});
  }
  return out;
}

std::set<Edge> expected_dagster_waits(const inf::model::Workflow& workflow,
                                      const orch::SessionModelMap& models, const inf::model::Folder* folder) {
  const auto gen = orch::detail::make_generation(workflow, models, folder, "wf.py");
  // The ops a task stands for at its end (a worklet: its last members) and at its start (its first ones).
  const auto last_ops = [&](const std::string& task) -> std::vector<std::string> {
    if (const auto* unit = gen.main.type(task) == "worklet" ? gen.worklet(task) : nullptr) {
      std::vector<std::string> out;
      for (const std::string& m : unit->executable())
        if (unit->graph.find(m)->successors.empty()) out.push_back(unit->id(m));
      return out;
    }
    return {gen.main.id(task)};
  };
  const auto first_ops = [&](const std::string& task) -> std::vector<std::string> {
    if (const auto* unit = gen.main.type(task) == "worklet" ? gen.worklet(task) : nullptr) {
      std::vector<std::string> out;
      for (const std::string& m : unit->executable()) {
        bool first = true;
        for (const std::string& p : unit->graph.find(m)->predecessors)
          if (unit->type(p) != "start") first = false;
        if (first) out.push_back(unit->id(m));
      }
      return out;
    }
    return {gen.main.id(task)};
  };
  std::set<Edge> out;
  for (const auto& link : workflow.links) {
    if (gen.main.type(link.from_task) == "start") continue;
    for (const std::string& a : last_ops(link.from_task))
      for (const std::string& b : first_ops(link.to_task)) out.insert({a, b});
  }
  for (const auto& [instance, unit] : gen.worklets)
    for (const auto& link : unit.workflow->links)
      if (unit.type(link.from_task) != "start") out.insert({unit.id(link.from_task), unit.id(link.to_task)});
  return out;
}

std::vector<std::pair<std::string, Edge>> expected_prefect_order(const inf::model::Workflow& workflow,
                                                                 const orch::SessionModelMap& models,
                                                                 const inf::model::Folder* folder) {
  const auto gen = orch::detail::make_generation(workflow, models, folder, "wf.py");
  std::vector<std::pair<std::string, Edge>> out;
  const auto add = [&](const std::string& flow, const orch::detail::FlowUnit& unit) {
    for (const auto& link : unit.workflow->links) {
      const std::string from = unit.type(link.from_task), to = unit.type(link.to_task);
      // Start and decision tasks are not called: a decision is evaluated inside the flow.
      if (from == "start" || from == "decision" || to == "decision") continue;
      out.push_back({flow, {unit.id(link.from_task), unit.id(link.to_task)}});
    }
  };
  add("", gen.main);
  for (const auto& [instance, unit] : gen.worklets) add(gen.main.id(instance), unit);
  return out;
}

}  // namespace vz::test
