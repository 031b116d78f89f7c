/*
 * Turns a workflow and the worklets it runs into one Generation that the code generators read, and
 * holds the helpers that read task records, e-mail fields, commands and variables. make_generation
 * drives it: the workflow's own unit is built first, then one unit per resolved worklet, whose
 * prefix comes from the identifier the main unit gave the worklet task. make_flow_unit fills the
 * graph, the order, the definitions and the link flags before it hands out identifiers and
 * analyses failures, since those last steps read the earlier fields. One `taken` set passes
 * through all units and keeps identifiers unique. Units and lookups hold pointers into the model,
 * which must outlive them.
 */
#include "orchestration/generator_support.hpp"

#include <algorithm>
#include <charconv>

#include "support/text.hpp"

namespace vz::orchestration::detail {

namespace py = vz::support::py;

// The newline goes between lines, not after the last, so a text that must end in a newline needs
// an empty last element: {"a", "b", ""} gives "a\nb\n".
std::string join_lines(const Lines& lines) {
  std::size_t size = 0;
  for (const std::string& line : lines) size += line.size() + 1;
  std::string out;
  out.reserve(size);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) out += '\n';
    out += lines[i];
  }
  return out;
}

std::string rule_line(std::size_t width, std::string_view indent) {
  std::string out(indent);
  out += "# ";
  // `width` counts characters, not bytes: in UTF-8 each of these takes three.
  for (std::size_t i = 0; i < width; ++i) out += "\u2500";
  return out;
}

bool mentions_name(std::string_view text, std::string_view name) {
  // Bytes from 0x80 up belong to multi-byte UTF-8 characters and count as part of a name, so a
  // name next to an accented letter is no match and nothing has to be decoded.
  const auto part_of_name = [](char c) {
    return c == '_' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           static_cast<unsigned char>(c) >= 0x80;
  };
  // An empty name would be found at the very start of the text, so it is ruled out first.
  if (name.empty()) return false;
  // A hit inside a longer name is passed over and the search goes on one byte later. Looking for
  // "dag" in "my_dag = dag", the hit at 3 fails because of the "_" before it and the one at 9
  // counts.
  for (std::size_t at = text.find(name); at != std::string_view::npos; at = text.find(name, at + 1)) {
    const std::size_t end = at + name.size();
    if ((at == 0 || !part_of_name(text[at - 1])) && (end == text.size() || !part_of_name(text[end])))
      return true;
  }
  return false;
}

std::string airflow_key(std::string_view text) {
  std::string out;
  // The loop has no step of its own: next_code_point moves `pos` past one character, so start to
  // pos spans its bytes. A multi-byte character is therefore kept whole or replaced by a single
  // "_". Different texts can give the same key: "a b" and "a/b" both become "a_b".
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t start = pos;
    const char32_t c = py::next_code_point(text, pos);
    if (py::isalnum(c) || c == U'_' || c == U'-' || c == U'.')
      out.append(text, start, pos - start);
    else
      out += '_';
  }
  return out.empty() ? "_" : out;
}

// ---- Task records ----

const TaskDef* TaskDefLookup::find(std::string_view name) const {
  // The result points into the map and lasts no longer than the lookup does.
  const auto it = defs_.find(std::string(name));
  return it == defs_.end() ? nullptr : &it->second;
}

// The records are pointers to vectors inside `workflow` and `folder`, not copies, so both must
// stay alive and unchanged while the lookup is in use.
TaskDefLookup build_task_def_lookup(const model::Workflow& workflow, const model::Folder* folder) {
  TaskDefLookup lookup;
  std::unordered_map<std::string, const model::Task*> own;
  for (const model::Task& def : workflow.task_defs) {
    // Of two definitions with one name the later wins, here and in `own`, so that both maps agree.
    lookup.set(def.name, {&def.attributes, &def.generic_children});
    own[def.name] = &def;
  }
  for (const model::TaskInstance& task : workflow.tasks) {
    // A definition under the instance's own name takes precedence, even when its TASKNAME points
    // to another task.
    if (lookup.contains(task.name)) continue;
    // An instance named apart from its task runs the definition its TASKNAME names: the workflow's own,
    // else a reusable task of the folder.
    const model::Task* def = nullptr;
    if (!task.task_name.empty()) {
      if (const auto it = own.find(task.task_name); it != own.end()) def = it->second;
      // The folder is searched when the workflow has no such definition; the first shared task of
      // that name is taken, and a null folder leaves the instance to describe itself.
      if (!def && folder)
        for (const model::Task& shared : folder->tasks)
          if (shared.name == task.task_name) {
            def = &shared;
            break;
          }
    }
    if (def)
      lookup.add(task.name, {&def->attributes, &def->generic_children});
    else
      lookup.add(task.name, {&task.attributes, &task.generic_children});
  }
  return lookup;
}

