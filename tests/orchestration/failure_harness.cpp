/*
 * Runs a generated orchestration file without its real framework and reports, for each scenario,
 * which commands started, whether the run succeeded and which error it raised. The C++ side writes
 * a configuration and a Python script to a temporary directory, starts Python once for all
 * scenarios and reads the results as JSON. The script puts fake programs first on PATH: each logs
 * its command line and fails when that line is listed as failing. The log, the failing lines and
 * the environment are set anew for every scenario.
 */
#include "failure_harness.hpp"

#include <string>

#include <algorithm>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "framework_stand_ins.hpp"
#include "python_runner.hpp"
#include "test_support/temp_dir.hpp"

namespace vz::test {

namespace {

// The harness: sys.argv[1] the generated file (or "-"), sys.argv[2] a JSON file with "runner",
// "commands" and "scenarios"; prints a JSON list with one result per scenario (or, for the runner
// "lines", the stand-in line of every command).
constexpr const char* kHarness = R"PY(
import contextlib, importlib.util, inspect, json, os, runpy, shlex, subprocess, sys, tempfile, time, types

config = json.load(open(sys.argv[2], encoding="utf-8"))
source = sys.argv[1]
work = tempfile.mkdtemp()
bin_dir = os.path.join(work, "bin")
os.mkdir(bin_dir)

# Logs its program and arguments (dbt without its --vars), and fails when that line is a failing one.
STAND_IN = r"""#!/bin/sh
cr=$(printf '\r')
name=${0##*/}
line=$name
skip=
for a in "$@"; do
  if [ -n "$skip" ]; then skip=; continue; fi
  if [ "$name" = dbt ] && [ "$a" = --vars ]; then skip=1; continue; fi
  a=${a%"$cr"}
  line="$line $a"
done
printf '%s\n' "$line" >> "$VZ_STANDIN_LOG"
if grep -qxF -e "$line" "$VZ_STANDIN_FAIL"; then exit 1; fi
exit 0
"""

def words_of(command):
    try:
        words = shlex.split(command)
    except ValueError:
        return None
    return words if words and "/" not in words[0] else None

def install(name):
    path = os.path.join(bin_dir, name)
    if not os.path.exists(path):
        with open(path, "w") as f:
            f.write(STAND_IN)
        os.chmod(path, 0o755)

install("dbt")
for command in config["commands"]:
    words = words_of(command)
    if words:
        install(words[0])

if config["runner"] == "lines":
    out = {}
    for command in config["commands"]:
        words = words_of(command)
        if words:
            out[command] = " ".join(words)
    print(json.dumps(out))
    sys.exit(0)

time.sleep = lambda seconds: None
log_file = os.path.join(work, "log")
fail_file = os.path.join(work, "fail")
base_environment = dict(os.environ)

def scenario_environment(scenario):
    env = dict(base_environment)
    env["PATH"] = bin_dir + os.pathsep + env.get("PATH", "")
    env["VZ_STANDIN_LOG"] = log_file
    env["VZ_STANDIN_FAIL"] = fail_file
    env.pop("VASTREL_ZELTO_SMTP_HOST", None)
    for name, value in scenario["variables"].items():
        env[name] = value
        env["AIRFLOW_VAR_" + name.upper()] = value
    return env

def quietly(fn):
    with open(os.devnull, "w") as sink, contextlib.redirect_stdout(sink), contextlib.redirect_stderr(sink):
        return fn()

def error_text(exc):
    return f"{type(exc).__name__}: {exc}"

# ---- The plain script: run as a program ----

def run_script(scenario):
    runner = "import runpy, sys, time\ntime.sleep = lambda seconds: None\nrunpy.run_path(sys.argv[1], run_name='__main__')\n"
    result = subprocess.run([sys.executable, "-c", runner, source], env=os.environ.copy(), cwd=work,
                            capture_output=True, text=True)
    error = "NotImplementedError" if "NotImplementedError" in result.stderr else ""
    if result.returncode != 0 and not error and "Traceback" in result.stderr:
        error = result.stderr.strip().splitlines()[-1]
    return result.returncode == 0, error

# ---- Prefect ----

class PrefectState:
    def __init__(self, error):
        self.error = error
    def is_completed(self):
        return self.error is None
    def is_failed(self):
        return self.error is not None

class PrefectFuture:
    def __init__(self, value, error):
        self.value, self.error = value, error
    def result(self, timeout=None, raise_on_failure=True):
        if self.error is not None:
            if raise_on_failure:
                raise self.error
            return self.error
        return self.value

flow_runs = []  # per running flow, the failures of the task and subflow runs inside it

class PrefectTask:
    def __init__(self, fn):
        self.fn = fn
    def run(self):
        try:
            return self.fn(), None
        except Exception as exc:
            if flow_runs:
                flow_runs[-1].append(exc)
            return None, exc
    def __call__(self, return_state=False):
        value, error = self.run()
        if return_state:
            return PrefectState(error)
        if error is not None:
            raise error
        return value
    def submit(self):
        return PrefectFuture(*self.run())

class PrefectFlow:
    def __init__(self, fn):
        self.fn = fn
    def __call__(self, return_state=False):
        flow_runs.append([])
        value, error = None, None
        try:
            value = self.fn()
        except Exception as exc:
            error = exc
        failures = flow_runs.pop()
        if error is None and value is None and failures:
            error = failures[0]
        if error is not None and flow_runs:
            flow_runs[-1].append(error)
        if return_state:
            return PrefectState(error)
        if error is not None:
            raise error
        return value

prefect = types.ModuleType("prefect")
prefect.task = lambda name=None, **kwargs: (lambda fn: PrefectTask(fn))
prefect.flow = lambda name=None, **kwargs: (lambda fn: PrefectFlow(fn))

def run_prefect(scenario):
    sys.modules["prefect"] = prefect
    try:
        quietly(lambda: runpy.run_path(source, run_name="__main__"))
        return True, ""
    except NotImplementedError:
        return False, "NotImplementedError"
    except Exception as exc:
        return False, ""

# ---- Dagster: the shared stand-in (framework_stand_ins.hpp) stands between the two parts ----
)PY";

// Continues the script above and uses its names, such as source, work and quietly. The Airflow
// part passes over the tasks repeatedly until nothing changes, and settles a task once all its
// upstream tasks have a state. The trigger rule then decides: under all_success, upstream states
// of success and skipped give skipped, while success and failed give upstream_failed. Each task
// runs from a freshly loaded DAG, so module globals carry nothing from one task to the next;
// variables, pushed values and task states do carry over.
constexpr const char* kHarnessTail = R"PY(
def run_dagster(scenario):
    global dagster_error
    sys.modules["dagster"] = dagster
    dagster_error = ""
    spec = importlib.util.spec_from_file_location("generated_dagster", source)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    jobs = [v for v in vars(module).values() if isinstance(v, DagsterJob)]
    states = quietly(jobs[0].execute_in_process)
    return all(s != "failed" for s in states.values()), dagster_error

# ---- Airflow ----

from jinja2.sandbox import SandboxedEnvironment
jinja = SandboxedEnvironment()
registry = None
variables = {}

class AirflowSkipException(Exception):
    pass

class Registry:
    def __init__(self):
        self.tasks, self.groups, self.params = {}, [], {}

def ends(x, last):
    """The tasks `x` stands for in a dependency: a group's last tasks (or first), a list's members."""
    if isinstance(x, list):
        return [t for item in x for t in ends(item, last)]
    if isinstance(x, TaskGroup):
        ids = {t.task_id for t in x.members}
        return [t for t in x.members if not any(n in ids for n in (t.downstream if last else t.upstream))]
    return [x]

def connect(a, b):
    for x in ends(a, True):
        for y in ends(b, False):
            if y.task_id not in x.downstream:
                x.downstream.append(y.task_id)
                y.upstream.append(x.task_id)

class Linkable:
    def __rshift__(self, other):
        connect(self, other)
        return other
    def __rrshift__(self, other):
        connect(other, self)
        return self

class DAG:
    def __init__(self, dag_id, **kwargs):
        registry.params = kwargs.get("params") or {}
    def __enter__(self):
        return self
    def __exit__(self, *exc):
        return False

class TaskGroup(Linkable):
    def __init__(self, group_id, **kwargs):
        self.group_id = (registry.groups[-1].group_id + "." if registry.groups else "") + group_id
        self.members = []
    def __enter__(self):
        registry.groups.append(self)
        return self
    def __exit__(self, *exc):
        registry.groups.pop()
        return False

class Operator(Linkable):
    def __init__(self, task_id, trigger_rule="all_success", pre_execute=None, params=None,
                 python_callable=None, **kwargs):
        self.task_id = (registry.groups[-1].group_id + "." if registry.groups else "") + task_id
        if self.task_id in registry.tasks:
            raise ValueError(f"Task id {self.task_id!r} has already been added to the DAG")
        self.trigger_rule, self.pre_execute, self.params = trigger_rule, pre_execute, params or {}
        self.python_callable, self.kwargs = python_callable, kwargs
        self.upstream, self.downstream = [], []
        registry.tasks[self.task_id] = self
        for group in registry.groups:
            group.members.append(self)

def operator(name):
    return type(name, (Operator,), {})

class Variable:
    @staticmethod
    def get(name, default_var=None):
        if name in variables:
            return variables[name]
        return os.environ.get("AIRFLOW_VAR_" + name.upper(), default_var)
    @staticmethod
    def set(name, value):
        variables[name] = value

def module(name, **members):
    m = types.ModuleType(name)
    m.__dict__.update(members)
    sys.modules[name] = m

def install_airflow():
    module("airflow", DAG=DAG)
    module("airflow.operators")
    module("airflow.operators.bash", BashOperator=operator("BashOperator"))
    module("airflow.operators.email", EmailOperator=operator("EmailOperator"))
    module("airflow.operators.empty", EmptyOperator=operator("EmptyOperator"))
    module("airflow.operators.python", PythonOperator=operator("PythonOperator"),
           BranchPythonOperator=operator("BranchPythonOperator"))
    module("airflow.sensors")
    module("airflow.sensors.time_delta", TimeDeltaSensor=operator("TimeDeltaSensor"))
    module("airflow.models", Variable=Variable)
    module("airflow.exceptions", AirflowSkipException=AirflowSkipException)
    module("airflow.utils")
    module("airflow.utils.task_group", TaskGroup=TaskGroup)

def load_dag():
    global registry
    registry = Registry()
    spec = importlib.util.spec_from_file_location("generated_airflow", source)
    generated = importlib.util.module_from_spec(spec)
    quietly(lambda: spec.loader.exec_module(generated))
    return registry

FAILED = ("failed", "upstream_failed")

def by_rule(rule, upstream):
    if not upstream:
        return "run"
    success = upstream.count("success")
    failed = sum(s in FAILED for s in upstream)
    if rule == "all_success":
        return "run" if success == len(upstream) else "upstream_failed" if failed else "skipped"
    if rule == "all_done":
        return "run"
    if rule == "all_failed":
        return "run" if failed == len(upstream) else "skipped"
    if rule == "one_success":
        return "run" if success else "upstream_failed" if failed == len(upstream) else "skipped"
    if rule == "one_failed":
        return "run" if failed else "skipped"
    if rule == "none_failed_min_one_success":
        return "upstream_failed" if failed else "run" if success else "skipped"
    raise ValueError(f"trigger rule {rule} is not in the stand-in")

def run_airflow(scenario):
    global variables
    install_airflow()
    variables = {}
    dag = load_dag()
    states, xcom, error = {}, {}, ""

