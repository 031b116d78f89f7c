#include "framework_structure.hpp"

#include "framework_stand_ins.hpp"

#include <algorithm>
#include <cstdlib>
#include <optional>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "orchestration/generator_support.hpp"
#include "python_runner.hpp"
#include "support/text.hpp"

namespace vz::test {

namespace orch = vz::orchestration;

namespace {

// Walks the module body and the bodies of its with blocks, but not function bodies, so nothing
// inside a gate function counts as a task or an edge. Operators are keyed by the Python variable
// they are assigned to, and a missing trigger_rule is reported as an empty string. `[a, b] >> c`
// gives a to c and b to c. Each statement has to hold a single shift: the left side of `a >> b >>
// c` is itself a shift, neither a name nor a list, so a chain would add no edge.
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

// Reads dependencies from the keyword arguments of the calls that stand directly in the job's
// body. Each argument is a handle variable named after its op plus `_done`, or a list of them for
// a fan-in, and op_of cuts those five characters off without checking for them. For example
// `c(start=[a_done, b_done])` becomes ["c", ["a", "b"]]. A generator that names its handles
// differently needs a change here too.
constexpr const char* kDagsterQuery = R"PY(
import ast, json, sys
tree = ast.parse(open(sys.argv[1], encoding="utf-8").read())
def decorated(f, name):
    return any((isinstance(d, ast.Name) and d.id == name) or
               (isinstance(d, ast.Call) and getattr(d.func, "id", "") == name) for d in f.decorator_list)
ops = [f.name for f in tree.body if isinstance(f, ast.FunctionDef) and decorated(f, "op")]
def op_of(node):
    return node.id[:-len("_done")]
calls = []
for f in tree.body:
    if isinstance(f, ast.FunctionDef) and decorated(f, "job"):
        for st in f.body:
            if isinstance(st, (ast.Assign, ast.Expr)) and isinstance(st.value, ast.Call):
                after = []
                for k in st.value.keywords:
                    values = k.value.elts if isinstance(k.value, ast.List) else [k.value]
                    after.extend(op_of(v) for v in values)
                calls.append([st.value.func.id, after])
print(json.dumps({"ops": ops, "calls": calls}))
)PY";

// Collects the names a flow stores in one full walk before a second walk checks its loads, so a
// name assigned after its use is not reported as undefined. Calls are taken statement by
// statement, as `x.submit(...)` or as a direct call of a module-level name that is not a builtin.
// In `c_yes(return_state=True).is_completed()` the inner call records c_yes, while the outer one
// is an attribute other than submit and is ignored. Imported helpers called by name are listed as
// well.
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

// Records shell commands and dbt runs instead of running them; a command fails when it contains one of
// the texts of the JSON list in sys.argv[2].
constexpr const char* kCommandRecorder = R"PY(
import contextlib, importlib.util, inspect, json, os, runpy, subprocess, sys, time, types

failing = json.loads(sys.argv[2])
commands = []

class Completed:
    def __init__(self, code):
        self.returncode, self.stdout, self.stderr = code, "", "stand-in failure" if code else ""

def run(args, **kwargs):
    text = args if isinstance(args, str) else " ".join(args)
    commands.append(text)
    return Completed(1 if any(f in text for f in failing) else 0)

subprocess.run = run
time.sleep = lambda seconds: None
)PY";

constexpr const char* kDagsterRun = R"PY(
spec = importlib.util.spec_from_file_location("generated", sys.argv[1])
module = importlib.util.module_from_spec(spec)
spec.loader.exec_module(module)
jobs = [v for v in vars(module).values() if isinstance(v, DagsterJob)]
print(json.dumps({"states": jobs[0].execute_in_process(), "commands": commands}))
)PY";