TaskKind task_kind(std::string_view type, bool worklet_resolved) {
  // The comparison ignores case but is otherwise exact, so a type with stray blanks ends as
  // Unsupported.
  const std::string t = py::lower(type);
  if (t == "start") return TaskKind::Start;
  if (t == "session") return TaskKind::Session;
  if (t == "command") return TaskKind::Command;
  if (t == "assignment") return TaskKind::Assignment;
  if (t == "decision") return TaskKind::Decision;
  // Both event types share the timer's kind; code that must tell them apart has to look at the
  // type text.
  if (t == "timer" || t == "event wait" || t == "event raise") return TaskKind::Timer;
  if (t == "email") return TaskKind::Email;
  if (t == "worklet" && worklet_resolved) return TaskKind::Worklet;
  return TaskKind::Unsupported;
}

namespace {

// Gives callers something to loop over even when the record or its attribute list is null. The
// empty vector is static because a reference to it is returned.
const std::vector<model::Attribute>& attributes_of(const TaskDef* def) {
  static const std::vector<model::Attribute> kNone;
  return def && def->attributes ? *def->attributes : kNone;
}

struct ValuePair {
  long long order;
  std::size_t position;
  std::string name;
  std::string value;
};

std::vector<ValuePair> value_pairs(const TaskDef* def) {
  std::vector<ValuePair> out;
  if (!def || !def->children) return out;
  for (const model::GenericNode& child : *def->children) {
    if (child.tag != "VALUEPAIR") continue;
    const auto order_text = child.attributes.find("EXECORDER");
    long long order = 0;
    // from_chars leaves `order` untouched when the text is no number or is out of range, so such a
    // pair, like one without EXECORDER, counts as 0 and sorts before 1.
    if (order_text) std::from_chars(order_text->data(), order_text->data() + order_text->size(), order);
    const auto name = child.attributes.find("NAME");
    const auto value = child.attributes.find("VALUE");
    out.push_back({order, out.size(), std::string(name.value_or("")), std::string(value.value_or(""))});
  }
  // Orders compare as numbers, so 10 comes after 2, and the stable sort keeps pairs of equal order
  // as the export lists them.
  std::stable_sort(out.begin(), out.end(),
                   [](const ValuePair& a, const ValuePair& b) { return a.order < b.order; });
  return out;
}

// Shared by task_commands, which must skip this attribute because its name contains "command", and
// stops_on_command_failure, which looks for it. The name has to be lower-cased by the caller.
bool is_command_setting(std::string_view lower_name) {
  return lower_name == "fail task if any command fails";
}

}  // namespace

std::vector<std::string> task_commands(const TaskDef* def) {
  std::vector<std::string> out;
  // The pairs are local copies, so moving out of them leaves the model intact. Pairs without a
  // value are dropped; if that leaves none, the attributes are tried.
  for (ValuePair& pair : value_pairs(def))
    if (!pair.value.empty()) out.push_back(std::move(pair.value));
  if (!out.empty()) return out;
  for (const model::Attribute& attribute : attributes_of(def)) {
    const std::string name = py::lower(attribute.name);
    if (name.find("command") == std::string::npos || is_command_setting(name)) continue;
    if (!attribute.value.empty()) out.push_back(attribute.value);
    // The first attribute that names a command settles the matter even when its value is empty:
    // the result is then empty and later attributes are not read.
    break;
  }
  return out;
}

bool stops_on_command_failure(const TaskDef* def) {
  // The first such attribute decides: "yes" in any case gives true, any other value false.
  for (const model::Attribute& attribute : attributes_of(def))
    if (is_command_setting(py::lower(attribute.name))) return py::upper(attribute.value) == "YES";
  return false;
}

std::vector<Assignment> task_assignments(const TaskDef* def) {
  std::vector<Assignment> out;
  // Unlike in task_commands, a pair with an empty value is kept, so a variable can be assigned the
  // empty text.
  for (ValuePair& pair : value_pairs(def)) out.push_back({std::move(pair.name), std::move(pair.value)});
  if (!out.empty()) return out;
  for (const model::Attribute& attribute : attributes_of(def))
    if (attribute.name != "Assignment Condition") out.push_back({attribute.name, attribute.value});
  return out;
}

