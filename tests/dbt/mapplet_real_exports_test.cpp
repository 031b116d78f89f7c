// Every mapplet of the real exports becomes a translated macro whose expansion runs on DuckDB over a table
// shaped like the mapplet's input, and every mapping that uses one translates its instances (skipped when
// the exports folder is absent). The log names each macro and whether its expansion ran.
#include <gtest/gtest.h>

#include <cstdio>

#include <fmt/format.h>

#include "dbt/mapping_translator.hpp"
#include "dbt/mapplet_macro.hpp"
#include "inf/reader/reader_api.hpp"
#include "mapplet_fixture.hpp"
#include "sql/duckdb_engine.hpp"
#include "support/text.hpp"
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

TEST(MappletRealExports, EveryMappletBecomesARunnableMacro) {
  const auto files = vz::test::shared_export_files();
  if (files.empty()) GTEST_SKIP() << "the shared exports folder is absent";
  VZ_REQUIRE_DUCKDB(engine);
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
            if (!model.meta.contains("macro_outputs")) continue;
            instances += model.meta["macro_outputs"].size();
            for (const auto& record : model.meta["audit_records"]) {
              if (record["rule_name"] != "MappletRule") continue;
              for (const auto& warning : record["warnings"]) {
                const auto text = warning.get<std::string>();
                EXPECT_EQ(text.find("no upstream found"), std::string::npos) << text;
                EXPECT_EQ(text.find("could not resolve"), std::string::npos) << text;
                EXPECT_EQ(text.find("passthrough macro"), std::string::npos) << text;
              }
            }
            const std::string text = test::resolve_templates(test::expand_macros(model.sql, model.meta));
            const std::string error = engine->prepare(text);
            EXPECT_FALSE(error.starts_with("Parser Error")) << model.name << "\n" << text << "\n" << error;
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
