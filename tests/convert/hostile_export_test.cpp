// Exports whose text tries to become code: every generated file, read by the real reader of its language,
// holds the text as data, and nothing is written outside the output directory.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "convert/conversion.hpp"
#include "convert_fixtures.hpp"
#include "sql/duckdb_engine.hpp"
#include "support/fs.hpp"
#include "support/json.hpp"
#include "support/process.hpp"
#include "support/regex.hpp"
#include "test_support/temp_dir.hpp"
#include "test_support/xml_text.hpp"

namespace vz::convert {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// Template code that, run, prints ZZINJ; printed as data it never does. The other pieces try to end a
// string, a comment or a line of the language around them (what follows the line break reads in no
// language), or to leave the directory.
constexpr std::string_view kName =
    "X{{ 'ZZ' ~ 'INJ' }}{% set q = 'ZZ' ~ 'INJ' %}{# \"'`$(touch pwned)${1}\n)( -- ../../x */ #}";
// Goes between the single quotes of a constant inside an expression, so it has no single quote of
// its own: FIRST_NAME || '{{ "ZZ" ~ "INJ" }}{# ' || LAST_NAME is still one well-formed expression.
// The last piece opens a template comment and does not close it, so a copy that reaches a template
// unescaped makes the render fail even where nothing is printed.
constexpr std::string_view kConstant = "{{ \"ZZ\" ~ \"INJ\" }}{# ";
// Closes a double-quoted JavaScript string, calls a command and opens the string again, so an
// unescaped copy is still valid syntax. The SQLX checker evaluates the block with no globals,
// where require does not exist: the copy throws and is listed as a problem.
constexpr std::string_view kScript = "\"+require(\"child_process\").execSync(\"touch pwned\")+\"";

// One hostile variant of the example export: attribute values replaced, as XML text.
struct Carrier {
  // Only labels failure messages and traces; nothing is looked up by it.
  const char* name;
  // The pairs are applied in order, each to the text the earlier ones left. The first half must be
  // the whole value of an attribute, not a part of it.
  std::vector<std::pair<std::string, std::string>> values;  // attribute value -> hostile value
  // Read only for the plain dbt variant, where it demands that the checker saw the ZZ ~ INJ mark
  // in some file. The script row must be false, as its text does not hold that mark.
  bool in_dbt = true;                                       // the text reaches a file of the dbt project
  std::string project_name{};                               // the project's name given to the converter
};

// Most rows put the hostile text in front of a piece of the old name, so that different objects
// keep different names. Each value to replace has to stand in the example export; hostile_export
// fails the test for one that does not.
const std::vector<Carrier>& carriers() {
  const std::string name(kName);
  const std::string constant(kConstant);
  static const std::vector<Carrier> rows = {
      {"source name", {{"CUSTOMERS", name + "CUSTOMERS"}}},
      {"source name with a script", {{"ORDERS", std::string(kScript)}}, false},
      {"target name", {{"CUSTOMER_ORDERS_FACT", name + "FACT"}}},
      {"mapping name", {{"m_load_customer_orders", name + "m"}}},
      {"transformation name", {{"EXP_ENRICH_ORDERS", name + "EXP"}}},
      {"port name", {{"FULL_NAME", name + "FULL"}}},
      {"mapplet name", {{"MPLT_CLEAN_CONTACT", name + "MPLT"}}},
      {"mapplet port", {{"EMAIL_CLEAN", name + "EMAIL"}}},
      {"procedure name", {{"SP_LOYALTY_TIER", name + "SP"}}},
      {"folder name", {{"SALES_DW", name + "DW"}}},
      {"workflow name", {{"wf_sales_daily", name + "wf"}}, false},
      {"session name", {{"s_m_load_customers", name + "s"}}},
      {"connection name", {{"ORCL_SALES", name + "CNX"}}},
      {"project name", {}, false, name + "proj"},
      {"descriptions",
       {{"Customer master", name},
        {"Joins customers to their orders, enriches and filters them and adds the "
         "country name",
         name}},
       false},
      {"string constant",
       {{"FIRST_NAME || ' ' || LAST_NAME", "FIRST_NAME || '" + constant + "' || LAST_NAME"}}},
      {"filter",
       {{"NOT ISNULL(CUSTOMER_ID) AND AMOUNT > 0", "AMOUNT > 0 AND EMAIL_CLEAN <> '" + constant + "'"}}},
      {"source filter",
       {{"ORDERS.ORDER_DATE >= TO_DATE('2024-01-01', 'YYYY-MM-DD')", "ORDERS.AMOUNT <> '" + constant + "'"}}},
      {"join condition",
       {{"CUSTOMER_ID = CUSTOMER_ID1", "CUSTOMER_ID = CUSTOMER_ID1 AND '" + constant + "' = 'a'"}}},
      {"lookup condition",
       {{"COUNTRY_CODE = IN_COUNTRY_CODE", "COUNTRY_CODE = IN_COUNTRY_CODE AND '" + constant + "' = 'a'"}}},
      {"variable default", {{"'EMEA'", "'" + constant + "'"}}},
      {"post SQL",
       {{"UPDATE ETL_CONTROL SET LAST_RUN = SYSDATE WHERE JOB_NAME = "
         "&apos;CUSTOMER_SALES_SUMMARY&apos;;&#xD;&#xA;"
         "COMMIT",
         "UPDATE ETL_CONTROL SET NOTE = 'a;b {{ \"ZZ\" ~ \"INJ\" }}'; -- c;d {#\nDELETE FROM T"}}},
  };
  return rows;
}

// The example export with the carrier's values replaced wherever an attribute holds exactly them.
fs::path hostile_export(const vz::test::TempDir& dir, const Carrier& carrier) {
  // Each carrier starts from the untouched example, so the replacements of one row do not reach
  // the next.
  std::string xml = support::read_text_file(testing::example());
  for (const auto& [from, to] : carrier.values) {
    // The quotes around the value make this a match of the whole attribute: "CUSTOMERS" is found,
    // while the same letters inside "CUSTOMER_ORDERS_FACT" or a longer name are left alone.
    std::string quoted_from = "\"" + vz::test::xml_attribute_text(from) + "\"";
    // The post SQL row spells its value with &apos; and &#xD;&#xA; already in it. Escaping that
    // again would change the ampersands and find nothing, so the value is then searched for just
    // as it is written.
    if (xml.find(quoted_from) == std::string::npos)
      quoted_from = "\"" + from + "\"";  // written with entities
    // The new value is always escaped, so its quotes, braces and line breaks arrive as attribute
    // text and the export stays well-formed XML. The hostile part starts only once the reader has
    // decoded it.
    const std::string quoted_to = "\"" + vz::test::xml_attribute_text(to) + "\"";
    std::size_t replaced = 0;
    for (std::size_t at = xml.find(quoted_from); at != std::string::npos; at = xml.find(quoted_from, at)) {
      xml.replace(at, quoted_from.size(), quoted_to);
      // The search goes on behind the inserted text, so a replacement is not itself replaced and
      // the loop ends.
      at += quoted_to.size();
      ++replaced;
    }
    // Without this check a renamed object in the example would leave the export harmless, and the
    // test would pass having tried nothing.
    EXPECT_GT(replaced, 0u) << carrier.name << ": no attribute holds " << from;
  }
  // The folder check at the end of the test knows this file by its name; another name here has to
  // be added there.
  support::write_text_file(dir / "export.xml", xml);
  return dir / "export.xml";
}

// A Python with Jinja2 and PyYAML (the Debian one first), or none.
std::optional<std::string> checking_python() {
  // The static is filled by one call of the lambda, so the interpreters are probed once per
  // process, and a search that found none is remembered too.
  static const std::optional<std::string> found = []() -> std::optional<std::string> {
    for (const char* candidate : {"/usr/bin/python3", "python3"}) {
      const auto program = support::find_program(candidate);
      if (!program) continue;
      // Finding the program is not enough: the import exits with a non-zero status when either
      // module is missing, and the next candidate is tried.
      const auto run = support::run_process({program->string(), "-c", "import jinja2, yaml"}, {},
                                            std::chrono::seconds(60));
      if (run.exit_status == 0) return program->string();
    }
    return std::nullopt;
  }();
  return found;
}

// Reads every file of a project as its language's reader does and prints a JSON object: "problems" (one
// text each) and "models" (path -> the SQL a dbt model renders to).
constexpr std::string_view kChecker = R"py(
import ast, json, os, re, sys
import jinja2, yaml

root = sys.argv[1]
problems, models = [], {}
MARK = re.compile(r"zz[\s'\"\\]*~[\s'\"\\]*inj", re.I)
RAN = re.compile(r"zzinj", re.I)
seen = []

class Loader(yaml.SafeLoader):
    pass

def fail(path, what):
    problems.append(path + ": " + what)

def quote(name):
    return '"' + str(name).replace('"', '""') + '"'

def context():
    return {
        "source": lambda s, t: quote(s) + "." + quote(t),
        "ref": lambda m: quote(m),
        # A variable's value as the project sets it: a number reads as SQL wherever a model puts a
        # variable, bare or inside the quotes of a text parameter.
        "var": lambda name, default=None: "1",
        "config": lambda *a, **k: "",
        "this": '"this"',
        "is_incremental": lambda: False,
        # Before the first run a model's own table does not exist yet.
        "load_relation": lambda relation: None,
        "target_type": "duckdb",
    }

env = jinja2.Environment(undefined=jinja2.StrictUndefined, keep_trailing_newline=True)
macros = {}
macro_dir = os.path.join(root, "macros")
if os.path.isdir(macro_dir):
    for name in sorted(os.listdir(macro_dir)):
        text = open(os.path.join(macro_dir, name), encoding="utf-8").read()
        try:
            module = env.from_string(text).make_module(context())
            for key in dir(module):
                if not key.startswith("_"):
                    macros[key] = getattr(module, key)
        except Exception as error:
            fail("macros/" + name, "does not render: %r" % error)

def render(path, text, extra=None):
    scope = context()
    scope.update(macros)
    if extra:
        scope.update(extra)
    try:
        out = env.from_string(text).render(**scope)
    except Exception as error:
        fail(path, "does not render: %r" % error)
        return None
    if RAN.search(out):
        fail(path, "runs template code from the export")
    if MARK.search(out):
        seen.append(path)
    return out

def render_values(path, value):
    if isinstance(value, dict):
        for item in value.values():
            render_values(path, item)
    elif isinstance(value, list):
        for item in value:
            render_values(path, item)
    elif isinstance(value, str):
        render(path, value)

TEMPLATED = {"bash_command", "to", "subject", "html_content"}
AIRFLOW = {"params": {"dbt_vars": {"v": "1"}}}

for folder, dirs, files in os.walk(root):
    for name in files:
        full = os.path.join(folder, name)
        path = os.path.relpath(full, root)
        if os.path.islink(full):
            fail(path, "is a symbolic link")
            continue
        raw = open(full, "rb").read()
        if name.endswith(".pdf"):
            if not raw.startswith(b"%PDF-"):
                fail(path, "is no PDF")
            continue
        text = raw.decode("utf-8")
        top = path.split(os.sep)[0]
        if "\x00" in text or (name.endswith(".json") and "\\u0000" in text):
            fail(path, "holds a NUL character")
        if MARK.search(text):
            seen.append(path)
        try:
            if name.endswith(".py"):
                tree = ast.parse(text)
                if "airflow" in text:
                    for node in ast.walk(tree):
                        if isinstance(node, ast.keyword) and node.arg in TEMPLATED and isinstance(node.value, ast.Constant):
                            render(path, node.value.value, AIRFLOW)
            elif name.endswith((".yml", ".yaml")):
                document = yaml.load(text, Loader=Loader)
                if top in ("models", "orchestration") or name in ("dbt_project.yml", "profiles_snippet.yml"):
                    if top != "orchestration" or name == "dbt_vars.yml":
                        render_values(path, document)
                if MARK.search(text):
                    seen.append(path)
            elif name.endswith(".json"):
                json.loads(text)
            elif name.endswith(".sql") and top in ("models", "snapshots", "stubs"):
                block = re.fullmatch(r"\{% snapshot (\w+) %\}(.*)\{% endsnapshot %\}\n", text, re.S)
                out = render(path, block.group(2) if block else text)
                if out is not None and top != "stubs":
                    models[path] = out
            elif MARK.search(text):
                seen.append(path)
        except Exception as error:
            fail(path, "does not read: %r" % error)

print(json.dumps({"problems": problems, "models": models, "seen": seen}))
)py";

