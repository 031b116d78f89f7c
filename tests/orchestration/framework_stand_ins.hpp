// Python stand-ins of the orchestration frameworks that cannot be installed here, shared by the test
// harnesses that load or run generated modules.
#pragma once

namespace vz::test {

/// Defines the module `dagster` (registered in sys.modules) with Dagster's rules for a job's run: ops run
/// in the order the job calls them; an op whose single-source input was not produced is skipped, one
/// whose fan-in input received nothing is skipped, one that needs a failed (or abandoned) op is
/// abandoned, and an op that yields no output leaves its dependents without it. `DagsterJob.
/// execute_in_process()` returns each op's state by name ("succeeded", "skipped", "failed",
/// "abandoned"); `dagster_error` holds "NotImplementedError" when an op stopped at an untranslated
/// condition. Needs `inspect`, `sys` and `types` imported.
inline constexpr const char* kDagsterStandIn = R"PY(
composing = None
dagster_error = ""

class DagsterIn:
    def __init__(self, *args, **kwargs):
        pass

class DagsterOut:
    def __init__(self, *args, is_required=True, **kwargs):
        self.is_required = is_required

class DagsterOutput:
    def __init__(self, value=None, output_name="result"):
        self.value = value

class DagsterHandle:
    def __init__(self, node):
        self.node = node

class DagsterOp:
    def __init__(self, fn, ins):
        self.fn, self.ins = fn, ins or {}
    def __call__(self, **inputs):
        if set(inputs) != set(self.ins):
            raise TypeError(f"{self.fn.__name__}: inputs {sorted(inputs)} but declared {sorted(self.ins)}")
        node = {"name": self.fn.__name__, "op": self, "inputs": inputs}
        composing.append(node)
        return DagsterHandle(node)

class DagsterLog:
    def __init__(self, name):
        self.name = name
    def info(self, message, *args):
        print(self.name, message % args if args else message, file=sys.stderr)
    warning = error = info

class DagsterContext:
    def __init__(self, name):
        self.log = DagsterLog(name)

class DagsterJob:
    def __init__(self, fn):
        self.fn = fn
    def execute_in_process(self):
        global composing, dagster_error
        composing = []
        self.fn()
        nodes, composing = composing, None
        states, outputs = {}, {}
        for node in nodes:
            kwargs, state = {}, None
            for name, given in node["inputs"].items():
                sources = given if isinstance(given, list) else [given]
                if any(states[id(s.node)] in ("failed", "abandoned") for s in sources):
                    state = "abandoned"
                    break
                values = [outputs[id(s.node)] for s in sources if id(s.node) in outputs]
                if not values:
                    state = "skipped"
                    break
                kwargs[name] = values if isinstance(given, list) else values[0]
            if state is None:
                try:
                    result = node["op"].fn(DagsterContext(node["name"]), **kwargs)
                    produced = [o.value for o in result] if inspect.isgenerator(result) else [result]
                    if produced:
                        outputs[id(node)] = produced[0]
                    state = "succeeded" if produced else "skipped"
                except NotImplementedError as exc:
                    print(node["name"], "failed:", exc, file=sys.stderr)
                    dagster_error = "NotImplementedError"
                    state = "failed"
                except Exception as exc:
                    print(node["name"], "failed:", exc, file=sys.stderr)
                    state = "failed"
            states[id(node)] = state
        return {node["name"]: states[id(node)] for node in nodes}

dagster = types.ModuleType("dagster")
dagster.In, dagster.Out, dagster.Output, dagster.job = DagsterIn, DagsterOut, DagsterOutput, DagsterJob
dagster.op = lambda fn=None, *, ins=None, out=None, **kwargs: (
    (lambda f: DagsterOp(f, ins)) if fn is None else DagsterOp(fn, ins))
sys.modules["dagster"] = dagster
)PY";

}  // namespace vz::test