// Runs tasks at once and in the calling thread, so the recorded commands have a fixed order even
// for submitted tasks. A plain call lets the task's exception through, `return_state=True` turns
// it into a State, and `submit()` keeps it until `result()` raises it. The module runs as
// `__main__`, and an exit with a non-zero status or an uncaught exception ends up in `error` while
// the commands recorded so far are still printed. A plain Python script can run under it too, as
// it needs nothing from the prefect module.
constexpr const char* kPrefectStandIn = R"PY(
class State:
    def __init__(self, error):
        self.error = error
    def is_completed(self):
        return self.error is None

class Future:
    def __init__(self, state, value):
        self.state, self.value = state, value
    def result(self):
        if self.state.error is not None:
            raise self.state.error
        return self.value

class Task:
    def __init__(self, fn):
        self.fn = fn
    def __call__(self, return_state=False):
        if not return_state:
            return self.fn()
        try:
            self.fn()
            return State(None)
        except Exception as exc:
            return State(exc)
    def submit(self):
        try:
            return Future(State(None), self.fn())
        except Exception as exc:
            return Future(State(exc), None)

def task(name=None, **kwargs):
    return lambda fn: Task(fn)

def flow(name=None, **kwargs):
    return lambda fn: fn

prefect = types.ModuleType("prefect")
prefect.task, prefect.flow = task, flow
sys.modules["prefect"] = prefect
error = ""
try:
    # What the run prints goes to stderr: stdout carries the result.
    with contextlib.redirect_stdout(sys.stderr):
        runpy.run_path(sys.argv[1], run_name="__main__")
except SystemExit as exc:
    error = f"exit status {exc.code}" if exc.code else ""
except Exception as exc:
    error = f"{type(exc).__name__}: {exc}"
print(json.dumps({"commands": commands, "error": error}))
)PY";

// Imports the generated DAG against minimal Airflow classes, then renders its templates and calls
// its branch functions. Open task groups form a stack that prefixes ids, so CMD_A inside group wl
// is registered as `wl.CMD_A`; a repeated full id or one with forbidden characters raises and ends
// the script. Shifts are accepted but not recorded, as edges are read by the ast query. Each task
// instance reports the one state given in sys.argv[2], and templates see nothing but `params`,
// where a task's own entries override the DAG's.
constexpr const char* kAirflowStandIn = R"PY(
import importlib.util, json, os, re, sys, types
from jinja2.sandbox import SandboxedEnvironment

state = sys.argv[2]
KEY = re.compile(r"^[\w.-]+$")
tasks, groups, dag = {}, [], {}

def key(kind, value):
    if not isinstance(value, str) or not KEY.match(value) or len(value) > 250:
        raise ValueError(f"The {kind} {value!r} has to be made of alphanumeric characters, dashes, dots and underscores")
    return value

class DAG:
    def __init__(self, dag_id, **kwargs):
        dag["dag_id"] = key("dag_id", dag_id)
        dag["params"] = kwargs.get("params") or {}
    def __enter__(self):
        return self
    def __exit__(self, *exc):
        return False

class TaskGroup:
    def __init__(self, group_id, **kwargs):
        self.group_id = (groups[-1].group_id + "." if groups else "") + key("group_id", group_id)
    def __enter__(self):
        groups.append(self)
        return self
    def __exit__(self, *exc):
        groups.pop()
        return False
    def __rshift__(self, other):
        return other
    def __rrshift__(self, other):
        return self

class Operator:
    template_fields = ()
    def __init__(self, task_id, trigger_rule="all_success", params=None, **kwargs):
        self.task_id = (groups[-1].group_id + "." if groups else "") + key("task_id", task_id)
        if self.task_id in tasks:
            raise ValueError(f"Task id {self.task_id!r} has already been added to the DAG")
        self.trigger_rule, self.params, self.kwargs = trigger_rule, params or {}, kwargs
        tasks[self.task_id] = self
    def __rshift__(self, other):
        return other
    def __rrshift__(self, other):
        return self

