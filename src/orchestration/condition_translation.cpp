// Link conditions, decision conditions and assignment values of a workflow turned into Python.
#include <algorithm>

#include "orchestration/condition_syntax.hpp"
#include "orchestration/generator_support.hpp"
#include "support/regex.hpp"
#include "support/text.hpp"

namespace vz::orchestration::detail {

namespace py = vz::support::py;
using support::escaped_form;
using support::escaped_fstring_form;

namespace {

// A translated part and how tightly it binds: 0 "or", 1 "and", 2 "not", 3 a test or comparison.
struct Part {
  std::string text;
  int binding = 3;
};

// Adds parentheses when the part binds more loosely than its surroundings need: "a or b" (0)
// inside an "and" (1) becomes "(a or b)", while "not a" (2) stays bare there.
std::string wrap(const Part& part, int at_least) {
  return part.binding < at_least ? "(" + part.text + ")" : part.text;
}

// The operators not named here, such as "<=" or "==", are spelled the same in Python and pass
// through.
std::string python_op(std::string_view op) {
  if (op == "=") return "==";
  if (op == "<>" || op == "!=") return "!=";
  return std::string(op);
}

// A condition tree as a Python test over the flags of a unit and the workflow's variables.
class PythonCondition {
 public:
  PythonCondition(const FlowUnit& unit, Generation& gen) : unit_(unit), gen_(gen) {}

  // Once in parentheses a part counts as 3, so wrap adds no second pair further up. A grouped
  // single test already has binding 3 and loses its parentheses, as they would change nothing.
  std::optional<Part> render(const Condition& condition) {
    auto part = render_node(condition);
    // The export's own grouping stays visible in the written test.
    if (part && condition.grouped && part->binding < 3) return Part{"(" + part->text + ")", 3};
    return part;
  }

 private:
  std::optional<Part> render_node(const Condition& condition) {
    switch (condition.kind) {
      case Condition::Kind::Or:
        return chain(condition.operands, " or ", 0);
      case Condition::Kind::And:
        return chain(condition.operands, " and ", 1);
      case Condition::Kind::Not: {
        // The parser gives a Not node exactly one operand, which is why front() can be read
        // without a check.
        auto operand = render(condition.operands.front());
        if (!operand) return std::nullopt;
        return Part{"not " + wrap(*operand, 2), 2};
      }
      case Condition::Kind::TaskTest:
        return task_test(condition);
      case Condition::Kind::VariableTest:
        return variable_test(condition);
    }
    return std::nullopt;
  }

  // One operand that cannot be translated makes the whole chain fail, because leaving it out would
  // change what the condition means.
  std::optional<Part> chain(const std::vector<Condition>& operands, std::string_view joiner, int binding) {
    std::string text;
    for (const Condition& operand : operands) {
      auto part = render(operand);
      if (!part) return std::nullopt;
      text += (text.empty() ? "" : std::string(joiner)) + wrap(*part, binding);
    }
    return Part{text, binding};
  }

  /// The task of the unit that a condition names (letter case ignored), or none.
  std::optional<std::string> task(std::string_view name) const {
    const auto it = unit_.by_upper_name.find(py::upper(name));
    if (it == unit_.by_upper_name.end()) return std::nullopt;
    return it->second;
  }

  // Tests read the flags that emit_flag_setup and emit_decision_outcome write, so the suffixes
  // "_ok" and "_condition" must stay the same in all of them. An unknown task, attribute or status
  // word gives none, which leads callers to write an evaluator stub instead.
  std::optional<Part> task_test(const Condition& condition) {
    const auto name = task(condition.name);
    if (!name) return std::nullopt;
    const std::string attr = py::upper(condition.attribute);
    const std::string& value = condition.value.text;
    std::string test;
    if (is_status_attribute(attr)) {
      if (value == "SUCCEEDED")
        test = unit_.id(*name) + "_ok";
      else if (value == "FAILED")
        test = unit_.id(*name) + "_ok is False";  // a task that did not run has not failed
      else
        return std::nullopt;
    } else if (attr == "CONDITION" && unit_.type(*name) == "decision") {
      if (value == "TRUE")
        test = unit_.id(*name) + "_condition";
      else if (value == "FALSE")
        test = "not " + unit_.id(*name) + "_condition";
      else
        return std::nullopt;
    } else {
      return std::nullopt;
    }
    // The parser lets only "=", "<>" and "!=" into a task test, so anything but "=" is a negation.
    // A leading "not " is removed rather than doubled: "$dec.Condition <> FALSE" becomes the plain
    // condition flag. In Python "not x_ok is False" negates the whole comparison, so it also holds
    // for a task that has not run.
    if (condition.op != "=") test = test.starts_with("not ") ? test.substr(4) : "not " + test;
    return Part{test, test.starts_with("not ") ? 2 : 3};
  }