EmailFields email_fields(const TaskDef* def, std::string_view task_name) {
  // The subject starts as the task name, so a null or bare record still gives a usable one;
  // recipient and body stay empty.
  EmailFields out{.subject = std::string(task_name)};
  // Several attribute names feed one field and the last one in the list wins, even with an empty
  // value. An empty subject puts the task name back.
  for (const model::Attribute& attribute : attributes_of(def)) {
    const std::string name = py::lower(attribute.name);
    if (name == "to" || name == "recipient" || name == "recipients" || name == "recipient email" ||
        name == "email user name")
      out.recipient = attribute.value;
    else if (name == "subject" || name == "email subject")
      out.subject = attribute.value.empty() ? std::string(task_name) : attribute.value;
    else if (name == "text" || name == "body" || name == "message" || name == "email text")
      out.body = attribute.value;
  }
  return out;
}

std::string decision_condition(const TaskDef* def) {
  // The attribute name must match in case too. analyse_failures also reads this text, to see
  // whether a decision tests the tasks before it.
  for (const model::Attribute& attribute : attributes_of(def))
    if (attribute.name == "Decision Name") return attribute.value;
  return "";
}

std::optional<long long> timer_duration(const TaskDef* def) {
  if (!def) return std::nullopt;
  const auto duration = extract_timer_duration(attributes_of(def));
  // Zero is reported like an absent duration, so callers have a single "no wait" case.
  if (duration && *duration == 0) return std::nullopt;
  return duration;
}

ModelSplit split_models(const std::vector<std::string>& models) {
  ModelSplit out;
  // Both halves keep the input order: {"snap_a", "b", "snap_c"} splits into run {"b"} and snapshot
  // {"snap_a", "snap_c"}.
  for (const std::string& m : models) (m.starts_with("snap_") ? out.snapshot : out.run).push_back(m);
  return out;
}

std::vector<ScriptVariable> script_variables(const model::Workflow& workflow) {
  std::vector<ScriptVariable> out;
  for (const model::MappingVariable& variable : workflow.workflow_variables) {
    if (!variable.name.starts_with("$$")) continue;
    // Only an explicit "NO" drops the variable; a missing USERDEFINED keeps it.
    if (py::upper(variable.user_defined) == "NO") continue;
    // A name made of "$" alone has no first other character, and substr would throw on npos, so
    // the bare name is set to empty. For "$$Run_Date" the bare name is "Run_Date", and the script
    // name is the identifier form of "RUN_DATE".
    const std::size_t first = variable.name.find_first_not_of('$');
    const std::string bare = first == std::string::npos ? "" : variable.name.substr(first);
    out.push_back({variable.name, support::identifier_form(py::upper(bare)), variable.default_value,
                   variable.datatype, bare});
  }
  return out;
}

std::string python_name(std::string_view id) {
  static const std::unordered_set<std::string_view> kKeywords{
      "False", "None",     "True",  "and",    "as",   "assert", "async",  "await",    "break",
      "class", "continue", "def",   "del",    "elif", "else",   "except", "finally",  "for",
      "from",  "global",   "if",    "import", "in",   "is",     "lambda", "nonlocal", "not",
      "or",    "pass",     "raise", "return", "try",  "while",  "with",   "yield"};
  // The empty test comes first because id[0] is read next. The prefix mends a bad start or a
  // keyword ("2x" to "t_2x", "class" to "t_class") but not bad characters further on, which is why
  // the callers here pass names already cleaned by safe_varname.
  if (id.empty() || (id[0] >= '0' && id[0] <= '9') || kKeywords.contains(id) || !py::isidentifier(id))
    return "t_" + std::string(id);
  return std::string(id);
}

// The match is case-sensitive. A new global, import or helper in the generated modules needs an
// entry here, or a task of the same name could shadow it.
bool is_reserved_name(std::string_view name) {
  // Module imports, decorators and globals of the four forms, and the builtins their code calls.
  static const std::unordered_set<std::string_view> kReserved{
      "os", "sys", "json", "subprocess", "datetime", "timedelta", "time", "smtplib", "main", "dag",
      "default_args", "start", "end", "task", "flow", "op", "job", "graph", "print", "str", "int", "bool",
      "float", "all", "list", "isinstance",
      // Names the generated flows, jobs and scripts give their own helpers and locals.
      "failed", "outcomes", "_outcome", "_outcomes", "workflow_start", "workflow_end"};
  return kReserved.contains(name);
}