// Compiles the config block of every SQLX file as a JavaScript expression and evaluates it without
// any global: it must give an object of strings.
constexpr std::string_view kSqlxChecker = R"js(
const fs = require("fs"), path = require("path"), vm = require("vm");
const problems = [];
function walk(dir) {
  for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
    const full = path.join(dir, entry.name);
    if (entry.isDirectory()) walk(full);
    else if (entry.name.endsWith(".sqlx")) check(full);
  }
}
function check(file) {
  const text = fs.readFileSync(file, "utf8");
  const block = /^config\s*(\{[\s\S]*?\n\})/.exec(text);
  if (!block) { problems.push(file + ": no config block"); return; }
  try {
    new vm.Script("(" + block[1] + ")");
    const value = vm.runInNewContext("(" + block[1] + ")", Object.create(null));
    for (const key of Object.keys(value))
      if (typeof value[key] !== "string") problems.push(file + ": " + key + " is not a string");
  } catch (error) {
    problems.push(file + ": " + error);
  }
}
walk(process.argv[2]);
console.log(JSON.stringify(problems));
)js";

// Tells whether a tool is there and leaves the consequence to the caller. Where CI is exactly
// "true" a missing tool is also recorded as a failure, so a build machine cannot pass by skipping;
// the failure does not end the test by itself.
bool required(bool present, const char* what) {
  if (present) return true;
  const char* ci = std::getenv("CI");
  if (ci && std::string_view(ci) == "true") ADD_FAILURE() << what << " is required in CI";
  return false;
}