def operator(name, fields):
    return type(name, (Operator,), {"template_fields": fields})

class Variable:
    @staticmethod
    def get(name, default_var=None):
        return os.environ.get("AIRFLOW_VAR_" + name.upper(), default_var)
    @staticmethod
    def set(name, value):
        pass

class AirflowSkipException(Exception):
    pass

def module(name, **members):
    m = types.ModuleType(name)
    m.__dict__.update(members)
    sys.modules[name] = m

module("airflow", DAG=DAG)
module("airflow.operators")
module("airflow.operators.bash", BashOperator=operator("BashOperator", ("bash_command", "env")))
module("airflow.operators.email", EmailOperator=operator("EmailOperator", ("to", "subject", "html_content")))
module("airflow.operators.empty", EmptyOperator=operator("EmptyOperator", ()))
module("airflow.operators.python", PythonOperator=operator("PythonOperator", ()),
       BranchPythonOperator=operator("BranchPythonOperator", ()))
module("airflow.sensors")
module("airflow.sensors.time_delta", TimeDeltaSensor=operator("TimeDeltaSensor", ()))
module("airflow.models", Variable=Variable)
module("airflow.exceptions", AirflowSkipException=AirflowSkipException)
module("airflow.utils")
module("airflow.utils.task_group", TaskGroup=TaskGroup)

spec = importlib.util.spec_from_file_location("generated", sys.argv[1])
generated = importlib.util.module_from_spec(spec)
spec.loader.exec_module(generated)

class Instance:
    def __init__(self, task_id):
        self.task_id, self.state = task_id, state

class DagRun:
    def get_task_instance(self, task_id):
        return Instance(task_id) if task_id in tasks else None
    def get_task_instances(self):
        return [Instance(t) for t in tasks]

class TaskInstance:
    xcom = {}
    def __init__(self, task_id):
        self.task_id = task_id
    def xcom_push(self, key, value):
        TaskInstance.xcom[(self.task_id, key)] = value
    def xcom_pull(self, task_ids, key="return_value"):
        return TaskInstance.xcom.get((task_ids, key))

jinja = SandboxedEnvironment()
out = {"dag_id": dag["dag_id"], "tasks": {}, "branches": {}}
for task_id, task in tasks.items():
    rendered = {}
    for field in task.template_fields:
        if isinstance(task.kwargs.get(field), str):
            params = dict(dag["params"], **task.params)
            rendered[field] = jinja.from_string(task.kwargs[field]).render(params=params)
    out["tasks"][task_id] = {"cls": type(task).__name__, "rendered": rendered, "trigger_rule": task.trigger_rule}
    if type(task).__name__ == "BranchPythonOperator":
        try:
            out["branches"][task_id] = task.kwargs["python_callable"](dag_run=DagRun(), ti=TaskInstance(task_id))
        except NotImplementedError:
            out["branches"][task_id] = ["NotImplementedError"]
print(json.dumps(out))
)PY";

}  // namespace

// Lets a test leave out its template checks on a machine without jinja2, yet makes the same gap a
// test failure in CI, where leaving them out would otherwise go unnoticed. The failure is
// non-fatal, so the caller still gets false and carries on.
bool jinja_available() {
  const char* ci = std::getenv("CI");
  // Python is looked for first, so that without it no child process is started for the import.
  const bool found = python3() && run_python({"-c", "import jinja2"}, ".").exit_status == 0;
  // The null test has to come before the string_view, which cannot be built from a null pointer.
  // The value must be exactly "true"; "1" does not count.
  if (!found && ci && std::string_view(ci) == "true")
    ADD_FAILURE() << "python3 with jinja2 is required in CI";
  return found;
}

