// Link conditions, decision conditions and assignment values of a workflow turned into Python.
#include <algorithm>

#include "orchestration/generator_support.hpp"
#include "support/text.hpp"

namespace vz::orchestration::detail {

namespace py = vz::support::py;
using support::escaped_form;
using support::escaped_fstring_form;

namespace {

// ---- Tokens of the condition language the generated code understands ----

enum class Tok { LParen, RParen, Op, TaskAttr, Var, Str, Num, Word, End, Bad };

struct Token {
  Tok kind = Tok::End;
  std::string text;       // operator, word (upper-cased), string content, number, variable name
  std::string attribute;  // for TaskAttr: the attribute after the point
};

bool is_word_char(char32_t c) { return c == U'_' || py::isalnum(c); }

std::vector<Token> tokenize(std::string_view s) {
  std::vector<Token> out;
  std::size_t pos = 0;
  const auto read_word = [&](std::size_t& at) {
    const std::size_t start = at;
    while (at < s.size()) {
      std::size_t next = at;
      if (!is_word_char(py::next_code_point(s, next))) break;
      at = next;
    }
    return std::string(s.substr(start, at - start));
  };
  while (pos < s.size()) {
    std::size_t next = pos;
    const char32_t c = py::next_code_point(s, next);
    if (py::isspace(c)) {
      pos = next;
      continue;
    }
    if (c == U'(' || c == U')') {
      out.push_back({c == U'(' ? Tok::LParen : Tok::RParen, "", ""});
      pos = next;
      continue;
    }
    if (c == U'=' || c == U'<' || c == U'>' || c == U'!') {
      std::string op(1, static_cast<char>(c));
      if (next < s.size() && (s[next] == '=' || (c == U'<' && s[next] == '>'))) op += s[next++];
      if (op == "!") return {{Tok::Bad, "", ""}};
      out.push_back({Tok::Op, op, ""});
      pos = next;
      continue;
    }
    if (c == U'\'') {
      const std::size_t close = s.find('\'', next);
      if (close == std::string_view::npos) return {{Tok::Bad, "", ""}};
      out.push_back({Tok::Str, std::string(s.substr(next, close - next)), ""});
      pos = close + 1;
      continue;
    }
    if (c == U'$') {
      if (next < s.size() && s[next] == '$') {
        std::size_t at = next + 1;
        std::string name = read_word(at);
        if (name.empty()) return {{Tok::Bad, "", ""}};
        out.push_back({Tok::Var, name, ""});
        pos = at;
        continue;
      }
      std::size_t at = next;
      std::string name = read_word(at);
      if (name.empty() || at >= s.size() || s[at] != '.') return {{Tok::Bad, "", ""}};
      ++at;
      std::string attribute = read_word(at);
      if (attribute.empty()) return {{Tok::Bad, "", ""}};
      out.push_back({Tok::TaskAttr, name, attribute});
      pos = at;
      continue;
    }
    if ((c >= U'0' && c <= U'9') || c == U'-' || c == U'.') {
      std::size_t at = pos + 1;
      while (at < s.size() && ((s[at] >= '0' && s[at] <= '9') || s[at] == '.')) ++at;
      std::string number(s.substr(pos, at - pos));
      if (number == "-" || number == "." || std::count(number.begin(), number.end(), '.') > 1)
        return {{Tok::Bad, "", ""}};
      out.push_back({Tok::Num, number, ""});
      pos = at;
      continue;
    }
    if (is_word_char(c)) {
      std::size_t at = pos;
      out.push_back({Tok::Word, py::upper(read_word(at)), ""});
      pos = at;
      continue;
    }
    return {{Tok::Bad, "", ""}};
  }
  out.push_back({Tok::End, "", ""});
  return out;
}

// A translated part and how tightly it binds: 0 "or", 1 "and", 2 "not", 3 a test or comparison.
struct Part {
  std::string text;
  int binding = 3;
};

std::string wrap(const Part& part, int at_least) {
  return part.binding < at_least ? "(" + part.text + ")" : part.text;
}

std::string python_op(std::string_view op) {
  if (op == "=") return "==";
  if (op == "<>" || op == "!=") return "!=";
  return std::string(op);
}

class ConditionParser {
 public:
  ConditionParser(std::vector<Token> tokens, const FlowUnit& unit, Generation& gen)
      : tokens_(std::move(tokens)), unit_(unit), gen_(gen) {}

  std::optional<std::string> run() {
    if (tokens_.empty() || tokens_.front().kind == Tok::Bad) return std::nullopt;
    auto part = parse_or();
    if (!part || peek().kind != Tok::End) return std::nullopt;
    return part->text;
  }

 private:
  const Token& peek() const { return tokens_[pos_]; }
  bool word(std::string_view w) const { return peek().kind == Tok::Word && peek().text == w; }

  std::optional<Part> parse_or() {
    auto left = parse_and();
    while (left && word("OR")) {
      ++pos_;
      auto right = parse_and();
      if (!right) return std::nullopt;
      left = Part{wrap(*left, 0) + " or " + wrap(*right, 0), 0};
    }
    return left;
  }

