/*
 * Pins down the text that reconciliation results turn into and the SQL that validation templates
 * resolve to. Reports and mappings are built by hand, serialised through to_dict or to_json, and
 * compared as literal text, so a change in member order, spacing or number form fails here. No
 * database is opened.
 */
#include "reconcile/reconcile_records.hpp"

#include <gtest/gtest.h>

#include "reconcile/db_value.hpp"

namespace vz::reconcile {
namespace {

using Json = nlohmann::ordered_json;

// Comparing the whole string fixes the member order, the two-space indent, the default tolerances
// and the absence of a newline at the end.
TEST(ReconcileRecordsTest, EmptyReportIsWrittenInFileOrder) {
  ReconciliationReport report;
  report.timestamp = "2024-03-05T14:07:09Z";
  report.source_connection = "sqlite:///old.db";
  report.target_connection = "sqlite:///new.db";
  EXPECT_EQ(report.to_json(),
            "{\n"
            "  \"reconciliation_timestamp\": \"2024-03-05T14:07:09Z\",\n"
            "  \"source_connection\": \"sqlite:///old.db\",\n"
            "  \"target_connection\": \"sqlite:///new.db\",\n"
            "  \"config\": {\n"
            "    \"row_count_tolerance\": 0.0,\n"
            "    \"aggregate_tolerance\": 0.001,\n"
            "    \"null_count_tolerance\": 0.0,\n"
            "    \"query_timeout\": 120\n"
            "  },\n"
            "  \"summary\": {\n"
            "    \"total_mappings\": 0,\n"
            "    \"green\": 0,\n"
            "    \"yellow\": 0,\n"
            "    \"red\": 0,\n"
            "    \"errors\": 0\n"
            "  },\n"
            "  \"mappings\": []\n"
            "}");
}

TEST(ReconcileRecordsTest, ErrorMemberOnlyWithErrorText) {
  const Json failed =
      MappingReconciliation{"m_a", "error", {}, "No executable queries found in validation file"}.to_dict();
  EXPECT_EQ(
      failed.dump(),
      R"({"mapping":"m_a","status":"error","checks":[],"error":"No executable queries found in validation file"})");
  // An error inside a check stays there: with std::nullopt for the mapping's own error, no
  // top-level member appears. An empty string counts as no error too.
  const CheckEntry retrieval{{"check", "q"},
                             {"source", nullptr},
                             {"target", nullptr},
                             {"status", "error"},
                             {"error", "Could not retrieve both rows"}};
  const Json with_check = MappingReconciliation{"m_b", "error", {retrieval}, std::nullopt}.to_dict();
  EXPECT_FALSE(with_check.contains("error"));
  EXPECT_FALSE(MappingReconciliation({"m_c", "error", {}, ""}).to_dict().contains("error"));
}

TEST(ReconcileRecordsTest, DatabaseValuesAndNamesBecomeAsciiJson) {
  ReconciliationReport report;
  report.mappings.push_back(
      {"m_Zürich",
       "green",
       {CheckEntry{{"check", "total"},
                   {"source", to_json(DbValue{Decimal{"1.50"}})},
                   {"target", to_json(DbValue{OtherValue{"timestamp", "2024-01-02 03:04:05"}})},
                   {"status", "mismatch"}}}});
  const std::string text = report.to_json();
  EXPECT_NE(text.find("\"m_Z\\u00fcrich\""), std::string::npos);
  EXPECT_NE(text.find("\"source\": \"1.50\""), std::string::npos);
  EXPECT_NE(text.find("\"target\": \"2024-01-02 03:04:05\""), std::string::npos);
  for (char c : text) EXPECT_LT(static_cast<unsigned char>(c), 0x80);
  EXPECT_NE(text.back(), '\n');
}

TEST(ReconcileRecordsTest, TimestampCarriesAFractionOnlyWhenThereIsOne) {
  using namespace std::chrono;
  const support::UtcTime whole = sys_days{2024y / 3 / 5} + 14h + 7min + 9s;
  EXPECT_EQ(report_timestamp(whole), "2024-03-05T14:07:09Z");
  // A fraction is padded to six digits, so 250 ms reads .250000.
  EXPECT_EQ(report_timestamp(whole + 250ms), "2024-03-05T14:07:09.250000Z");
}

TEST(ResolveValidationSqlTest, TemplatesResolve) {
  const struct {
    std::string sql, expected;
  } rows[] = {
      {"SELECT * FROM {{ var('validation_old_schema') }}.t", "SELECT * FROM src.t"},
      {"FROM {{var(\"validation_new_schema\")}}.t", "FROM tgt.t"},
      {"FROM {{ var('validation_old_schema', 'legacy') }}.t", "FROM src.t"},
      {"FROM {{\n var(\n'validation_old_schema\"\n, 'x'\n)\n}}.t", "FROM src.t"},
      {"{% if x %}SELECT 1{% endif %} {{ ref('m') }}!", "SELECT 1 !"},
      {"SELECT '{{ open\n}}'", "SELECT '{{ open\n}}'"},
      {"SELECT 1", "SELECT 1"},
  };
  for (const auto& row : rows)
    EXPECT_EQ(resolve_validation_sql(row.sql, "src", "tgt"), row.expected) << row.sql;
}

TEST(ResolveValidationSqlTest, SchemaNamesGoInAsGiven) {
  // This name is full of replacement syntax such as \1 and $&; it must arrive literally and not be
  // expanded as a pattern reference.
  EXPECT_EQ(resolve_validation_sql("{{ var('validation_old_schema') }}", R"(a\1$&\g<0>)", "b"),
            R"(a\1$&\g<0>)");
}

}  // namespace
}  // namespace vz::reconcile