namespace {

/// Runs the stand-in `script` (Python reading the generated file as sys.argv[1] and `argument` as
/// sys.argv[2], printing JSON) over `source` with `environment` set; what it printed, or none with
/// `error` set when it failed.
std::optional<nlohmann::json> run_stand_in(const std::string& source, const std::string& script,
                                           const std::string& argument,
                                           const std::map<std::string, std::string>& environment,
                                           std::string& error) {
  TempDir dir;
  const auto file = dir.write("generated.py", source);
  const auto stand_in = dir.write("stand_in.py", script);
  const auto result = run_python({stand_in.string(), file.string(), argument}, dir.path(), {}, environment);
  if (result.exit_status != 0) {
    error = result.stderr_text;
    return std::nullopt;
  }
  return nlohmann::json::parse(result.stdout_text);
}

}  // namespace

// On failure the result carries `error` alone, with the id, tasks and branches left empty, so
// callers check `error` first. The keys of `tasks` and `branches` are full ids with their group
// prefix, unlike airflow_structure, which uses Python variables.
AirflowDag load_airflow_dag(const std::string& source, const std::string& state,
                            const std::map<std::string, std::string>& environment) {
  AirflowDag out;
  const auto json = run_stand_in(source, kAirflowStandIn, state, environment, out.error);
  if (!json) return out;
  out.dag_id = (*json)["dag_id"].get<std::string>();
  for (const auto& [id, task] : (*json)["tasks"].items())
    out.tasks[id] = {task["cls"].get<std::string>(),
                     task["rendered"].get<std::map<std::string, std::string>>(),
                     task["trigger_rule"].get<std::string>()};
  // A branch function has to return a list of ids: a bare string or None would make the conversion
  // to a vector throw. An untranslated condition arrives as the one-element list
  // "NotImplementedError".
  for (const auto& [id, follow] : (*json)["branches"].items())
    out.branches[id] = follow.get<std::vector<std::string>>();
  return out;
}

DagsterRun run_dagster_job(const std::string& source, const std::vector<std::string>& failing,
                           const std::map<std::string, std::string>& environment) {
  DagsterRun out;
  const auto json = run_stand_in(source, std::string(kCommandRecorder) + kDagsterStandIn + kDagsterRun,
                                 nlohmann::json(failing).dump(), environment, out.error);
  if (!json) return out;
  out.commands = (*json)["commands"].get<std::vector<std::string>>();
  out.states = (*json)["states"].get<std::map<std::string, std::string>>();
  return out;
}

// Serves both the plain Python and the Prefect form.
ScriptRun run_as_script(const std::string& source, const std::vector<std::string>& failing,
                        const std::map<std::string, std::string>& environment) {
  ScriptRun out;
  const auto json = run_stand_in(source, std::string(kCommandRecorder) + kPrefectStandIn,
                                 nlohmann::json(failing).dump(), environment, out.error);
  if (!json) return out;
  out.commands = (*json)["commands"].get<std::vector<std::string>>();
  out.error = (*json)["error"].get<std::string>();
  return out;
}

// Matches a part of a command, so a test can name "audit.bat OK" without its path. An empty part
// matches as soon as any command ran.
bool ran_command(const std::vector<std::string>& commands, std::string_view part) {
  return std::any_of(commands.begin(), commands.end(),
                     [&](const std::string& c) { return c.find(part) != std::string::npos; });
}

AirflowStructure airflow_structure(const std::string& source) {
  const auto json = nlohmann::json::parse(python_query(kAirflowQuery, source));
  AirflowStructure out;
  for (const auto& [var, op] : json["ops"].items())
    out.operators[var] = {op["cls"].get<std::string>(), op["task_id"].get<std::string>(),
                          op["rule"].get<std::string>()};
  // Each pair is upstream first, then downstream. The set drops repeats, so a dependency stated
  // twice in the module compares equal to one stated once.
  for (const auto& edge : json["edges"])
    out.edges.insert({edge[0].get<std::string>(), edge[1].get<std::string>()});
  return out;
}

