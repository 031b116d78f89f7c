// Every mapplet of the real exports becomes a translated macro whose expansion runs on DuckDB over a table
// shaped like the mapplet's input, and every mapping that uses one translates its instances (skipped when
// the exports folder is absent). The log names each macro and whether its expansion ran.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include "dbt/mapping_translator.hpp"
#include "dbt/mapplet_macro.hpp"
#include "inf/reader/reader_api.hpp"
#include "mapplet_fixture.hpp"
#include "sql/duckdb_engine.hpp"
#include "support/process.hpp"
#include "support/text.hpp"
#include "test_support/temp_dir.hpp"
#include "test_support/test_paths.hpp"

namespace vz::dbt {
namespace {

// The DuckDB type and a sample value (by row number) for an Informatica datatype.
std::string sample(std::string_view datatype, int row) {
  const std::string type = support::py::lower(datatype);
  if (type == "date/time") return fmt::format("TIMESTAMP '2024-01-0{} 00:00:00'", row);
  if (type == "string" || type == "nstring" || type == "text" || type == "ntext" || type.empty())
    return fmt::format("'v{}'", row);
  return fmt::format("CAST({} AS DOUBLE)", row * 10);
}

// The datatype of a parameter: the mapplet's own port of that name, else its Input port, else text.
std::string datatype_of(const inf::model::Mapplet& mapplet, const std::string& param) {
  for (const auto& tx : mapplet.transformations)
    if (tx.name == mapplet.name && tx.type == "Mapplet")
      for (const auto& field : tx.fields)
        if (field.name == param && !field.datatype.empty()) return field.datatype;
  for (const auto& port : extract_mapplet_internals(mapplet).input_ports)
    if (port.name == param) return port.datatype;
  return "string";
}

// The macro expanded over three rows; DuckDB's error, empty when it ran.
std::string run_macro(sql::testing::DuckdbEngine& engine, const inf::model::Mapplet& mapplet,
                      const MacroOutput& macro) {
  std::vector<std::string> columns;
  for (const auto& param : macro.input_ports) columns.push_back(support::py::lower(param.name));
  std::vector<std::string> rows;
  for (int row = 1; row <= 3; ++row) {
    std::vector<std::string> values;
    for (const auto& param : macro.input_ports)
      values.push_back(sample(datatype_of(mapplet, param.name), row));
    rows.push_back("(" + fmt::format("{}", fmt::join(values, ", ")) + ")");
  }
  const std::string sql =
      fmt::format("WITH _mplt_input AS (SELECT * FROM (VALUES {}) AS t({}))\nSELECT * FROM (\n{}\n) AS r",
                  fmt::join(rows, ", "), fmt::join(columns, ", "), vz::test::expand_body(macro, columns));
  const auto result = engine.query(sql);
  return result.error.empty() ? std::string() : result.error + "\n" + sql;
}

// Renders a model the way dbt does: its macro files and its text as one Jinja template, with source(),
// var() and config() supplied; a parameter the call leaves unbound fails the rendering.
constexpr std::string_view kRenderScript = R"(
import sys
import jinja2
env = jinja2.Environment(undefined=jinja2.StrictUndefined)
text = open(sys.argv[1]).read() + open(sys.argv[2]).read()
sql = env.from_string(text).render(source=lambda s, t: '"' + t + '"', var=lambda *a: "0", config=lambda **k: "")
sys.stdout.write(sql)
)";

bool jinja_available() {
  const char* ci = std::getenv("CI");
  const bool found =
      support::find_program("python3") &&
      support::run_process({"python3", "-c", "import jinja2"}, {}, std::chrono::seconds(30)).exit_status == 0;
  if (!found && ci && std::string_view(ci) == "true") ADD_FAILURE() << "python3 with jinja2 is missing";
  return found;
}

// The model text rendered through Jinja with the model's macros; DuckDB parses it.
void check_rendered_model(sql::testing::DuckdbEngine& engine, const DbtModel& model) {
  vz::test::TempDir dir;
  std::string macros;
  for (const auto& macro : model.meta.macro_outputs) macros += macro.macro_sql;
  const auto run = support::run_process(
      {"python3", dir.write("render.py", kRenderScript).string(), dir.write("macros.sql", macros).string(),
       dir.write("model.sql", model.sql).string()},
      {}, std::chrono::seconds(60));
  ASSERT_EQ(run.exit_status, 0) << run.stderr_text;
  EXPECT_EQ(run.stdout_text.find("{{"), std::string::npos) << run.stdout_text;
  const std::string error = engine.prepare(run.stdout_text);
  EXPECT_FALSE(error.starts_with("Parser Error")) << model.name << "\n" << run.stdout_text << "\n" << error;
}

TEST(MappletRealExports, EveryMappletBecomesARunnableMacro) {
  const auto files = vz::test::shared_export_files();
  if (files.empty()) GTEST_SKIP() << "the shared exports folder is absent";
  VZ_REQUIRE_DUCKDB(engine);
  const bool jinja = jinja_available();
  if (!jinja) std::printf("python3 with jinja2 is missing: models are not rendered through Jinja\n");
  std::size_t mapplets = 0;
  std::size_t instances = 0;
  for (const auto& file : files) {
    SCOPED_TRACE(file.string());
    const inf::model::PowermartAST ast = inf::reader::parse_powermart(file);
    for (const auto& repository : ast.repositories) {
      for (const auto& folder : repository.folders) {
        for (const auto& mapplet : folder.mapplets) {
          SCOPED_TRACE(mapplet.name);
          ++mapplets;
          const MacroOutput macro = translate_mapplet_to_sql(mapplet, &folder);
          EXPECT_FALSE(macro.is_passthrough);
          const std::string error = run_macro(*engine, mapplet, macro);
          EXPECT_EQ(error, "");
          std::printf("%s: mapplet %s -> macro %s (%zu parameters): expansion %s\n",
                      file.filename().string().c_str(), mapplet.name.c_str(), macro.macro_name.c_str(),
                      macro.input_ports.size(), error.empty() ? "ran" : "failed");
        }
        for (const auto& mapping : folder.mappings) {
          SCOPED_TRACE(mapping.name);
          std::vector<DbtModel> models;
          ASSERT_NO_THROW(models = translate_mapping(mapping, folder));
          for (const auto& model : models) {
            if (model.meta.macro_outputs.empty()) continue;
            instances += model.meta.macro_outputs.size();
            for (const auto& record : model.meta.audit_records) {
              if (record.rule_name != "MappletRule") continue;
              for (const auto& text : record.warnings) {
                EXPECT_EQ(text.find("no upstream found"), std::string::npos) << text;
                EXPECT_EQ(text.find("could not resolve"), std::string::npos) << text;
                EXPECT_EQ(text.find("passthrough macro"), std::string::npos) << text;
              }
            }
            if (jinja) check_rendered_model(*engine, model);
          }
        }
      }
    }
  }
  std::printf("%zu mapplets, %zu mapplet instances translated in mappings\n", mapplets, instances);
  EXPECT_GT(mapplets, 0U);
}

}  // namespace
}  // namespace vz::dbt