    class Instance:
        def __init__(self, task_id):
            self.task_id, self.state = task_id, states.get(task_id)

    class DagRun:
        def get_task_instance(self, task_id):
            return Instance(task_id) if task_id in dag.tasks else None
        def get_task_instances(self):
            return [Instance(t) for t in dag.tasks]

    class TaskInstance:
        def __init__(self, task_id):
            self.task_id = task_id
        def xcom_push(self, key, value):
            xcom[(self.task_id, key)] = value
        def xcom_pull(self, task_ids, key="return_value"):
            return xcom.get((task_ids, key))

    def execute(task_id):
        fresh = load_dag()
        task = fresh.tasks[task_id]
        cls = type(task).__name__
        context = {"dag_run": DagRun(), "ti": TaskInstance(task_id),
                   "params": dict(fresh.params, **task.params)}
        if cls == "EmptyOperator":
            return "success"
        try:
            if task.pre_execute:
                quietly(lambda: task.pre_execute(context))
            if cls == "BashOperator":
                command = jinja.from_string(task.kwargs["bash_command"]).render(params=context["params"])
                if subprocess.run(command, shell=True, cwd=work, capture_output=True).returncode != 0:
                    return "failed"
            elif cls == "PythonOperator":
                quietly(lambda: task.python_callable(**context))
            elif cls == "BranchPythonOperator":
                follow = quietly(lambda: task.python_callable(**context))
                follow = [follow] if isinstance(follow, str) else follow
                for later in dag.tasks[task_id].downstream:
                    if later not in follow and later not in states:
                        states[later] = "skipped"
            return "success"
        except AirflowSkipException:
            return "skipped"
        except NotImplementedError:
            nonlocal error
            error = "NotImplementedError"
            return "failed"
        except Exception:
            return "failed"