// Both lists are vectors on purpose of comparison: `ops` keeps duplicates, which a test finds by
// comparing its size with that of a set, and `calls` keeps source order, which shows whether an op
// waits for one called later.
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

// Link conditions play no part here: a conditioned link is an edge like any other, and trigger
// rules and gates are checked separately. Names come from the generation's ids, so they follow the
// same renaming of clashing tasks.
std::set<Edge> expected_airflow_edges(const inf::model::Workflow& workflow,
                                      const orch::SessionModelMap& models, const inf::model::Folder* folder) {
  const auto gen = orch::detail::make_generation(workflow, models, folder, "wf.py");
  std::set<Edge> out;
  // The workflow's Start task is the variable `start`, whatever the task is called; inside
  // worklets the Start keeps its unit's id.
  const auto var = [&](const orch::detail::FlowUnit& unit, const std::string& task) {
    return unit.type(task) == "start" ? std::string("start") : unit.id(task);
  };
  // A link to or from a worklet names the group variable itself, not a member: c_yes to wl stays
  // {c_yes, wl}.
  for (const auto& link : workflow.links)
    out.insert({var(gen.main, link.from_task), var(gen.main, link.to_task)});
  // A worklet's group runs between its entry and its end: the members its Start leads to, and those no
  // link reaches, after the entry; the end after the entry and every member that leads nowhere.
  for (const auto& worklet : gen.worklets) {
    const orch::detail::FlowUnit& unit = worklet.second;
    // Fallback for a worklet without a Start task; otherwise the first Start in the unit's order
    // replaces it.
    std::string entry = unit.prefix + "start";
    for (const std::string& task : unit.order)
      if (unit.type(task) == "start") {
        entry = unit.id(task);
        break;
      }
    const auto member = [&](const std::string& task) {
      return unit.type(task) == "start" ? entry : unit.id(task);
    };
    for (const auto& link : unit.workflow->links) out.insert({member(link.from_task), member(link.to_task)});
    // Ties the end to the entry even when the worklet has no other member. For the fixture's WL,
    // this edge, its four links and the ends after CMD_F and CMD_S make seven edges per instance.
    out.insert({entry, unit.prefix + "end"});
    for (const std::string& task : unit.executable()) {
      // The pointer is used unchecked, which relies on each executable task being a node of the
      // unit's graph.
      const auto* node = unit.graph.find(task);
      if (node->predecessors.empty()) out.insert({entry, unit.id(task)});
      if (node->successors.empty()) out.insert({unit.id(task), unit.prefix + "end"});
    }
  }
  // Tasks that lead nowhere are joined to `end`; in the fixture these are mail and wl2, which with
  // the twelve links gives fourteen edges outside the worklets. Start is left out, so a workflow
  // holding nothing but Start expects no edge to `end`.
  for (const std::string& task : gen.main.order) {
    const auto* node = gen.main.graph.find(task);
    if (node->successors.empty() && gen.main.type(task) != "start") out.insert({var(gen.main, task), "end"});
  }
  return out;
}