  std::optional<Part> parse_and() {
    auto left = parse_not();
    while (left && word("AND")) {
      ++pos_;
      auto right = parse_not();
      if (!right) return std::nullopt;
      left = Part{wrap(*left, 1) + " and " + wrap(*right, 1), 1};
    }
    return left;
  }

  std::optional<Part> parse_not() {
    if (word("NOT")) {
      ++pos_;
      auto operand = parse_not();
      if (!operand) return std::nullopt;
      return Part{"not " + wrap(*operand, 2), 2};
    }
    return parse_atom();
  }

  std::optional<Part> parse_atom() {
    if (peek().kind == Tok::LParen) {
      ++pos_;
      auto inner = parse_or();
      if (!inner || peek().kind != Tok::RParen) return std::nullopt;
      ++pos_;
      // The export's own grouping stays visible in the written test.
      return inner->binding < 3 ? Part{"(" + inner->text + ")", 3} : *inner;
    }
    if (peek().kind == Tok::TaskAttr) return task_test();
    if (peek().kind == Tok::Var) return variable_test();
    return std::nullopt;
  }

  /// The task of the unit that a condition names (letter case ignored), or none.
  std::optional<std::string> task(std::string_view name) const {
    const auto it = unit_.by_upper_name.find(py::upper(name));
    if (it == unit_.by_upper_name.end()) return std::nullopt;
    return it->second;
  }

