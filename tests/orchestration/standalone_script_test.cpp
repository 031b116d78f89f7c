// The plain script is checked by running it: a stand-in `dbt` and the tasks' shell commands append to a
// log, so the log shows what ran in which order.
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "orchestration/orchestration.hpp"
#include "python_runner.hpp"
#include "workflow_fixtures.hpp"

namespace vz::orchestration {
namespace {

using vz::test::link;
using vz::test::task;
using vz::test::task_def;

// A file that does not exist reads as "", so a run in which nothing was logged gives an empty log
// and no error.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

/// Runs a generated script in a fresh directory with a stand-in dbt that logs its arguments and exits
/// with the status written in the file dbt_exit (0 without it).
struct ScriptRun {
  support::ProcessResult result;
  std::string log;
};

ScriptRun run_script(const std::string& content, int dbt_exit = 0) {
  vz::test::TempDir dir;
  const auto bin = dir.path() / "bin";
  std::filesystem::create_directory(bin);
  // The status becomes part of the stub's text, so with dbt_exit = 2 each dbt call in the run ends
  // with `exit 2`. "$*" joins the arguments with blanks, so the log does not show where one
  // argument ends. The temporary stream closes at the end of the statement, which completes the
  // file before it is run.
  std::ofstream(bin / "dbt") << "#!/bin/sh\necho \"dbt $*\" >> log.txt\nexit " << dbt_exit << "\n";
  // A newly created file has no execute permission, and the shell script could not be started
  // without it.
  std::filesystem::permissions(bin / "dbt", std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add);
  const auto script = dir.write("wf.py", content);
  ScriptRun run{vz::test::run_python({script.string()}, dir.path(), bin), ""};
  run.log = read_file(dir.path() / "log.txt");
  return run;
}

// Defines a command task with a single shell command. The last field is its place in the execution
// order, which matters only when a task has several commands.
model::Task command(const std::string& name, const std::string& text) {
  return task_def(name, "Command", {{.name = "Fail task if any command fails", .value = "NO"}},
                  {{"Command1", text, "1"}});
}

// Runs one generated script twice, with dbt succeeding and then failing, to see both links out of
// s_load1 taken in turn.
TEST(PlainScriptTest, RunsSessionsAndCommandsAlongSucceededAndFailedLinks) {
  VZ_REQUIRE_PYTHON();
  model::Workflow wf{
      .name = "wf_Load",
      .task_defs = {command("cmd_start", "echo start >> log.txt"), command("cmd_ok", "echo ok >> log.txt"),
                    command("cmd_fail", "echo fail >> log.txt")},
      .tasks = {task("Start", "Start"), task("cmd_start", "Command"), task("s_load1", "Session", "s_load"),
                task("cmd_ok", "Command"), task("cmd_fail", "Command")},
      .links = {link("Start", "cmd_start", "$Start.Status=SUCCEEDED"),
                link("cmd_start", "s_load1", "$cmd_start.Status=SUCCEEDED"),
                link("s_load1", "cmd_fail", "$s_load1.Status=FAILED"),
                link("s_load1", "cmd_ok", "$s_load1.Status=SUCCEEDED")}};
  SessionModelMap models;
  // The models are stored under the session name s_load, while the links use the task name
  // s_load1, so the generator has to go from the task to its session.
  models.set("s_load", {"stg_a", "snap_dim_a", "fct_b"});
  const auto script = generate_orchestration(wf, models, nullptr);
  EXPECT_EQ(script.filename, "wf_load.py");

  const ScriptRun ok = run_script(script.content);
  EXPECT_EQ(ok.result.exit_status, 0) << ok.result.stderr_text;
  // snap_dim_a was listed between the two other models but leaves the `dbt run` selection and gets
  // its own `dbt snapshot` call afterwards. cmd_fail is missing because its link asks for FAILED.
  EXPECT_EQ(ok.log, "start\ndbt run --select stg_a fct_b\ndbt snapshot --select snap_dim_a\nok\n");

  const ScriptRun failed = run_script(script.content, 2);
  EXPECT_EQ(failed.result.exit_status, 0) << failed.result.stderr_text;
  // The failed `dbt run` ends the session at once, so no snapshot is tried. The FAILED link then
  // takes over, and since the failure was handled the script still exits with 0.
  EXPECT_EQ(failed.log, "start\ndbt run --select stg_a fct_b\nfail\n");
}

// The link from s1 has no condition, so nothing in the workflow deals with a failure of s1.
TEST(PlainScriptTest, UngatedFailureStopsTheRunWithStatusOne) {
  VZ_REQUIRE_PYTHON();
  model::Workflow wf{.name = "wf_chain",
                     .task_defs = {command("after", "echo after >> log.txt")},
                     .tasks = {task("Start", "Start"), task("s1", "Session"), task("after", "Command")},
                     .links = {link("Start", "s1"), link("s1", "after")}};
  SessionModelMap models;
  models.set("s1", {"m1"});
  const ScriptRun run = run_script(generate_orchestration(wf, models, nullptr).content, 1);
  EXPECT_EQ(run.result.exit_status, 1);
  // The task behind the plain link does not run after a failure, so `after` leaves no line in the
  // log.
  EXPECT_EQ(run.log, "dbt run --select m1\n");
  EXPECT_NE(run.result.stdout_text.find("FAILED: s1"), std::string::npos);
}

TEST(PlainScriptTest, DecisionRoutesByItsConditionAndCommandsRunInExecOrder) {
  VZ_REQUIRE_PYTHON();
  // The commands of "yes" are listed with order 2 before order 1, so a log of yes-1, yes-2 shows
  // that they are sorted by that field and not taken as listed. The link into "check" accepts both
  // outcomes of s1 and leaves the choice to the decision.
  model::Workflow wf{
      .name = "wf_decide",
      .task_defs = {task_def("check", "Decision",
                             {{.name = "Decision Name", .value = "$s1.Status = SUCCEEDED"}}),
                    task_def("yes", "Command", {},
                             {{"b", "echo yes-2 >> log.txt", "2"}, {"a", "echo yes-1 >> log.txt", "1"}}),
                    command("no", "echo no >> log.txt")},
      .tasks = {task("Start", "Start"), task("s1", "Session"), task("check", "Decision"),
                task("yes", "Command"), task("no", "Command")},
      .links = {link("Start", "s1"), link("s1", "check", "$s1.Status = SUCCEEDED OR $s1.Status = FAILED"),
                link("check", "yes", "$check.Condition = TRUE"),
                link("check", "no", "$check.Condition = FALSE")}};
  SessionModelMap models;
  models.set("s1", {"m1"});
  const std::string content = generate_orchestration(wf, models, nullptr).content;
  const ScriptRun run = run_script(content);
  EXPECT_EQ(run.result.exit_status, 0) << run.result.stderr_text;
  // dbt exits with 0, so s1 has SUCCEEDED, the decision is TRUE and only the link to "yes" holds.
  EXPECT_EQ(run.log, "dbt run --select m1\nyes-1\nyes-2\n");
}

TEST(PlainScriptTest, VariablesGateLinksAndAssignmentsSetThem) {
  VZ_REQUIRE_PYTHON();
  // As in the ETL tool's own "skip a session" pattern: the assignment runs after step 1 or instead of
  // it (its incoming links are OR-ed), and sets the variable a later link tests.
  model::TaskInstance joined = task("asg", "Assignment");
  // Exactly one of the two links into asg holds in either run below. If both were required, asg
  // would not run, DONE would stay 0 and report would be left out each time.
  joined.raw_attrs.set("TREAT_INPUTLINK_AS_AND", "NO");
  // The variable is declared as $$Skip_Step1 but tested as $$SKIP_STEP1, so the names have to
  // match regardless of case. DONE starts at 0 and the link to report asks for 1, so a "report"
  // line in the log proves that the assignment took effect.
  model::Workflow wf{
      .name = "wf_skip",
      .task_defs = {task_def("asg", "Assignment", {{.name = "Assignment Condition", .value = ""}},
                             {{"$$DONE", "1", "1"}, {"$$RUN_ID", "$PMWorkflowRunId", "2"}}),
                    command("report", "echo report >> log.txt")},
      .tasks = {task("Start", "Start"), task("step1", "Session"), joined, task("report", "Command")},
      .links = {link("Start", "step1", "$$SKIP_STEP1 = FALSE"), link("step1", "asg"),
                link("Start", "asg", "$$SKIP_STEP1 = TRUE"), link("asg", "report", "$$DONE = 1")},
      .workflow_variables = {vz::test::variable("$$Skip_Step1", "0", "integer"),
                             vz::test::variable("$$DONE", "0", "integer"), vz::test::variable("$$RUN_ID", ""),
                             vz::test::variable("$Start.Status", "", "", "NO")}};
  SessionModelMap models;
  models.set("step1", {"m1"});
  const std::string content = generate_orchestration(wf, models, nullptr).content;
  // The built-in variable is not a script variable; the untranslatable assignment is a TODO, not code.
  EXPECT_EQ(content.find("START_STATUS"), std::string::npos);
  EXPECT_NE(content.find("# TODO: assignment not translated: $$RUN_ID = $PMWorkflowRunId"),
            std::string::npos);

  ::unsetenv("SKIP_STEP1");
  // With SKIP_STEP1 absent from the environment the declared default "0" applies, which counts as
  // FALSE, and step1 runs. Its --vars still show DONE as "0" because the assignment comes later.
  const ScriptRun run_all = run_script(content);
  EXPECT_EQ(run_all.result.exit_status, 0) << run_all.result.stderr_text;
  // dbt receives the variables as the export spells them (dbt names are case-sensitive); the
  // environment names are upper-cased.
  EXPECT_EQ(
      run_all.log,
      "dbt run --select m1 --vars {\"Skip_Step1\": \"0\", \"DONE\": \"0\", \"RUN_ID\": \"\"}\nreport\n");

  ::setenv("SKIP_STEP1", "1", 1);
  // The child inherits SKIP_STEP1=1, which replaces the default. Start now leads straight to asg,
  // which sets DONE to 1, so report runs without any dbt call.
  const ScriptRun skipped = run_script(content);
  ::unsetenv("SKIP_STEP1");
  EXPECT_EQ(skipped.result.exit_status, 0) << skipped.result.stderr_text;
  EXPECT_EQ(skipped.log, "report\n");
}

// The worklet handles a failed session with its own FAILED link, so the same script can be run
// with a working and a failing dbt.
TEST(PlainScriptTest, WorkletMembersRunByTypeUnderTheWorkletsLinks) {
  VZ_REQUIRE_PYTHON();
  model::Folder folder;
  model::Workflow worklet{.name = "wl_load",
                          .task_defs = {command("CMD_AUDIT", "echo audit >> log.txt"),
                                        command("CMD_FAIL", "echo wl-fail >> log.txt")},
                          .tasks = {task("Start", "Start"), task("CMD_AUDIT", "Command"),
                                    task("s_dim", "Session"), task("CMD_FAIL", "Command")},
                          .links = {link("Start", "CMD_AUDIT", "$Start.Status=SUCCEEDED"),
                                    link("CMD_AUDIT", "s_dim", "$CMD_AUDIT.Status=SUCCEEDED"),
                                    link("s_dim", "CMD_FAIL", "$s_dim.Status=FAILED")}};
  // Adds one session entry with default fields. The models of s_dim come from the map below, not
  // from here.
  worklet.sessions.resize(1);
  folder.worklets = {worklet};
  // Two instances of one worklet and an outer task named like a member: every function is its own.
  const model::Workflow wf{.name = "wf_outer",
                           .task_defs = {command("CMD_AUDIT", "echo outer >> log.txt")},
                           .tasks = {task("Start", "Start"), task("wl_a", "Worklet", "WL_LOAD"),
                                     task("wl_b", "Worklet", "wl_load"), task("CMD_AUDIT", "Command")},
                           .links = {link("Start", "wl_a"), link("wl_a", "wl_b"), link("wl_b", "CMD_AUDIT")}};
  SessionModelMap models;
  models.set("s_dim", {"dim"});
  // The folder is passed because the worklet's definition is looked up in it. The spellings
  // WL_LOAD and wl_load both lead to the worklet wl_load.
  const std::string content = generate_orchestration(wf, models, &folder).content;
  const ScriptRun run = run_script(content);
  EXPECT_EQ(run.result.exit_status, 0) << run.result.stderr_text;
  // Both instances run all their members before the next outer task starts. The last line is
  // "outer" and not a third "audit", so the outer CMD_AUDIT kept its own command.
  EXPECT_EQ(run.log, "audit\ndbt run --select dim\naudit\ndbt run --select dim\nouter\n");
  const ScriptRun failing = run_script(content, 1);
  // CMD_FAIL deals with the failure inside the worklet, so the plain links from wl_a to wl_b and
  // on to CMD_AUDIT are still followed.
  EXPECT_EQ(failing.log,
            "audit\ndbt run --select dim\nwl-fail\naudit\ndbt run --select dim\nwl-fail\nouter\n");
}

// The first half of the condition could be translated, but the second is a Python expression. The
// condition must be refused as a whole, with neither half copied into code that runs.
TEST(PlainScriptTest, UntranslatableConditionIsNeverRun) {
  VZ_REQUIRE_PYTHON();
  const model::Workflow wf{
      .name = "wf_unsafe",
      .task_defs = {command("c", "echo c >> log.txt")},
      .tasks = {task("Start", "Start"), task("c", "Command")},
      .links = {
          link("Start", "c", "$Start.Status = SUCCEEDED AND __import__('os').system('touch pwned') = 0")}};
  const std::string content = generate_orchestration(wf, {}, nullptr).content;
  vz::test::TempDir dir;
  // The script runs with `dir` as its working directory, so a file made by the `touch` in the
  // condition or by the command's `echo` would appear there.
  const auto file = dir.write("wf.py", content);
  const auto result = vz::test::run_python({file.string()}, dir.path());
  EXPECT_NE(result.exit_status, 0);
  // The script gets as far as routing to c and stops with an error that names the task, so someone
  // has to write the condition by hand.
  EXPECT_NE(result.stderr_text.find("NotImplementedError: Implement routing condition for 'c'"),
            std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "pwned"));
  // No log file means that c was not run either: an unknown condition counts neither as true nor
  // as skipped.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "log.txt"));
}

// The script is compiled and parsed here but not run, so the shell command and the mail task have
// no effect.
TEST(PlainScriptTest, ExportTextWithQuotesBackslashesBreaksAndBracesStaysText) {
  VZ_REQUIRE_PYTHON();
  // Holds characters that could end or alter a Python string: double quotes, a backslash, braces,
  // a line break, letters outside ASCII and a single quote at the very end.
  const std::string wf_name = "Daily \"Load\" \\ {x}\nline 2 \u00e9t\u00e9 '";
  const std::string odd = "cmd \"q\" 'a' \\b {c}\r\n\u00e9";
  // Puts such text into each place where export text can reach the script: task names, a command,
  // mail fields, a link condition, a task type and a variable's default.
  model::Workflow wf{
      .name = wf_name,
      .task_defs = {task_def(odd, "Command", {}, {{"c", "printf '%s\\n' \"a\\\\b\" >> log.txt", "1"}}),
                    task_def("mail \"x\"", "Email",
                             {{.name = "Email User Name", .value = "ops@example.com"},
                              {.name = "Email Subject", .value = "it's \"done\"\n"},
                              {.name = "Email Text", .value = "body \\ {x}"}}),
                    task_def("t", "Timer", {{.name = "Timer Value", .value = "0"}})},
      .tasks = {task("Start", "Start"), task(odd, "Command"), task("mail \"x\"", "Email"), task("t", "Timer"),
                task("s \"1\"", "Session"), task("odd type", "Event-Wait \"x\"")},
      .links = {link("Start", odd, "$Start.Status = SUCCEEDED"),
                link(odd, "mail \"x\"", "weird \"cond\"\n\\"), link("mail \"x\"", "t"), link("t", "s \"1\""),
                link("s \"1\"", "odd type")},
      .workflow_variables = {vz::test::variable("$$SrcPath", "C:\\tmp\\\"x\"\n")}};
  SessionModelMap models;
  models.set("s \"1\"", {"model_\"a\""});
  const std::string content = generate_orchestration(wf, models, nullptr).content;
  // Must stop the test on failure, because the queries below parse the same text and python_query
  // would throw on a syntax error.
  ASSERT_EQ(vz::test::py_compile_error(content), "") << content;
  // The module docstring and the variable's default read back as the export wrote them.
  const std::string docstring = vz::test::python_query(
      "import ast, sys\nm = ast.parse(open(sys.argv[1], encoding='utf-8').read())\n"
      "print(ast.get_docstring(m, clean=False), end='')\n",
      content);
  EXPECT_NE(docstring.find("Workflow: " + wf_name + "\n"), std::string::npos) << docstring;
  // SRCPATH is the upper-cased name of $$SrcPath, and its default is the second argument of the
  // call on the right-hand side. The query reads targets[0].id, so it relies on module-level
  // assignments going to plain names.
  const std::string default_value = vz::test::python_query(
      "import ast, sys\nm = ast.parse(open(sys.argv[1], encoding='utf-8').read())\n"
      "for node in m.body:\n"
      "    if isinstance(node, ast.Assign) and node.targets[0].id == 'SRCPATH':\n"
      "        print(node.value.args[1].value, end='')\n",
      content);
  // Reading the parsed value undoes the escaping, so this compares the text itself: C:\tmp\"x" and
  // a line break.
  EXPECT_EQ(default_value, "C:\\tmp\\\"x\"\n");
}

TEST(OrchestrationEntryTest, FileNamesAndSummaryFacts) {
  // The name is put in lower case and gets wf_ in front unless it already begins with it; "wf"
  // alone lacks the underscore and becomes wf_wf. Both kinds of slash turn into underscores, so a
  // workflow name cannot add a directory to the path, while blanks stay.
  const std::vector<std::pair<std::string, std::string>> names{
      {"WF_Orders", "wf_orders"},
      {"Orders", "wf_orders"},
      {"wf", "wf_wf"},
      {"Daily Load", "wf_daily load"},
      {"Load/Daily\\x", "wf_load_daily_x"},
  };
  for (const auto& [name, base] : names)
    EXPECT_EQ(generate_orchestration(model::Workflow{.name = name}, {}, nullptr).filename, base + ".py")
        << name;

  // Start has two successors, which makes the workflow parallel, and the single condition on the
  // last link is enough for has_conditions. The type "SESSION" counts as a session too.
  const model::Workflow wf{
      .name = "wf_facts",
      .tasks = {task("Start", "Start"), task("a", "Session"), task("b", "SESSION"), task("c", "Command")},
      .links = {link("Start", "a"), link("Start", "b"), link("a", "c", "$a.Status = SUCCEEDED")}};
  const OrchestrationScript script = generate_orchestration(wf, {}, nullptr);
  EXPECT_EQ(script.workflow_name, "wf_facts");
  EXPECT_EQ(script.sessions, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(script.session_count, 2u);
  // Counts Start as well, although Start is left out of the execution order in the script's text.
  EXPECT_EQ(script.task_count, 4u);
  EXPECT_TRUE(script.has_conditions);
  EXPECT_TRUE(script.has_parallelism);
  // No models were given, so the sessions are listed as unresolved and the generation still
  // succeeds.
  EXPECT_NE(script.content.find("Sessions: a -> (unresolved), b -> (unresolved)\n"), std::string::npos);
  EXPECT_NE(script.content.find("Execution order: a -> b -> c\n"), std::string::npos);

  const model::Workflow cyclic{.name = "wf_cycle",
                               .tasks = {task("a", "Session"), task("b", "Session")},
                               .links = {link("a", "b"), link("b", "a")}};
  // A cycle has no valid order, so the error reaches the caller and no partial script is returned.
  EXPECT_THROW(generate_orchestration(cyclic, {}, nullptr), CycleError);
}

}  // namespace
}  // namespace vz::orchestration