// ---- Units and the generation ----

std::string FlowUnit::type(std::string_view task) const { return py::lower(graph.type_of(task)); }

std::vector<std::string> FlowUnit::executable() const {
  std::vector<std::string> out;
  for (const std::string& name : order)
    if (type(name) != "start") out.push_back(name);
  return out;
}

// The links come from a map that analyse_failures fills; until then every task looks as if it had
// none.
const std::vector<Successor>& FlowUnit::incoming(std::string_view task) const {
  static const std::vector<Successor> kNone;
  const auto it = incoming_links.find(std::string(task));
  return it == incoming_links.end() ? kNone : it->second;
}

// Lists the types that cannot fail, so a worklet, an unsupported type or a task missing from the
// graph counts as one that may.
bool FlowUnit::may_fail(std::string_view task) const {
  const std::string t = type(task);
  return t != "start" && t != "decision" && t != "assignment" && t != "timer" && t != "event wait" &&
         t != "event raise";
}

std::string FlowUnit::id(std::string_view task) const {
  if (const auto it = ids.find(std::string(task)); it != ids.end()) return it->second;
  // Reached for names outside the graph, which get the plain form without the reserved-name and
  // uniqueness steps of assign_ids.
  return prefix + python_name(safe_varname(task));
}

namespace {

/// Gives every task of the unit its identifier: names that clean to the same identifier, or to a
/// reserved one, keep their order and the later one takes the first free numeric suffix.
void assign_ids(FlowUnit& unit, std::unordered_set<std::string>& taken) {
  // Graph order decides who keeps the plain name, so changing it would rename identifiers in the
  // generated code.
  for (const auto& [name, node] : unit.graph) {
    std::string base = unit.prefix + python_name(safe_varname(name));
    // A Start task gets no definition of its own (the Airflow form names it `start` on purpose).
    if (py::lower(node.type) != "start" && is_reserved_name(base)) base = "t_" + base;
    // The ASCII form (a Dagster op's name) is unique as well.
    std::string id = base;
    // Three tasks that all clean to "load" become "load", "load_2" and "load_3". Both forms of an
    // identifier are tested and recorded, so a clash in either one moves on to the next number.
    for (int n = 2; taken.contains(id) || taken.contains(support::identifier_form(id)); ++n)
      id = base + "_" + std::to_string(n);
    taken.insert(id);
    taken.insert(support::identifier_form(id));
    unit.ids.emplace(name, std::move(id));
  }
}

/// Reads what a failure means in the unit: which failures links follow, which fail the unit, which end
/// it at once, and which tasks run whenever the order reaches them.
void analyse_failures(FlowUnit& unit) {
  // Turns the outgoing links round: in `incoming_links` the `task` of an entry is the link's
  // source. It must come first, since incoming and any_one_link, used below, read this map.
  for (const auto& [name, node] : unit.graph)
    for (const Successor& s : node.successors) unit.incoming_links[s.task].push_back({name, s.condition});
  const auto reads_status = [&](std::string_view condition, const std::string& task) {
    const auto tested = status_tested_tasks(condition, unit);
    return std::find(tested.begin(), tested.end(), task) != tested.end();
  };
  // A failure is followed when a link leaving the task tests that task's own status, or leads into
  // a decision whose condition does. One such link is enough.
  for (const auto& [name, node] : unit.graph)
    for (const Successor& s : node.successors)
      if (reads_status(s.condition, name) ||
          (unit.type(s.task) == "decision" &&
           reads_status(decision_condition(unit.defs.find(s.task)), name))) {
        unit.handled.insert(name);
        break;
      }

  // A task needs `source` to have succeeded when its links from it (all of them, when any one link starts
  // the task) would not hold after an unfollowed failure of `source`.
  const auto needs = [&](const std::string& task, const std::string& source) {
    const auto& links = unit.incoming(task);
    // A task without incoming links, or a Start task, waits for nothing, so no failure can hold it
    // back.
    if (links.empty() || unit.type(task) == "start") return false;
    const auto from_source = [&](const Successor& l) { return l.task == source; };
    // With links from A and B, a task that takes any one of them does not need A, since B may
    // start it; one that takes all of them does.
    return unit.any_one_link(task) ? std::all_of(links.begin(), links.end(), from_source)
                                   : std::any_of(links.begin(), links.end(), from_source);
  };
  // A failure nothing follows ends the unit at once when the next task needs the failed one and every
  // task after that needs the one before it: nothing else could run.
  bool cut = true;  // every task after the one at position i needs it, through a chain of needs
  // Walks backwards so `cut` sums up everything after the current task. For Start, A, B, C linked
  // in a chain it stays true and each of A, B and C is stopping if its failure is unfollowed. If C
  // hangs on A instead of B, it turns false at B and stays so, which leaves C alone: after B
  // fails, C can still run.
  for (std::size_t i = unit.order.size(); i-- > 0;) {
    const std::string& task = unit.order[i];
    if (i + 1 < unit.order.size()) cut = cut && needs(unit.order[i + 1], task);
    if (cut && unit.may_fail(task) && !unit.handles_failure(task)) unit.stopping.insert(task);
  }

  // Runs forwards because each task reads what was decided for its sources, which the topological
  // order places earlier. It also needs `handled` and `stopping` complete.
  for (const std::string& task : unit.order) {
    bool any = false;
    // A task without incoming links leaves this true and so counts as unconditional.
    bool all = true;
    for (const Successor& link : unit.incoming(task)) {
      const std::string& source = link.task;
      bool plain = py::strip(link.condition).empty();
      // An unconditional link still waits on its source. Normally the source must be settled,
      // meaning it has surely succeeded; for a decision after a task whose failure is followed, it
      // is enough that the source surely ran, as the decision reads how it ended.
      if (plain && unit.type(source) != "start")
        plain = unit.type(task) == "decision" && unit.handles_failure(source)
                    ? unit.unconditional.contains(source)
                    : unit.settled.contains(source);
      any = any || plain;
      all = all && plain;
    }
    if (unit.any_one_link(task) ? any : all) {
      unit.unconditional.insert(task);
      // Once the order is past such a task it has succeeded, as a failure is either impossible or
      // has ended the unit.
      if (!unit.may_fail(task) || unit.stops_on_failure(task)) unit.settled.insert(task);
    }
  }
}

}  // namespace