    progress = True
    while progress:
        progress = False
        for task_id, task in dag.tasks.items():
            if task_id in states or any(u not in states for u in task.upstream):
                continue
            decided = by_rule(task.trigger_rule, [states[u] for u in task.upstream])
            states[task_id] = execute(task_id) if decided == "run" else decided
            progress = True
    leaves_ = [t for t, task in dag.tasks.items() if not task.downstream]
    return not any(states.get(t) in FAILED for t in leaves_), error

RUNNERS = {"script": run_script, "prefect": run_prefect, "dagster": run_dagster, "airflow": run_airflow}

results = []
for scenario in config["scenarios"]:
    with open(log_file, "w"):
        pass
    with open(fail_file, "w") as f:
        f.write("".join(line + "\n" for line in scenario["failing"]))
    os.environ.clear()
    os.environ.update(scenario_environment(scenario))
    try:
        succeeded, error = RUNNERS[config["runner"]](scenario)
    except Exception as exc:
        succeeded, error = False, "harness: " + error_text(exc)
    os.environ.clear()
    os.environ.update(base_environment)
    with open(log_file, encoding="utf-8") as f:
        started = sorted(line.rstrip("\n") for line in f)
    results.append({"started": started, "succeeded": succeeded, "error": error})
print(json.dumps(results))
)PY";

}  // namespace

