#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dbt/sql_override_cleanup.hpp"
#include "inf/parser/xml_export_reader.hpp"
#include "sql/api.hpp"
#include "test_support/test_paths.hpp"

namespace vz::dbt {
namespace {

namespace model = inf::model;

// The non-empty SQL overrides of an export, by kind.
struct Overrides {
  std::vector<std::string> sql_query;
  std::vector<std::string> lookup;
};

void collect(const std::vector<model::Transformation>& transformations, Overrides& out) {
  for (const auto& transformation : transformations) {
    if (auto query = transformation.sql_query()) out.sql_query.push_back(std::move(*query));
    if (auto lookup = transformation.lookup_sql_override()) out.lookup.push_back(std::move(*lookup));
  }
}

void collect(const std::vector<model::Session>& sessions, Overrides& out) {
  for (const auto& session : sessions) {
    for (const auto& inst : session.transformation_insts) {
      for (const auto& attribute : inst.attributes) {
        if (attribute.name == "Sql Query" && !attribute.value.empty())
          out.sql_query.push_back(attribute.value);
      }
    }
  }
}

Overrides overrides_of(const model::PowermartAST& ast) {
  Overrides out;
  for (const auto& repository : ast.repositories) {
    for (const auto& folder : repository.folders) {
      collect(folder.transformations, out);
      for (const auto& mapping : folder.mappings) collect(mapping.transformations, out);
      for (const auto& mapplet : folder.mapplets) collect(mapplet.transformations, out);
      collect(folder.sessions, out);
      for (const auto& workflow : folder.workflows) collect(workflow.sessions, out);
    }
  }
  return out;
}

// Cleans every override (which must not fail) and counts those that then read as Oracle SQL.
std::size_t clean_and_count_parsed(const std::vector<std::string>& overrides) {
  std::size_t parsed = 0;
  for (const auto& raw : overrides) {
    OverrideResult result;
    EXPECT_NO_THROW(result = process_sql_override_for_ast(raw)) << raw;
    try {
      if (sql::parse_one(result.sql, "oracle")) ++parsed;
    } catch (const std::exception& error) {
      std::printf("[   INFO   ] does not parse: %s\n", error.what());
    }
  }
  return parsed;
}

TEST(SqlOverrideCleanup, RealExportOverrides) {
  const auto files = test::shared_export_files();
  if (files.empty()) GTEST_SKIP() << "the shared exports are not here";
  Overrides all;
  for (const auto& file : files) {
    auto found = overrides_of(inf::parser::parse_powermart_xml(file));
    all.sql_query.insert(all.sql_query.end(), found.sql_query.begin(), found.sql_query.end());
    all.lookup.insert(all.lookup.end(), found.lookup.begin(), found.lookup.end());
  }
  const std::size_t queries = clean_and_count_parsed(all.sql_query);
  const std::size_t lookups = clean_and_count_parsed(all.lookup);
  std::printf("[   INFO   ] Sql Query overrides: %zu of %zu parse as Oracle SQL after clean-up\n", queries,
              all.sql_query.size());
  std::printf("[   INFO   ] Lookup Sql Override values: %zu of %zu parse as Oracle SQL after clean-up\n",
              lookups, all.lookup.size());
  EXPECT_FALSE(all.sql_query.empty());
}

}  // namespace
}  // namespace vz::dbt