FlowUnit make_flow_unit(const model::Workflow& workflow, const model::Folder* folder, std::string prefix,
                        std::unordered_set<std::string>& taken) {
  FlowUnit unit{.workflow = &workflow, .graph = build_task_graph(workflow)};
  unit.order = topological_sort(unit.graph);
  unit.branches = detect_branches(unit.graph);
  unit.defs = build_task_def_lookup(workflow, folder);
  unit.prefix = std::move(prefix);
  for (const model::TaskInstance& task : workflow.tasks) {
    const auto and_flag = task.raw_attrs.find("TREAT_INPUTLINK_AS_AND");
    // Links are OR-ed on an explicit "NO" alone; without the flag all of them must hold.
    if (and_flag && py::upper(*and_flag) == "NO") unit.or_joined.insert(task.name);
    if (!task.task_name.empty()) unit.task_names.emplace(task.name, task.task_name);
  }
  // When two names differ only in case, emplace keeps the first in graph order.
  for (const auto& [name, node] : unit.graph) unit.by_upper_name.emplace(py::upper(name), name);
  for (const model::TaskInstance& task : workflow.tasks) {
    const auto fail_flag = task.raw_attrs.find("FAIL_PARENT_IF_INSTANCE_FAILS");
    if (fail_flag && py::upper(*fail_flag) == "YES") unit.fail_parent.insert(task.name);
  }
  assign_ids(unit, taken);
  // Comes last because it reads the graph, the order, the definitions and `or_joined`.
  analyse_failures(unit);
  return unit;
}

// Returns null for a worklet that was not resolved. The pointer goes into `worklets`, so growing
// that vector can invalidate it.
const FlowUnit* Generation::worklet(std::string_view name) const {
  for (const auto& [instance, unit] : worklets)
    if (instance == name) return &unit;
  return nullptr;
}

const std::vector<std::string>& Generation::models_for(const FlowUnit& unit, std::string_view task) const {
  const std::vector<std::string>& own = models->models(task);
  if (!own.empty()) return own;
  // An instance "s_load_2" whose TASKNAME is "s_load" runs the models of "s_load" when it has none
  // under its own name. If neither has models the result is empty, which callers must test for.
  if (const auto it = unit.task_names.find(std::string(task)); it != unit.task_names.end())
    return models->models(it->second);
  return own;
}