  std::optional<Part> variable_test(const Condition& condition) {
    const auto variable = gen_.variable(condition.name);
    if (!variable) return std::nullopt;
    const ConditionValue& value = condition.value;
    switch (value.kind) {
      case ConditionValue::Kind::Word: {
        gen_.uses_value_helpers = true;
        // Two negatives cancel out: "= TRUE" and "<> FALSE" both give the plain call, "= FALSE"
        // and "<> TRUE" the negated one.
        const bool truth = (value.text == "TRUE") == (condition.op == "=");
        return truth ? Part{"_wf_bool(" + *variable + ")", 3} : Part{"not _wf_bool(" + *variable + ")", 2};
      }
      case ConditionValue::Kind::Number:
        // The written test calls _wf_num, which exists in the generated code only if the lines of
        // value_helper_lines are written too; the flag records that need.
        gen_.uses_value_helpers = true;
        return Part{"_wf_num(" + *variable + ") " + python_op(condition.op) + " " + value.text, 3};
      case ConditionValue::Kind::Text:
        // Both sides are compared as text, so ordering goes character by character: with the
        // variable at 10, "< '9'" holds, while the unquoted "< 9" does not.
        return Part{"str(" + *variable + ") " + python_op(condition.op) + " " + py::repr(value.text), 3};
      // The parser puts no "$$" variable on the right-hand side of a test; such a value comes from
      // parse_condition_value alone.
      case ConditionValue::Kind::Variable:
        break;
    }
    return std::nullopt;
  }