// Every name under `dir` (recursively), links not followed.
std::vector<std::string> entries(const fs::path& dir) {
  // Directories are listed as well as files, so a test that looks at the names sees both. A
  // directory that does not exist makes the iterator throw.
  std::vector<std::string> names;
  for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it)
    names.push_back(fs::relative(it->path(), dir).string());
  return names;
}

// One way to convert the same export, shared by both tests. The label also names the output
// directory, "out_" and the label, so two rows with one label would write into the same place.
struct Variant {
  const char* label;
  const char* target;
  // Empty means that no orchestrator is asked for.
  std::optional<orchestration::OrchestratorTarget> orchestrator;
};

const std::vector<Variant>& variants() {
  using orchestration::OrchestratorTarget;
  static const std::vector<Variant> rows = {
      {"dbt", "dbt", std::nullopt},
      {"dbt+python", "dbt", OrchestratorTarget::PYTHON},
      {"dbt+airflow", "dbt", OrchestratorTarget::AIRFLOW},
      {"dbt+dagster", "dbt", OrchestratorTarget::DAGSTER},
      {"dbt+prefect", "dbt", OrchestratorTarget::PREFECT},
      {"dataform", "dataform", std::nullopt},
      {"adf", "adf", std::nullopt},
      {"pyspark", "pyspark", std::nullopt},
  };
  return rows;
}