  std::optional<Part> task_test() {
    const Token subject = tokens_[pos_++];
    const auto name = task(subject.text);
    if (!name) return std::nullopt;
    const std::string attr = py::upper(subject.attribute);
    std::string op = "=";
    std::string value = "TRUE";
    if (peek().kind == Tok::Op) {
      op = tokens_[pos_++].text;
      if (op != "=" && op != "<>" && op != "!=") return std::nullopt;
      if (peek().kind != Tok::Word) return std::nullopt;
      value = tokens_[pos_++].text;
    } else if (attr != "CONDITION") {
      return std::nullopt;
    }
    const bool negate = op != "=";
    std::string test;
    if (attr == "STATUS" || attr == "PREVTASKSTATUS" || attr == "TASKSTATUS" || attr == "PREVSTATUS") {
      if (value == "SUCCEEDED")
        test = unit_.id(*name) + "_ok";
      else if (value == "FAILED")
        test = "not " + unit_.id(*name) + "_ok";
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
    if (negate) test = test.starts_with("not ") ? test.substr(4) : "not " + test;
    return Part{test, test.starts_with("not ") ? 2 : 3};
  }

  std::optional<Part> variable_test() {
    const auto variable = gen_.variable(tokens_[pos_++].text);
    if (!variable || peek().kind != Tok::Op) return std::nullopt;
    const std::string op = tokens_[pos_++].text;
    const Token value = tokens_[pos_++];
    if (value.kind == Tok::Word && (value.text == "TRUE" || value.text == "FALSE")) {
      if (op != "=" && op != "<>" && op != "!=") return std::nullopt;
      gen_.uses_value_helpers = true;
      const bool truth = (value.text == "TRUE") == (op == "=");
      return truth ? Part{"_wf_bool(" + *variable + ")", 3} : Part{"not _wf_bool(" + *variable + ")", 2};
    }
    if (value.kind == Tok::Num) {
      gen_.uses_value_helpers = true;
      return Part{"_wf_num(" + *variable + ") " + python_op(op) + " " + value.text, 3};
    }
    if (value.kind == Tok::Str)
      return Part{"str(" + *variable + ") " + python_op(op) + " " + py::repr(value.text), 3};
    return std::nullopt;
  }

  std::vector<Token> tokens_;
  std::size_t pos_ = 0;
  const FlowUnit& unit_;
  Generation& gen_;
};

std::string warn_line(BodyStyle style, std::string_view message) {
  if (style == BodyStyle::Dagster) return "context.log.warning(\"" + std::string(message) + "\")";
  return "print(\"  WARN: " + std::string(message) + "\")";
}

}  // namespace

std::optional<std::string> translate_link_condition(std::string_view condition, const FlowUnit& unit,
                                                    Generation& gen) {
  if (py::strip(condition).empty()) return "True";
  return ConditionParser(tokenize(condition), unit, gen).run();
}

std::optional<std::string> translate_assignment_value(std::string_view value, Generation& gen) {
  const auto tokens = tokenize(value);
  if (tokens.size() != 2) return std::nullopt;
  const Token& t = tokens.front();
  switch (t.kind) {
    case Tok::Num:
      return py::repr(t.text);
    case Tok::Str:
      return py::repr(t.text);
    case Tok::Word:
      // The ETL tool's truth values are the integers 1 and 0.
      if (t.text == "TRUE") return "'1'";
      if (t.text == "FALSE") return "'0'";
      return std::nullopt;
    case Tok::Var:
      if (auto variable = gen.variable(t.text)) return "str(" + *variable + ")";
      return std::nullopt;
    default:
      return std::nullopt;
  }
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

Gate gate_for(const FlowUnit& unit, std::string_view task, Generation& gen) {
  Gate gate;
  const TaskNode* node = unit.graph.find(task);
  if (!node) return gate;
  // The condition of each incoming link; of two links between the same tasks the later condition counts.
  const auto condition_from = [&](const std::string& predecessor) {
    std::string condition;
    if (const TaskNode* from = unit.graph.find(predecessor))
      for (const Successor& s : from->successors)
        if (s.task == task && !s.condition.empty()) condition = s.condition;
    return condition;
  };
  const bool or_joined = unit.or_joined.contains(std::string(task));
  std::vector<std::string> tests;
  bool translated = true;
  for (const std::string& predecessor : node->predecessors) {
    const std::string condition = condition_from(predecessor);
    if (condition.empty()) {
      // A link without a condition lets the task run once its source succeeded; it only matters when
      // any one incoming link suffices.
      if (or_joined) tests.push_back(unit.id(predecessor) + "_ok");
      continue;
    }
    gate.conditions.push_back(condition);
    auto test = translate_link_condition(condition, unit, gen);
    if (!test) translated = false;
    tests.push_back(test ? *test : "True");
  }
  if (gate.conditions.empty() || !translated) return gate;
  std::string combined;
  const std::string_view joiner = or_joined ? " or " : " and ";
  for (std::size_t i = 0; i < tests.size(); ++i) {
    const bool needs_parens =
        tests.size() > 1 && (tests[i].find(" or ") != std::string::npos ||
                             (or_joined && tests[i].find(" and ") != std::string::npos));
    combined += (i ? std::string(joiner) : "") + (needs_parens ? "(" + tests[i] + ")" : tests[i]);
  }
  gate.test = combined;
  return gate;
}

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

std::string emit_gate_test(Lines& lines, const Gate& gate, std::string_view task, std::string_view id) {
  if (gate.test) return *gate.test;
  emit_condition_evaluator(lines, "    ", task, id, gate.conditions);
  return "_evaluate_condition_" + std::string(id) + "()";
}

void emit_decision_outcome(Lines& lines, const FlowUnit& unit, const std::string& task, Generation& gen) {
  const std::string id = unit.id(task);
  const std::string condition = decision_condition(unit.defs.find(task));
  if (auto test = translate_link_condition(condition, unit, gen)) {
    lines.push_back("    " + id + "_condition = bool(" + *test + ")");
    return;
  }
  emit_condition_evaluator(lines, "    ", task, id, {condition});
  lines.push_back("    " + id + "_condition = _evaluate_condition_" + id + "()");
}

void emit_flag_setup(Lines& lines, const FlowUnit& unit) {
  if (unit.order.empty()) return;
  lines.push_back("    # Task outcomes before the run: Start has succeeded, no other task has run yet");
  for (const std::string& task : unit.order) {
    const std::string type = unit.type(task);
    lines.push_back("    " + unit.id(task) + "_ok = " + (type == "start" ? "True" : "False"));
    if (type == "decision") lines.push_back("    " + unit.id(task) + "_condition = False");
  }
}

void emit_email_body(Lines& lines, std::string_view task, const EmailFields& email, BodyStyle style) {
  const std::string name = escaped_form(task);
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
  const std::string fname = escaped_fstring_form(task);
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

void emit_assignments(Lines& lines, std::string_view task, const std::vector<Assignment>& assignments,
                      Generation& gen, BodyStyle style) {
  struct Done {
    std::string variable;
    std::string value;
  };
  std::vector<Done> done;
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
    std::string globals = "    global ";
    std::vector<std::string> seen;
    for (const Done& d : done)
      if (std::find(seen.begin(), seen.end(), d.variable) == seen.end()) seen.push_back(d.variable);
    for (std::size_t i = 0; i < seen.size(); ++i) globals += (i ? ", " : "") + seen[i];
    lines.push_back(globals);
  }
  for (const Done& d : done) {
    lines.push_back("    " + d.variable + " = " + d.value);
    lines.push_back("    os.environ[\"" + d.variable + "\"] = " + d.variable);
    lines.push_back(style == BodyStyle::Dagster ? "    context.log.info(\"Set %s\", \"" + d.variable + "\")"
                                                : "    print(\"  Set " + d.variable + "\")");
  }
  for (const Assignment* a : left) {
    lines.push_back("    # TODO: assignment not translated: " + support::comment_form(a->name) + " = " +
                    support::comment_form(a->value));
    lines.push_back("    " + warn_line(style, "assignment " + escaped_form(a->name) + " of task '" +
                                                  escaped_form(task) + "' not translated \u2014 skipped"));
  }
  if (assignments.empty())
    lines.push_back(
        "    " + warn_line(style, "No assignments defined for assignment task '" + escaped_form(task) + "'"));
}

}  // namespace vz::orchestration::detail