std::string Generation::session_summary() const {
  std::vector<std::string> parts;
  // Covers the sessions of the workflow itself, in the order of its task list; those inside
  // worklets are not listed.
  for (const model::TaskInstance& task : workflow->tasks) {
    if (py::lower(task.task_type) != "session") continue;
    const std::vector<std::string>& models_of = models_for(main, task.name);
    if (models_of.empty()) {
      parts.push_back(task.name + " -> (unresolved)");
      continue;
    }
    std::string part = task.name + " -> ";
    for (std::size_t i = 0; i < models_of.size(); ++i) part += (i ? ", " : "") + models_of[i];
    parts.push_back(std::move(part));
  }
  if (parts.empty()) return "none";
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? ", " : "") + parts[i];
  return out;
}

std::optional<std::string> Generation::variable(std::string_view exported_name) const {
  const std::size_t first = exported_name.find_first_not_of('$');
  if (first == std::string_view::npos) return std::nullopt;
  // Derives the name exactly as script_variables does; the two must change together or lookups
  // fail. Upper-casing makes "$$run_date" find a variable exported as "$$Run_Date".
  const std::string script_name = support::identifier_form(py::upper(exported_name.substr(first)));
  for (const ScriptVariable& v : variables)
    if (v.script_name == script_name) return script_name;
  return std::nullopt;
}

Generation make_generation(const model::Workflow& workflow, const SessionModelMap& models,
                           const model::Folder* folder, std::string filename) {
  // The file's own job or flow function is named after the file without its form's suffix.
  std::unordered_set<std::string> taken;
  // For "daily_dag.py" the stem "daily_dag" and the shortened "daily" are both reserved, so a task
  // called "daily" becomes "daily_2". This has to happen before the first unit claims names.
  const std::string stem = py::replace(filename, ".py", "");
  for (const std::string_view suffix : {"", "_dag", "_dagster", "_prefect"})
    taken.insert(support::identifier_form(suffix.empty() ? stem : py::replace(stem, suffix, "")));
  Generation gen{
      .workflow = &workflow, .models = &models, .main = make_flow_unit(workflow, folder, "", taken)};
  static const std::vector<model::Workflow> kNoWorklets;
  for (const auto& [instance, worklet] :
       resolve_worklets(workflow, folder ? folder->worklets : kNoWorklets)) {
    // Needs the finished main unit: a worklet task with the identifier "wl" gives its members
    // names such as "wl__load".
    std::string prefix = gen.main.id(instance) + "__";
    // What enters and ends a worklet is named "<worklet>__start" (its Start task's name, when it has one)
    // and "<worklet>__end": no member takes those names.
    if (std::none_of(worklet->tasks.begin(), worklet->tasks.end(),
                     [](const model::TaskInstance& t) { return py::lower(t.task_type) == "start"; })) {
      // Reserved only when the worklet has no Start task; otherwise that task would find its own
      // name taken and be given a suffix.
      taken.insert(prefix + "start");
      taken.insert(support::identifier_form(prefix + "start"));
    }
    // Nor does a member take the name of what ends the worklet.
    taken.insert(prefix + "end");
    taken.insert(support::identifier_form(prefix + "end"));
    // `prefix` is moved here, after its last use above. The same `taken` goes on to the next
    // worklet, so members of different worklets cannot collide either.
    gen.worklets.emplace_back(instance, make_flow_unit(*worklet, folder, std::move(prefix), taken));
  }
  gen.variables = script_variables(workflow);
  gen.filename = std::move(filename);
  return gen;
}

Lines dbt_vars_function(const Generation& gen, std::string_view name) {
  // Without variables no function is written at all, so the caller must not emit a call to it
  // either.
  if (gen.variables.empty()) return {};
  Lines lines{"def " + std::string(name) + "():",
              "    \"\"\"The workflow variables as dbt variables (dbt names are case-sensitive).\"\"\"",
              "    return {"};
  for (const ScriptVariable& v : gen.variables)
    lines.push_back("        " + py::repr(v.dbt_name) + ": " + v.script_name + ",");
  lines.insert(lines.end(), {"    }", "", ""});
  return lines;
}

}  // namespace vz::orchestration::detail