// The names are the keys of RUNNERS in the script and must match them exactly. An unknown name
// would not stop the harness but would come back as a "harness: KeyError" in every result.
const char* runner_name(Runner runner) {
  switch (runner) {
    // The file runs as a program in its own process, and its exit status decides success. A
    // NotImplementedError is recognised by its name in the error output.
    case Runner::Script:
      return "script";
    // The file runs as __main__ inside the harness, and the run succeeds unless an exception
    // leaves it. A flow that returns nothing takes on the first failure recorded among its tasks
    // and subflows.
    case Runner::Prefect:
      return "prefect";
    // The file is imported under another name, so a __main__ block in it does not run. The first
    // job found in the module is executed, and one failed step fails the run.
    case Runner::Dagster:
      return "dagster";
    // Success is judged by the tasks that have nothing downstream. A failed task whose only
    // follower is a last task with the rule all_done therefore leaves the run successful, because
    // that last task still runs.
    case Runner::Airflow:
      return "airflow";
  }
  // Reached only for a value outside the enumerators. The switch has no default, so compilers can
  // still warn when a new enumerator is left out.
  return "script";
}

namespace {

// Gives null when the harness itself breaks, and callers have to test for that before reading the
// result. The runner is a string because "lines" is a mode of the script without a Runner of its
// own.
nlohmann::json run_harness(const std::string& runner, const std::string& source,
                           const std::vector<std::string>& commands, const nlohmann::json& scenarios) {
  // Has to stay in scope until run_python returns, as it holds the script, its input and the
  // working directory.
  TempDir dir;
  // The "-" fits only the "lines" mode, which exits before the source would be loaded. The other
  // runners need a real file.
  const auto file = source.empty() ? std::filesystem::path("-") : dir.write("generated.py", source);
  // The script reads these three keys by name, so renaming one here means changing it there too.
  // Every inner pair starts with a string, which makes the library build an object and not an
  // array.
  nlohmann::json config{{"runner", runner}, {"commands", commands}, {"scenarios", scenarios}};
  // Going through a JSON file keeps quotes and line breaks inside commands intact without any
  // shell quoting.
  const auto config_file = dir.write("config.json", config.dump());
  const auto harness = dir.write("harness.py", std::string(kHarness) + kDagsterStandIn + kHarnessTail);
  // The ten minutes cover all scenarios together, since they run one after another in this single
  // process.
  const auto result = run_python({harness.string(), file.string(), config_file.string()}, dir.path(), {}, {},
                                 std::chrono::seconds(600));
  // A failing workflow does not lead here: it is reported as succeeded = false with exit status 0,
  // and an exception inside a runner becomes an error text starting with "harness:". A non-zero
  // status means that the script could not do its work.
  if (result.exit_status != 0) {
    // Marks the test as failed but does not leave the function, hence the null result that
    // follows.
    ADD_FAILURE() << "the harness failed: " << result.stderr_text;
    return nullptr;
  }
  // Standard output must hold nothing but the JSON, otherwise parse throws. That is why the script
  // silences or captures whatever the generated code prints.
  return nlohmann::json::parse(result.stdout_text);
}

}  // namespace

