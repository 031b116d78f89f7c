/*
 * Checks the text generators for Dataform settings, declarations, assertions and orchestration,
 * and the writer that lays a project out on disk. The generators are compared with exact text and,
 * where the output is YAML or Python, read back by a parser as well. The project writer returns
 * the paths it wrote with the settings file first, and several tests rely on that order. Tests
 * that touch the disk work in a directory named after a tag and the process id and remove it at
 * the end. The last test runs the writer over the sources of the real exports and is skipped when
 * there are none.
 */
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <yaml-cpp/yaml.h>

#include "dataform/dataform_project.hpp"
#include "inf/parser/xml_export_reader.hpp"
#include "support/fs.hpp"
#include "support/process.hpp"
#include "support/text.hpp"
#include "test_support/test_paths.hpp"

namespace vz::dataform {
namespace {

namespace fs = std::filesystem;

// Clears what an earlier run may have left under the same name but does not create the directory,
// so the code under test has to do that itself.
fs::path temp_dir(const std::string& tag) {
  auto dir = fs::temp_directory_path() / ("vz_dataform_" + tag + "_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  return dir;
}

// Variables are written in sorted order whatever order they are given in, and without variables
// the "vars:" key is left out altogether rather than written empty.
TEST(DataformSettings, VarsSortedAndReadBack) {
  EXPECT_EQ(generate_workflow_settings("zelto", "project-id", "US", {"b", "a"}),
            "defaultProject: project-id\ndefaultDataset: zelto\ndefaultLocation: US\n"
            "defaultAssertionDataset: zelto_assertions\ndataformCoreVersion: \"3.0.0\"\nvars:\n"
            "  a: PLACEHOLDER_a\n  b: PLACEHOLDER_b\n");
  EXPECT_EQ(generate_workflow_settings(),
            "defaultProject: project-id\ndefaultDataset: zelto\ndefaultLocation: US\n"
            "defaultAssertionDataset: zelto_assertions\ndataformCoreVersion: \"3.0.0\"\n");
  // "true" and "10" could be taken for a boolean and a number, yet must be found again as text
  // keys. Sorting goes by character code, so digits come before capitals and capitals before small
  // letters: 10, Zed, alpha, true.
  const auto doc = YAML::Load(generate_workflow_settings("s", "d", "EU", {"true", "10", "Zed", "alpha"}));
  EXPECT_EQ(doc["vars"]["true"].as<std::string>(), "PLACEHOLDER_true");
  EXPECT_EQ(doc["vars"]["10"].as<std::string>(), "PLACEHOLDER_10");
  EXPECT_EQ(doc["vars"].begin()->first.as<std::string>(), "10");
}

// An empty database falls back to the folder name in lower case, "Finance" to "finance", while a
// given one such as "MyDb" keeps its case.
TEST(DataformTexts, DeclarationAndAssertion) {
  EXPECT_EQ(generate_declaration({"sales", "CUSTOMERS", ""}, "Finance"),
            "config {\n  type: \"declaration\",\n  database: \"finance\",\n  schema: \"sales\",\n"
            "  name: \"CUSTOMERS\"\n}\n");
  EXPECT_NE(generate_declaration({"sales", "T", "MyDb"}, "Finance").find("  database: \"MyDb\",\n"),
            std::string::npos);
  // The statement is copied with its own final line feed and one more is added, hence the two at
  // the end.
  EXPECT_EQ(
      generate_assertion("a", "orders", "SELECT * FROM x WHERE id IS NULL\n"),
      "config {\n  type: \"assertion\",\n  dependsOn: [\"orders\"]\n}\nSELECT * FROM x WHERE id IS NULL\n\n");
}

TEST(DataformProject, LayoutAndCollidingTableNames) {
  const auto dir = temp_dir("layout");
  // Neither "deep" nor "er" exists yet, so the writer must create the whole path. The four
  // subdirectories are made even without sources, but only files appear in the returned list.
  const auto bare = write_dataform_project(dir / "deep" / "er");
  EXPECT_EQ(bare, std::vector<fs::path>{dir / "deep" / "er" / "workflow_settings.yaml"});
  for (const char* sub : {"definitions/sources", "definitions/models", "definitions/assertions", "includes"})
    EXPECT_TRUE(fs::is_directory(dir / "deep" / "er" / sub)) << sub;

  // Schemas are handled in sorted order, a_src before b_src, although they are given the other way
  // round. File names are lowered, so "ORDERS" and "Orders" share src_orders.sqlx, and the slash
  // in "x/y" becomes an underscore instead of a subdirectory.
  const auto paths =
      write_dataform_project(dir, {{"b_src", {"Orders"}}, {"a_src", {"ORDERS", "x/y"}}}, {"RUN"}, "Fin");
  const auto sources = dir / "definitions" / "sources";
  // The shared path is listed twice, so the length of the list counts the declarations written,
  // not the distinct files.
  EXPECT_EQ(paths, (std::vector<fs::path>{dir / "workflow_settings.yaml", sources / "src_orders.sqlx",
                                          sources / "src_x_y.sqlx", sources / "src_orders.sqlx"}));
  // The later declaration of the same file name wins.
  EXPECT_NE(support::read_text_file(sources / "src_orders.sqlx").find("schema: \"b_src\""),
            std::string::npos);
  EXPECT_EQ(YAML::LoadFile((dir / "workflow_settings.yaml").string())["vars"]["RUN"].as<std::string>(),
            "PLACEHOLDER_RUN");
  fs::remove_all(dir);
}

// Called without arguments, the generator leaves ${project}, ${location} and ${repo} in the
// addresses as placeholders; given arguments take their places.
TEST(DataformOrchestration, CloudWorkflow) {
  const std::string repo =
      "https://dataform.googleapis.com/v1beta1/projects/${project}/locations/${location}/repositories/"
      "${repo}";
  EXPECT_EQ(generate_cloud_workflow(),
            "main:\n  steps:\n  - compile:\n      call: http.post\n      args:\n        url: " + repo +
                ":compile\n  - invoke:\n      call: http.post\n      args:\n        url: " + repo +
                "/invocations\n");
  const auto doc = YAML::Load(generate_cloud_workflow("p", "eu", "r"));
  EXPECT_EQ(doc["main"]["steps"][1]["invoke"]["args"]["url"].as<std::string>(),
            "https://dataform.googleapis.com/v1beta1/projects/p/locations/eu/repositories/r/invocations");
}

TEST(DataformOrchestration, AirflowDagCompiles) {
  const auto text = generate_airflow_dataform_dag("WF_Daily_Load");
  const auto lines = support::py::split(text, "\n");
  // An assertion, as the lines below are read by index and a shorter text would put those reads
  // out of range.
  ASSERT_EQ(lines.size(), 38U);  // 37 lines and the empty text after the last line feed
  EXPECT_EQ(lines[1], "\"\"\"Airflow DAG for Dataform workflow: WF_Daily_Load.\"\"\"");
  EXPECT_EQ(lines[11], "    dag_id=\"dag_wf_daily_load\",");
  EXPECT_EQ(lines[20], "        project_id=\"TODO_PROJECT_ID\",");
  EXPECT_EQ(lines[30], "        repository_id=\"TODO_REPOSITORY_ID\",");
  EXPECT_EQ(lines[29], "        region=\"us-central1\",");
  EXPECT_TRUE(text.ends_with("    compile_result >> invoke_workflow\n"));

  if (!support::find_program("python3")) {
    if (std::getenv("CI")) FAIL() << "python3 is missing in CI";
    GTEST_SKIP() << "python3 is not installed";
  }
  const auto dir = temp_dir("dag");
  const auto path = dir / "dag_wf.py";
  // The directory does not exist at this point, hence the extra argument on this first write; the
  // later write into the same directory goes without it.
  support::write_text_file(path, text, true);
  // py_compile checks the syntax without running the imports, so Airflow need not be installed.
  const auto result =
      support::run_process({"python3", "-m", "py_compile", path.string()}, {}, std::chrono::seconds(60));
  EXPECT_EQ(result.exit_status, 0) << result.stderr_text;

  // Each operator is called with arguments its provider documents, the required ones included.
  const auto query = dir / "operators.py";
  // The script reads the DAG as a syntax tree and, for each call of a known operator, prints two
  // lists: required arguments that are missing and arguments that are not known. task_id is taken
  // out first because it belongs to operators in general.
  support::write_text_file(
      query,
      "import ast, sys\n"
      "known = {\n"
      "  'DataformCreateCompilationResultOperator': ({'project_id', 'region', 'repository_id',\n"
      "      'compilation_result'}, {'retry', 'timeout', 'metadata', 'gcp_conn_id',\n"
      "      'impersonation_chain'}),\n"
      "  'DataformCreateWorkflowInvocationOperator': ({'project_id', 'region', 'repository_id',\n"
      "      'workflow_invocation'}, {'retry', 'timeout', 'metadata', 'gcp_conn_id',\n"
      "      'impersonation_chain', 'asynchronous', 'wait_time'}),\n"
      "}\n"
      "for node in ast.walk(ast.parse(open(sys.argv[1]).read())):\n"
      "    if isinstance(node, ast.Call) and getattr(node.func, 'id', '') in known:\n"
      "        required, optional = known[node.func.id]\n"
      "        given = {k.arg for k in node.keywords} - {'task_id'}\n"
      "        print(node.func.id, sorted(required - given), sorted(given - required - optional))\n");
  const auto checked =
      support::run_process({"python3", query.string(), path.string()}, {}, std::chrono::seconds(60));
  // Two empty lists per line mean nothing is missing and nothing is unknown. Comparing the whole
  // output also demands exactly one call of each operator, since an absent call would print no
  // line.
  EXPECT_EQ(checked.stdout_text,
            "DataformCreateCompilationResultOperator [] []\nDataformCreateWorkflowInvocationOperator [] []\n")
      << checked.stderr_text;
  fs::remove_all(dir);
}

// Every source table of every real export gets a declaration in one project per export.
TEST(DataformProject, RealExports) {
  const auto files = test::shared_export_files();
  if (files.empty()) GTEST_SKIP() << "the shared exports are not here";
  std::size_t declarations = 0;
  // All folders write into this one directory, so a later folder may overwrite files of an earlier
  // one. That is why each declaration is read back right after its own write and not at the end.
  const auto dir = temp_dir("real");
  for (const auto& file : files) {
    const auto ast = inf::parser::parse_powermart_xml(file);
    for (const auto& repository : ast.repositories) {
      for (const auto& folder : repository.folders) {
        dbt::SourceTables sources;
        // All sources of a folder go under one schema, the folder's name in lower case.
        for (const auto& source : folder.sources)
          sources[support::py::lower(folder.name)].insert(source->name);
        const auto paths = write_dataform_project(dir, sources, {}, folder.name);
        // Starts at 1 because the first path is workflow_settings.yaml, which is no declaration;
        // the count below leaves it out for the same reason.
        for (std::size_t i = 1; i < paths.size(); ++i) {
          const auto text = support::read_text_file(paths[i]);
          EXPECT_TRUE(text.starts_with("config {\n  type: \"declaration\",\n")) << paths[i];
          EXPECT_EQ(paths[i].parent_path(), dir / "definitions" / "sources");
        }
        declarations += paths.size() - 1;
      }
    }
  }
  fs::remove_all(dir);
  std::printf("[   INFO   ] %zu source declarations written\n", declarations);
  // Without this the test would also pass if the exports held no sources and the checks in the
  // loop never ran.
  EXPECT_GT(declarations, 0U);
}

}  // namespace
}  // namespace vz::dataform