// Converts every carrier with every variant, 22 exports by 8 variants, and hands each output
// directory to the checker script. The rendered dbt models then go to DuckDB and the SQLX files to
// Node, where these are present. After the last variant of a carrier the folder around the outputs
// is searched for stray files.
TEST(HostileExportTest, ExportTextStaysDataInEveryGeneratedFile) {
  const auto python = checking_python();
  // Python does the main check, so the test is skipped without it. Node and DuckDB only add checks
  // of their own, and the test runs on when they are missing.
  if (!required(python.has_value(), "python3 with jinja2 and yaml"))
    GTEST_SKIP() << "python3 with jinja2 and yaml is missing";
  const auto node = support::find_program("node");
  // The result is dropped on purpose: the call is here for the failure it records in CI, and the
  // SQLX check below tests node again.
  required(node.has_value(), "node");
  sql::testing::DuckdbEngine* engine = sql::testing::optional_engine();

  for (const Carrier& carrier : carriers()) {
    // One folder serves all variants of a carrier, and a fresh one the next carrier, so a stray
    // file found at the end belongs to the carrier named in the message.
    vz::test::TempDir dir;
    const fs::path export_path = hostile_export(dir, carrier);
    const fs::path checker = dir.write("check.py", kChecker);
    const fs::path sqlx_checker = dir.write("check_sqlx.js", kSqlxChecker);
    for (const Variant& variant : variants()) {
      SCOPED_TRACE(std::string(carrier.name) + " -> " + variant.label);
      const fs::path out = dir / (std::string("out_") + variant.label);
      ConvertOptions options{.export_path = export_path,
                             .output_dir = out,
                             .target = variant.target,
                             .orchestrator = variant.orchestrator};
      // An empty name leaves the option as it was, so only the project name row sets it.
      if (!carrier.project_name.empty()) options.project_name = carrier.project_name;
      // The report is not looked at afterwards: what counts here is that the conversion does not
      // throw and that whatever it wrote reads as data.
      options.bail_on_error = false;
      options.threads = 1;
      ConvertReport report;
      ASSERT_NO_THROW(report = run_conversion(options));

      const auto run =
          support::run_process({*python, checker.string(), out.string()}, {}, std::chrono::seconds(120));
      // The script exits with 0 even when it lists problems. Another status means that it broke
      // off itself, as it does on a file that is not UTF-8, because the decoding stands outside
      // its try block; there is then no output to parse.
      ASSERT_EQ(run.exit_status, 0) << run.stderr_text;
      const Json result = support::parse_json(run.stdout_text, "checker output");
      // One failure for each problem, so a single run shows them all.
      for (const auto& problem : result["problems"]) ADD_FAILURE() << problem.get<std::string>();
      // Guards against passing because the text was dropped on the way. The checker lists a file
      // as seen when it holds ZZ ~ INJ unjoined, which is how the text looks when it was kept and
      // not run.
      if (std::string_view(variant.label) == "dbt" && carrier.in_dbt) {
        EXPECT_FALSE(result["seen"].empty()) << "the text of the export reached no file";
      }

      // DuckDB parses every rendered model (binding needs the tables, so it is not asked for).
      if (engine)
        for (const auto& [path, sql] : result["models"].items()) {
          // The model is passed to DuckDB as a string, not run as a statement, so its single
          // quotes are doubled: a = 'x' becomes 'a = ''x'''.
          std::string literal = "'";
          for (const char c : sql.get<std::string>())
            literal += c == '\'' ? std::string("''") : std::string(1, c);
          literal += "'";
          // json_serialize_sql reports a syntax error inside the JSON it returns and not as an
          // error of the query. Both are checked: parsed.error for the query around it, and the
          // "error" member, which is the text false for SQL that parses.
          const auto parsed =
              engine->query_value("SELECT json_serialize_sql(" + literal + ")::JSON->>'error'");
          EXPECT_EQ(parsed.error, "") << path;
          EXPECT_EQ(parsed.text.value_or(""), "false") << path << " does not parse:\n"
                                                       << sql.get<std::string>();
        }
      if (node && std::string_view(variant.target) == "dataform") {
        const auto js = support::run_process({node->string(), sqlx_checker.string(), out.string()}, {},
                                             std::chrono::seconds(60));
        // As with the Python script, the status tells only whether the checker ran to its end.
        // What it found is in the array, which has to be empty.
        ASSERT_EQ(js.exit_status, 0) << js.stderr_text;
        EXPECT_EQ(support::parse_json(js.stdout_text, "sqlx checker"), Json::array());
      }
    }
    // Only the export, the checkers, the output directories and their lock files are in the folder.
    for (const auto& entry : fs::directory_iterator(dir.path())) {
      // Only the top level is listed. A path that climbed two levels out of out_dbt/models would
      // land here, beside the output directories, under a name that is not on the list.
      const std::string name = entry.path().filename().string();
      EXPECT_TRUE(name == "export.xml" || name == "check.py" || name == "check_sqlx.js" ||
                  name.starts_with("out_"))
          << carrier.name << ": " << name << " was written outside the output directory";
    }
    // No command of the export ran: it would have made a file called "pwned".
    for (const Variant& variant : variants())
      for (const auto& name : entries(dir / (std::string("out_") + variant.label)))
        EXPECT_NE(fs::path(name).filename(), "pwned") << name;
    // The command in the text names a relative path, so it would make its file in the working
    // directory of the process that ran it; that place is checked besides the output directories.
    EXPECT_FALSE(fs::exists("pwned"));
  }
}