std::map<std::string, std::string> stand_in_lines(const std::vector<std::string>& commands) {
  const auto json = run_harness("lines", "", commands, nlohmann::json::array());
  // The test has already been marked as failed, so an empty map is enough here.
  if (json.is_null()) return {};
  return json.get<std::map<std::string, std::string>>();
}

// Gives one result per scenario, in the same order, or an empty list when the harness broke, so
// callers should compare sizes before indexing. The started lines are sorted and keep duplicates:
// they tell what ran and how often, but not in which order.
std::vector<SimulatedRun> run_scenarios(Runner runner, const std::string& source,
                                        const std::vector<std::string>& commands,
                                        const std::vector<Scenario>& scenarios) {
  // Made an array explicitly, because a default JSON value is null and the script could not loop
  // over that when there are no scenarios.
  nlohmann::json list = nlohmann::json::array();
  // A failing line must equal the whole logged line: "dbt run --select m1" does not also fail m10.
  // The log leaves out dbt's --vars and its value. Each variable is set under its own name and
  // again for Airflow, so region is also set as AIRFLOW_VAR_REGION.
  for (const Scenario& s : scenarios) list.push_back({{"failing", s.failing}, {"variables", s.variables}});
  const auto json = run_harness(runner_name(runner), source, commands, list);
  std::vector<SimulatedRun> out;
  if (json.is_null()) return out;
  // The braces fill the fields by position, so their order has to follow that of SimulatedRun. The
  // item is const, where operator[] requires the key to exist; the script writes all three keys in
  // each result.
  for (const auto& item : json)
    out.push_back({item["started"].get<std::vector<std::string>>(), item["succeeded"].get<bool>(),
                   item["error"].get<std::string>()});
  return out;
}

}  // namespace vz::test