  const FlowUnit& unit_;
  Generation& gen_;
};

// The message lands inside a double-quoted Python string as it is, so callers must escape names
// before passing them. The Dagster form also expects a `context` in the generated function.
std::string warn_line(BodyStyle style, std::string_view message) {
  if (style == BodyStyle::Dagster) return "context.log.warning(\"" + std::string(message) + "\")";
  return "print(\"  WARN: " + std::string(message) + "\")";
}

}  // namespace

// A blank condition gives "True", since the link then sets no condition of its own. None means
// something else: there is a condition, but it could not be put into Python, and the caller has to
// fall back to a stub.
std::optional<std::string> translate_link_condition(std::string_view condition, const FlowUnit& unit,
                                                    Generation& gen) {
  if (py::strip(condition).empty()) return "True";
  const auto tree = parse_condition(condition);
  if (!tree) return std::nullopt;
  auto part = PythonCondition(unit, gen).render(*tree);
  if (!part) return std::nullopt;
  return part->text;
}

// Returns the tasks under the names the unit uses, in order of first mention and without repeats:
// "$a.Status = FAILED OR $A.PrevStatus = FAILED" gives one entry. Names the unit does not know are
// passed over.
std::vector<std::string> status_tested_tasks(std::string_view condition, const FlowUnit& unit) {
  // Every "$task.Attribute" the text names (a "$$" variable is none), whether or not the whole
  // condition reads as one of the language.
  static const support::Regex kTaskAttribute(R"((?<!\$)\$(\w+)\.(\w+))");
  std::vector<std::string> out;
  for (const auto& match : kTaskAttribute.finditer(condition)) {
    if (!is_status_attribute(match[2])) continue;
    const auto it = unit.by_upper_name.find(py::upper(match[1]));
    if (it != unit.by_upper_name.end() && std::find(out.begin(), out.end(), it->second) == out.end())
      out.push_back(it->second);
  }
  return out;
}

// Each result is a Python string, even for a number (5 becomes '5'), because emit_assignments also
// stores the variable in os.environ, which accepts nothing but strings. Words other than TRUE and
// FALSE are not translated.
std::optional<std::string> translate_assignment_value(std::string_view value, Generation& gen) {
  const auto parsed = parse_condition_value(value);
  if (!parsed) return std::nullopt;
  switch (parsed->kind) {
    case ConditionValue::Kind::Number:
    case ConditionValue::Kind::Text:
      return py::repr(parsed->text);
    case ConditionValue::Kind::Word:
      // The ETL tool's truth values are the integers 1 and 0.
      if (parsed->text == "TRUE") return "'1'";
      if (parsed->text == "FALSE") return "'0'";
      return std::nullopt;
    case ConditionValue::Kind::Variable:
      if (auto variable = gen.variable(parsed->text)) return "str(" + *variable + ")";
      return std::nullopt;
  }
  return std::nullopt;
}

Lines value_helper_lines() {
  return {
      "def _wf_bool(value):",
      "    \"\"\"A workflow variable read as a truth value, as the ETL tool reads it.\"\"\"",
      "    text = str(value).strip().upper()",
      "    if text in (\"TRUE\", \"T\", \"YES\", \"Y\"):",
      "        return True",
      "    try:",
      "        return float(text) != 0",
      "    except ValueError:",
      "        return False",
      "",
      "",
      "def _wf_num(value):",
      "    \"\"\"A workflow variable read as a number (0 when it is not one).\"\"\"",
      "    try:",
      "        return float(str(value).strip())",
      "    except ValueError:",
      "        return 0.0",
      "",
      "",
  };
}

// Builds the Python test that decides whether a task runs, from one test per incoming link. With
// `full`, source tests that the unit's `unconditional` and `settled` sets would make needless are
// written out as well. If a condition cannot be translated, `test` stays unset and `conditions`
// carries the original texts for the stub that emit_gate_test writes.
Gate gate_for(const FlowUnit& unit, std::string_view task, Generation& gen, bool full) {
  Gate gate;
  gate.always = !full && unit.unconditional.contains(std::string(task));
  const bool decision = unit.type(task) == "decision";
  std::vector<std::string> tests;
  bool translated = true;
  bool any_free = false;  // a link that always holds
  for (const Successor& link : unit.incoming(task)) {
    const std::string& source = link.task;
    std::string condition;
    if (!py::strip(link.condition).empty()) {
      condition = link.condition;
      gate.conditions.push_back(condition);
    }
    // What the link needs of its source: to have run when a link follows its failure (and, without a
    // condition, only into a decision), else to have succeeded. Start has always succeeded.
    std::string source_test;
    // A test of the source's own status says by itself that the source ran.
    const bool own_status = !condition.empty() && (tests_source_status(condition, source, true) ||
                                                   tests_source_status(condition, source, false));
    if (unit.type(source) != "start" && !own_status) {
      const bool ran_is_enough = unit.handles_failure(source) && (decision || !condition.empty());
      const std::string flag = unit.id(source) + "_ok";
      // "is not None" holds for both True and False, so the link is open after a success and after
      // a failure, but not before the source has run.
      if (ran_is_enough && (full || !unit.unconditional.contains(source)))
        source_test = flag + " is not None";
      else if (!ran_is_enough && (full || !unit.settled.contains(source)))
        source_test = flag;
    }
    std::optional<std::string> condition_test;
    if (!condition.empty()) {
      condition_test = translate_link_condition(condition, unit, gen);
      // The loop goes on after a failure so that gate.conditions still collects the conditions of
      // the remaining links.
      if (!condition_test) translated = false;
    }
    std::string test = source_test;
    if (condition_test && *condition_test != "True") {
      // "and" binds tighter than "or", so a_ok joined with "b_ok or c_ok" must become "a_ok and
      // (b_ok or c_ok)". The search looks at plain text, so an " or " inside a quoted value merely
      // adds a needless pair.
      const bool parens = !test.empty() && condition_test->find(" or ") != std::string::npos;
      test += (test.empty() ? "" : " and ") + (parens ? "(" + *condition_test + ")" : *condition_test);
    }
    if (test.empty()) {
      any_free = true;
      continue;
    }
    tests.push_back(std::move(test));
  }
  // Must come before `any_free` is used: a link whose condition failed to translate can have an
  // empty test too, and would otherwise count as one that holds at all times.
  if (!translated) return gate;
  const bool any_one = unit.any_one_link(task);
  // A free link settles the matter when one link is enough. When all links are needed it adds
  // nothing, and the other tests still decide. A task without incoming links also ends here.
  if (tests.empty() || (any_one && any_free)) {
    gate.test = "True";
    return gate;
  }
  std::string combined;
  const std::string_view joiner = any_one ? " or " : " and ";
  for (std::size_t i = 0; i < tests.size(); ++i) {
    // A lone test needs no parentheses. With one link enough, "a_ok and b_condition" and "c_ok"
    // give "(a_ok and b_condition) or c_ok"; that pair is for the reader, as Python would group it
    // the same way.
    const bool needs_parens = tests.size() > 1 && (tests[i].find(" or ") != std::string::npos ||
                                                   (any_one && tests[i].find(" and ") != std::string::npos));
    combined += (i ? std::string(joiner) : "") + (needs_parens ? "(" + tests[i] + ")" : tests[i]);
  }
  gate.test = combined;
  return gate;
}

// Writes a Python function that raises until someone fills it in, so a generated workflow stops at
// an untranslated condition instead of picking a route by guesswork. The original texts go into
// its docstring for whoever does that.
void emit_condition_evaluator(Lines& lines, std::string_view indent, std::string_view task,
                              std::string_view id, const std::vector<std::string>& conditions) {
  const std::string in(indent);
  lines.push_back(in + "# TODO: condition not translated; implement _evaluate_condition_" + std::string(id));
  lines.push_back(in + "def _evaluate_condition_" + std::string(id) + "():");
  lines.push_back(in + "    \"\"\"Routing condition for " + escaped_form(task) + ".");
  lines.push_back(in + "    Original conditions:");
  for (const std::string& condition : conditions) lines.push_back(in + "        " + escaped_form(condition));
  lines.push_back(in + "    \"\"\"");
  lines.push_back(in + "    raise NotImplementedError(\"Implement routing condition for '" +
                  escaped_form(task) + "'\")");
}

// May append a function definition to `lines` before returning the expression that calls it, so
// the caller has to write the expression after this call.
std::string emit_gate_test(Lines& lines, const Gate& gate, std::string_view task, std::string_view id) {
  if (gate.test) return *gate.test;
  emit_condition_evaluator(lines, "    ", task, id, gate.conditions);
  return "_evaluate_condition_" + std::string(id) + "()";
}

void emit_decision_outcome(Lines& lines, const FlowUnit& unit, const std::string& task, Generation& gen) {
  const std::string id = unit.id(task);
  const std::string condition = decision_condition(unit.defs.find(task));
  if (auto test = translate_link_condition(condition, unit, gen)) {
    // A flag may be None, and Python's "and" and "or" hand back an operand, not a truth value;
    // bool() keeps the decision flag at True or False. A blank condition gives bool(True).
    lines.push_back("    " + id + "_condition = bool(" + *test + ")");
    return;
  }
  emit_condition_evaluator(lines, "    ", task, id, {condition});
  lines.push_back("    " + id + "_condition = _evaluate_condition_" + id + "()");
}

void emit_flag_setup(Lines& lines, const FlowUnit& unit) {
  if (unit.order.empty()) return;
  // True: succeeded, False: failed, None: not run (neither a success nor a failure test holds).
  lines.push_back("    # Task outcomes before the run: Start has succeeded, no other task has run yet");
  for (const std::string& task : unit.order) {
    const std::string type = unit.type(task);
    lines.push_back("    " + unit.id(task) + "_ok = " + (type == "start" ? "True" : "None"));
    // The condition flag has no third state: False stands both for a decision that said no and for
    // one that has not run. Only the "_ok" flag tells these apart.
    if (type == "decision") lines.push_back("    " + unit.id(task) + "_condition = False");
  }
}

// Writes the body of a Python function that sends one mail. The mail's fields are fixed when the
// code is generated, while the server settings are read from the environment when it runs. A
// missing host or recipient gives a warning and an early return, not a failure.
void emit_email_body(Lines& lines, std::string_view task, const EmailFields& email, BodyStyle style) {
  const std::string name = escaped_form(task);
  // Must match what the branches at the end return: the Script and Prefect bodies give back True
  // on success, while the Dagster body returns nothing.
  const std::string ret = style == BodyStyle::Dagster ? "        return" : "        return True";
  lines.insert(lines.end(),
               {
                   "    import os, smtplib",
                   "    from email.mime.text import MIMEText",
                   "    recipient = " + py::repr(email.recipient),
                   "    subject = " + py::repr(email.subject),
                   "    body = " + py::repr(email.body),
                   "    smtp_host = os.environ.get(\"VASTREL_ZELTO_SMTP_HOST\", \"\")",
                   "    smtp_port = int(os.environ.get(\"VASTREL_ZELTO_SMTP_PORT\", \"587\"))",
                   "    smtp_user = os.environ.get(\"VASTREL_ZELTO_SMTP_USER\", \"\")",
                   "    smtp_password = os.environ.get(\"VASTREL_ZELTO_SMTP_PASSWORD\", \"\")",
                   "    from_addr = os.environ.get(\"VASTREL_ZELTO_SMTP_FROM\", smtp_user)",
                   "    use_tls = os.environ.get(\"VASTREL_ZELTO_SMTP_TLS\", \"true\").lower() in "
                   "(\"true\", \"1\", \"yes\")",
                   "    if not smtp_host:",
               });
  lines.push_back("        " + warn_line(style, "VASTREL_ZELTO_SMTP_HOST not set \u2014 email task '" + name +
                                                    "' skipped"));
  lines.push_back(ret);
  lines.push_back("    if not recipient:");
  lines.push_back("        " + warn_line(style, "No recipient for email task '" + name + "' \u2014 skipped"));
  lines.push_back(ret);
  // The order inside the `with` block matters: starttls has to come before login, so that the
  // password travels over the encrypted connection when TLS is on. Login is left out unless both
  // user and password are set.
  lines.insert(lines.end(), {
                                "    msg = MIMEText(body)",
                                "    msg[\"Subject\"] = subject",
                                "    msg[\"From\"] = from_addr",
                                "    msg[\"To\"] = recipient",
                                "    try:",
                                "        with smtplib.SMTP(smtp_host, smtp_port) as server:",
                                "            if use_tls:",
                                "                server.starttls()",
                                "            if smtp_user and smtp_password:",
                                "                server.login(smtp_user, smtp_password)",
                                "            server.sendmail(from_addr, [recipient], msg.as_string())",
                            });
  // These messages are f-strings, where braces have a meaning, so the task name needs a different
  // escaping from the `name` used in the plain strings above.
  const std::string fname = escaped_fstring_form(task);
  // The lines continue the `try` opened above, hence their deeper indent. On failure a Script body
  // warns and returns False; the Prefect and Dagster bodies raise, so that the orchestrator sees
  // the task fail.
  switch (style) {
    case BodyStyle::Script:
      lines.push_back("        print(f\"  Email sent to {recipient}\")");
      lines.push_back("        return True");
      lines.push_back("    except Exception as exc:");
      lines.push_back("        print(f\"  WARN: Email task '" + fname + "' failed: {exc}\")");
      lines.push_back("        return False");
      break;
    case BodyStyle::Prefect:
      lines.push_back("        print(f\"  Email sent to {recipient}\")");
      lines.push_back("        return True");
      lines.push_back("    except Exception as exc:");
      lines.push_back("        raise Exception(f\"Email task '" + fname + "' failed: {exc}\")");
      break;
    case BodyStyle::Dagster:
      lines.push_back("        context.log.info(f\"Email sent to {recipient}\")");
      lines.push_back("    except Exception as exc:");
      lines.push_back("        raise Exception(f\"Email task '" + fname + "' failed: {exc}\")");
      break;
  }
}

// Sorts the assignments into translated and untranslated ones before writing anything, because the
// `global` line must name every variable that the body sets.
void emit_assignments(Lines& lines, std::string_view task, const std::vector<Assignment>& assignments,
                      Generation& gen, BodyStyle style) {
  struct Done {
    std::string variable;
    std::string value;
  };
  std::vector<Done> done;
  // Points into the caller's `assignments`, which stays unchanged during this call.
  std::vector<const Assignment*> left;
  for (const Assignment& a : assignments) {
    auto variable = gen.variable(a.name);
    auto value = variable ? translate_assignment_value(a.value, gen) : std::nullopt;
    if (variable && value)
      done.push_back({*variable, *value});
    else
      left.push_back(&a);
  }
  if (!done.empty()) {
    // Python wants `global` ahead of any use of the name in the function, and without it the
    // assignments would create local variables. A variable assigned twice is listed once.
    std::string globals = "    global ";
    std::vector<std::string> seen;
    for (const Done& d : done)
      if (std::find(seen.begin(), seen.end(), d.variable) == seen.end()) seen.push_back(d.variable);
    for (std::size_t i = 0; i < seen.size(); ++i) globals += (i ? ", " : "") + seen[i];
    lines.push_back(globals);
  }
  // Keeps the written order, so the last assignment to a variable wins, and a value taken from
  // another variable sees what earlier lines have set.
  for (const Done& d : done) {
    lines.push_back("    " + d.variable + " = " + d.value);
    lines.push_back("    os.environ[\"" + d.variable + "\"] = " + d.variable);
    lines.push_back(style == BodyStyle::Dagster ? "    context.log.info(\"Set %s\", \"" + d.variable + "\")"
                                                : "    print(\"  Set " + d.variable + "\")");
  }
  // An untranslated assignment leaves two traces: a comment for whoever edits the generated code
  // and a warning each time it runs. The variable keeps its former value.
  for (const Assignment* a : left) {
    lines.push_back("    # TODO: assignment not translated: " + support::comment_form(a->name) + " = " +
                    support::comment_form(a->value));
    lines.push_back("    " + warn_line(style, "assignment " + escaped_form(a->name) + " of task '" +
                                                  escaped_form(task) + "' not translated \u2014 skipped"));
  }
  // With an empty list both loops above write nothing, so this warning is all that the function
  // adds.
  if (assignments.empty())
    lines.push_back(
        "    " + warn_line(style, "No assignments defined for assignment task '" + escaped_form(task) + "'"));
}

}  // namespace vz::orchestration::detail
