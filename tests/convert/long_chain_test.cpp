// A mapping whose steps form one long chain: each step's query nests the query of the step before it, so
// the trees the translation walks are as deep as the chain is long.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "convert/conversion.hpp"
#include "convert/targets.hpp"
#include "convert_fixtures.hpp"
#include "inf/reader/reader_api.hpp"
#include "support/deep_stack.hpp"
#include "support/fs.hpp"
#include "support/json.hpp"
#include "test_support/temp_dir.hpp"

namespace vz::convert {
namespace {

namespace fs = std::filesystem;

// A source, its Source Qualifier, `steps` Expressions one after another (each trimming C1 and adding a
// dot to it, passing C2 through) and a target: the definitions and the mapping, to insert into a folder.
std::string chain_mapping(std::size_t steps) {
  const auto field = [](const char* element, const char* name, int number) {
    return fmt::format(
        "<{} NAME=\"{}\" DATATYPE=\"varchar2\" FIELDNUMBER=\"{}\" KEYTYPE=\"NOT A KEY\" PRECISION=\"20\" "
        "SCALE=\"0\"/>\n",
        element, name, number);
  };
  std::string xml = "<SOURCE NAME=\"SRC_CHAIN\" DATABASETYPE=\"Oracle\" DBDNAME=\"db\" OWNERNAME=\"\">\n" +
                    field("SOURCEFIELD", "C1", 1) + field("SOURCEFIELD", "C2", 2) + "</SOURCE>\n";
  xml += "<TARGET NAME=\"TGT_CHAIN\" DATABASETYPE=\"Oracle\">\n" + field("TARGETFIELD", "C1", 1) +
         field("TARGETFIELD", "C2", 2) + "</TARGET>\n";
  xml += "<MAPPING NAME=\"m_long_chain\" ISVALID=\"YES\">\n";
  const auto port = [](const std::string& name, const char* type, const std::string& expression = "") {
    return fmt::format(
        "<TRANSFORMFIELD NAME=\"{}\" DATATYPE=\"string\" PORTTYPE=\"{}\" PRECISION=\"20\" SCALE=\"0\"{}/>\n",
        name, type, expression.empty() ? "" : " EXPRESSION=\"" + expression + "\"");
  };
  xml += "<TRANSFORMATION NAME=\"SQ_CHAIN\" TYPE=\"Source Qualifier\" REUSABLE=\"NO\">\n" +
         port("C1", "INPUT/OUTPUT") + port("C2", "INPUT/OUTPUT") + "</TRANSFORMATION>\n";
  for (std::size_t i = 1; i <= steps; ++i)
    xml += fmt::format("<TRANSFORMATION NAME=\"EXP_STEP_{}\" TYPE=\"Expression\" REUSABLE=\"NO\">\n", i) +
           port("C1_IN", "INPUT") + port("C2", "INPUT/OUTPUT") +
           port("C1", "OUTPUT", "LTRIM(C1_IN) || &apos;.&apos;") + "</TRANSFORMATION>\n";
  const auto instance = [](const std::string& name, const char* type, const char* kind) {
    return fmt::format(
        "<INSTANCE NAME=\"{0}\" TRANSFORMATION_NAME=\"{0}\" TRANSFORMATION_TYPE=\"{1}\" TYPE=\"{2}\"/>\n",
        name, type, kind);
  };
  xml += instance("SRC_CHAIN", "Source Definition", "SOURCE") +
         instance("SQ_CHAIN", "Source Qualifier", "TRANSFORMATION") +
         instance("TGT_CHAIN", "Target Definition", "TARGET");
  for (std::size_t i = 1; i <= steps; ++i)
    xml += instance(fmt::format("EXP_STEP_{}", i), "Expression", "TRANSFORMATION");
  const auto connect = [](const std::string& from, const char* from_field, const std::string& to,
                          const char* to_field) {
    return fmt::format("<CONNECTOR FROMINSTANCE=\"{}\" FROMFIELD=\"{}\" TOINSTANCE=\"{}\" TOFIELD=\"{}\"/>\n",
                       from, from_field, to, to_field);
  };
  xml += connect("SRC_CHAIN", "C1", "SQ_CHAIN", "C1") + connect("SRC_CHAIN", "C2", "SQ_CHAIN", "C2");
  std::string from = "SQ_CHAIN";
  for (std::size_t i = 1; i <= steps; ++i) {
    const std::string step = fmt::format("EXP_STEP_{}", i);
    xml += connect(from, "C1", step, "C1_IN") + connect(from, "C2", step, "C2");
    from = step;
  }
  xml += connect(from, "C1", "TGT_CHAIN", "C1") + connect(from, "C2", "TGT_CHAIN", "C2");
  return xml + "</MAPPING>\n";
}

// A chain far deeper than a thread's usual stack holds converts on the threads that translate beside each
// other, and the export's other mappings convert with it.
TEST(LongChainTest, AChainOfTwentyThousandExpressionsConverts) {
  vz::test::TempDir dir;
  const auto xml = testing::example_with(dir, "chain.xml", chain_mapping(20000));
  const fs::path out = dir / "out";
  const auto report =
      run_conversion({.export_path = xml, .output_dir = out, .bail_on_error = false, .threads = 4});
  EXPECT_TRUE(report.failures.empty())
      << report.failures.front().mapping << ": " << report.failures.front().error;
  EXPECT_EQ(report.converted, 7u);  // the example's six mappings and the chain
  const fs::path model = out / "models" / "m_long_chain.sql";
  ASSERT_TRUE(fs::exists(model));
  const std::string sql = support::read_text_file(model);
  EXPECT_NE(sql.find("exp_step_1 AS ("), std::string::npos);
  EXPECT_NE(sql.find("exp_step_20000 AS ("), std::string::npos);
  EXPECT_NE(sql.find("FROM exp_step_20000"), std::string::npos);

  // The chain's records, far more text than a translating thread renders ahead, reach the run reports
  // each once and in order.
  const auto trail =
      support::parse_json(support::read_text_file(out / "reports" / "audit_trail.json"), "trail");
  std::vector<std::string> nodes;
  for (const auto& decision : trail["decisions"])
    if (decision["mapping_name"] == "m_long_chain") nodes.push_back(decision["node_name"]);
  ASSERT_EQ(nodes.size(), 20003u);
  EXPECT_EQ(nodes.front(), "SRC_CHAIN");
  EXPECT_EQ(nodes[1], "SQ_CHAIN");
  for (std::size_t i = 1; i <= 20000; ++i) ASSERT_EQ(nodes[i + 1], fmt::format("EXP_STEP_{}", i));
  EXPECT_EQ(nodes.back(), "TGT_CHAIN");
  EXPECT_EQ(trail["total_decisions"], trail["decisions"].size());
  const auto equivalence =
      support::parse_json(support::read_text_file(out / "reports" / "equivalence_report.json"), "report");
  for (const auto& mapping : equivalence["mappings"])
    if (mapping["mapping_name"] == "m_long_chain") EXPECT_EQ(mapping["steps"].size(), nodes.size());
}

// The walks over a chain's trees keep their own stacks: read, translated for each target that translates and
// freed again on a thread whose stack is far smaller than the chain is long (a frame a step would need
// several megabytes), the chain converts.
TEST(LongChainTest, AChainConvertsWithoutTheStackOfTheTranslatingThreads) {
  vz::test::TempDir dir;
  const auto xml = testing::example_with(dir, "chain.xml", chain_mapping(20000));
  std::vector<std::string> found;
  support::run_on_deep_stack(
      [&] {
        const auto ast = inf::reader::parse_powermart(xml);
        for (const auto& folder : ast.repositories.at(0).folders)
          for (const auto& mapping : folder.mappings) {
            if (mapping.name != "m_long_chain") continue;
            for (const std::string_view name : {"dbt", "pyspark"}) {
              TranslatedMapping item{.folder = &folder, .mapping = &mapping};
              find_target(name)->translate(item);
              if (name == "dbt" && !item.models.empty()) found.push_back(item.models.front().sql);
              for (const auto& [path, text] : item.files) found.push_back(text);
            }
          }
      },
      std::size_t{1} << 20);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_NE(found[0].find("exp_step_20000 AS ("), std::string::npos);
  EXPECT_NE(found[1].find("EXP_STEP_20000"), std::string::npos);
}

}  // namespace
}  // namespace vz::convert