// Differs from the Airflow edges in that a worklet has two faces: links into it point at its entry
// op, links out of it start at the op named after it. The fixture's c_yes to wl becomes {c_yes,
// wl__start}, while wl to t_wait stays {wl, t_wait}.
std::set<Edge> expected_dagster_waits(const inf::model::Workflow& workflow,
                                      const orch::SessionModelMap& models, const inf::model::Folder* folder) {
  const auto gen = orch::detail::make_generation(workflow, models, folder, "wf.py");
  // Op names pass through identifier_form on top of the unit's id, so names compared with Dagster
  // ops need it on both ends of an edge.
  const auto op = [](const orch::detail::FlowUnit& unit, const std::string& task) {
    return support::identifier_form(unit.id(task));
  };
  // Null for a task that is not a worklet, which makes `target` fall back to the task's own op.
  const auto worklet = [&](const std::string& task) {
    return gen.main.type(task) == "worklet" ? gen.worklet(task) : nullptr;
  };
  // The workflow starts with `workflow_start`, which stands for its Start task and what no link reaches;
  // a worklet is entered through an op named after its Start task and left through an op named after the
  // worklet, which reads every member. `workflow_end` reads every op of the workflow.
  const auto entry = [&](const orch::detail::FlowUnit& unit) {
    for (const std::string& task : unit.order)
      if (unit.type(task) == "start") return op(unit, task);
    return support::identifier_form(unit.prefix + "start");
  };
  const auto source = [&](const std::string& task) {
    return gen.main.type(task) == "start" ? std::string("workflow_start") : op(gen.main, task);
  };
  const auto target = [&](const std::string& task) {
    if (const auto* unit = worklet(task)) return entry(*unit);
    return op(gen.main, task);
  };
  // Seeded so that the end waits for the start even in a workflow without tasks.
  std::set<Edge> out{{"workflow_start", "workflow_end"}};
  for (const auto& link : workflow.links) out.insert({source(link.from_task), target(link.to_task)});
  for (const std::string& task : gen.main.executable()) {
    // `target` rather than `op`, because an unlinked worklet is also entered through its entry op.
    if (gen.main.graph.find(task)->predecessors.empty()) out.insert({"workflow_start", target(task)});
    // The end waits for each task and not just the last ones. A failure in the middle then still
    // reaches it: when c_yes fails in the tests, its own op succeeds, the path after it is skipped
    // and workflow_end is what fails.
    out.insert({op(gen.main, task), "workflow_end"});
  }
  for (const auto& [instance, worklet_unit] : gen.worklets) {
    const orch::detail::FlowUnit& unit = worklet_unit;
    const std::string in = entry(unit);
    const auto member = [&](const std::string& task) {
      return unit.type(task) == "start" ? in : op(unit, task);
    };
    for (const auto& link : unit.workflow->links) out.insert({member(link.from_task), member(link.to_task)});
    // The op that closes the worklet waits for the entry and, below, for each member, so a member
    // whose successors were skipped is still seen. For WL that is one wait on the entry and four
    // on members, besides its four links.
    out.insert({in, op(gen.main, instance)});
    for (const std::string& m : unit.executable()) {
      if (unit.graph.find(m)->predecessors.empty()) out.insert({in, op(unit, m)});
      out.insert({op(unit, m), op(gen.main, instance)});
    }
  }
  return out;
}

// Gives pairs that must appear in this order among a flow's calls, not a complete call list. The
// first element names the flow and is empty for the workflow's own, whose name the caller fills
// in.
std::vector<std::pair<std::string, Edge>> expected_prefect_order(const inf::model::Workflow& workflow,
                                                                 const orch::SessionModelMap& models,
                                                                 const inf::model::Folder* folder) {
  const auto gen = orch::detail::make_generation(workflow, models, folder, "wf.py");
  std::vector<std::pair<std::string, Edge>> out;
  const auto add = [&](const std::string& flow, const orch::detail::FlowUnit& unit) {
    for (const auto& link : unit.workflow->links) {
      // Links on either side of a decision are dropped whole, so the order of s_a and c_yes across
      // dec is not expected here. Of the fixture's twelve main links, two leave Start and four
      // touch dec, which leaves six.
      const std::string from = unit.type(link.from_task), to = unit.type(link.to_task);
      // Start and decision tasks are not called: a decision is evaluated inside the flow.
      if (from == "start" || from == "decision" || to == "decision") continue;
      out.push_back({flow, {unit.id(link.from_task), unit.id(link.to_task)}});
    }
  };
  add("", gen.main);
  // Each worklet instance is a flow of its own, keyed by the id of its task in the main flow, so
  // wl and wl2 are checked separately although both come from WL.
  for (const auto& [instance, unit] : gen.worklets) add(gen.main.id(instance), unit);
  return out;
}

}  // namespace vz::test