// Names too long for a file name are shortened before anything is written; a model's file, its schema
// file and its name agree.
TEST(HostileExportTest, LongNamesAreShortenedBeforeAnythingIsWritten) {
  // 300 characters are more than the 255 bytes that common file systems allow for one name, before
  // any prefix or extension is added.
  const std::string long_name(300, 'n');
  // The four names belong to different kinds of object: a mapping, a source, a workflow and a
  // procedure. Each has its own short prefix in front of the same run of letters.
  const Carrier carrier{"long names",
                        {{"m_load_customer_orders", "m_" + long_name},
                         {"CUSTOMERS", "C" + long_name},
                         {"wf_sales_daily", "wf_" + long_name},
                         {"SP_LOYALTY_TIER", "SP" + long_name}}};
  vz::test::TempDir dir;
  const fs::path export_path = hostile_export(dir, carrier);
  for (const Variant& variant : variants()) {
    SCOPED_TRACE(variant.label);
    const fs::path out = dir / (std::string("out_") + variant.label);
    ConvertOptions options{.export_path = export_path,
                           .output_dir = out,
                           .target = variant.target,
                           .orchestrator = variant.orchestrator};
    options.threads = 1;
    ConvertReport report;
    ASSERT_NO_THROW(report = run_conversion(options));
    // Shortening a name must not cost a mapping: the conversion has to be complete, not merely
    // free of exceptions.
    EXPECT_TRUE(report.complete());
    // The limit holds for each part of a path and not for the whole, so directories and files are
    // measured one by one.
    for (const auto& name : entries(out))
      for (const auto& part : fs::path(name)) EXPECT_LE(part.string().size(), 255u) << name;
    // The rest reads the models directory of a dbt project, which every variant with the dbt
    // target is expected to have, with or without an orchestrator.
    if (std::string_view(variant.target) != "dbt") continue;
    std::size_t long_models = 0;
    for (const auto& entry : fs::directory_iterator(out / "models")) {
      if (entry.path().extension() != ".sql") continue;
      const std::string stem = entry.path().stem().string();
      // A run of 50 letters n marks the model made from the long mapping name. It is well below
      // the length limit, so the name still has it after shortening, and the models of the other
      // mappings are passed over.
      if (stem.find(std::string(50, 'n')) == std::string::npos) continue;
      ++long_models;
      // The schema file is looked up by the model's shortened stem. Had the two been shortened
      // differently, it would not be found here.
      const std::string yml = support::read_text_file(entry.path().parent_path() / (stem + ".yml"));
      // The line break closes the match, so a longer name that merely starts with the stem does
      // not count.
      EXPECT_NE(yml.find("name: " + stem + "\n"), std::string::npos) << yml;
    }
    // Shows that the loop met the model at all, as the checks above run only for a match. It also
    // fails if one of the other long names turned up as a model of its own.
    EXPECT_EQ(long_models, 1u);
  }
}

}  // namespace
}  // namespace vz::convert
