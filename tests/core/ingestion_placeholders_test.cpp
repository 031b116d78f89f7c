/*
 * Generates ingestion placeholder files for sources and checks the YAML that lands on disk. The
 * tests go from a table of database types, through one source whose text is compared closely, to
 * the file sources of the shared exports. They write below a temporary directory with a tag of its
 * own, read the files back as text or through yaml-cpp, and remove the directory at the end.
 */
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <yaml-cpp/yaml.h>

#include "core/ingestion_placeholders.hpp"
#include "inf/parser/xml_export_reader.hpp"
#include "support/fs.hpp"
#include "test_support/test_paths.hpp"

namespace vz::core {
namespace {

namespace fs = std::filesystem;
namespace model = inf::model;

// Gives a path that does not exist yet: a leftover of the same name is removed, and creating it is
// left to the generator. The process id keeps test processes running at the same time out of each
// other's files.
fs::path temp_dir(const std::string& tag) {
  auto dir = fs::temp_directory_path() / ("vz_ingestion_" + tag + "_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  return dir;
}

TEST(IngestionPlaceholders, FileBasedTestAndSourceTypeCode) {
  // The two answers are independent: Oracle is not file based and still gets flat_file. XML goes
  // before Excel, so "Excel with xml" gives xml_file.
  struct Case {
    const char* database_type;
    bool file_based;
    const char* code;  // the source_type line of the placeholder
  } cases[] = {
      {"Flat File", true, "flat_file"},
      {"FLAT FILE", true, "flat_file"},
      {"", false, "flat_file"},
      {"Oracle", false, "flat_file"},
      {"XML", false, "xml_file"},
      {"XML File", true, "xml_file"},
      {"Excel with xml", true, "xml_file"},
      {"Microsoft EXCEL", true, "excel"},
      {"COBOL File", true, "cobol_file"},
      {"Tab Delimited", true, "flat_file"},
      {"Fixed-Width text", true, "flat_file"},
  };
  const auto dir = temp_dir("codes");
  for (const auto& c : cases) {
    model::Source source{.name = "S", .database_type = c.database_type};
    EXPECT_EQ(is_file_based_source(source), c.file_based) << c.database_type;
    const auto text = support::read_text_file(generate_ingestion_placeholder(source, dir));
    EXPECT_NE(text.find(std::string("\nsource_type: ") + c.code + "\n"), std::string::npos)
        << c.database_type;
  }
  fs::remove_all(dir);
}

TEST(IngestionPlaceholders, PlaceholderTextReadsBack) {
  const auto dir = temp_dir("text");
  // Both separators in the name become underscores in the file name, dir_CUST_FILE.yml, while the
  // header comment of the placeholder keeps them.
  model::Source source{.name = "dir/CUST\\FILE", .database_type = "", .description = "Say \"hi\"\\ now"};
  source.fields = {{.name = "ID", .datatype = "number"}, {.name = "NOTE"}};
  const auto path = generate_ingestion_placeholder(source, dir);
  EXPECT_EQ(path, dir / "stubs" / "ingestion" / "dir_CUST_FILE.yml");
  const auto text = support::read_text_file(path);
  EXPECT_TRUE(text.starts_with("# Ingestion placeholder: dir/CUST\\FILE\n# Source type: Flat File\n"));
  EXPECT_NE(text.find("columns:\n  - name: ID\n    datatype: number\n  - name: NOTE\n    datatype: string\n\n"
                      "# Suggested ingestion configuration:\n"),
            std::string::npos);
  EXPECT_TRUE(text.ends_with("# models/sources.yml to point to the ingested table.\n"));

  // Parsing shows that the quotes and the backslash of the description were escaped: they come
  // back unchanged.
  const auto doc = YAML::Load(text);
  EXPECT_EQ(doc["description"].as<std::string>(), "Say \"hi\"\\ now");
  EXPECT_EQ(doc["original_database_type"].as<std::string>(), "Flat File");
  EXPECT_EQ(doc["fivetran"]["connector_type"].as<std::string>(), "file");
  EXPECT_EQ(doc["columns"][1]["datatype"].as<std::string>(), "string");

  // Without fields the tail follows "columns:" directly; a second call replaces the file.
  const auto empty_path = generate_ingestion_placeholder(model::Source{.name = "E"}, dir);
  generate_ingestion_placeholder(model::Source{.name = "E"}, dir);
  EXPECT_NE(support::read_text_file(empty_path).find("columns:\n\n# Suggested"), std::string::npos);
  fs::remove_all(dir);
}

// Every file source of the real exports gets a placeholder that reads back with its columns.
TEST(IngestionPlaceholders, RealExports) {
  const auto files = test::shared_export_files();
  if (files.empty()) GTEST_SKIP() << "the shared exports are not here";
  const auto dir = temp_dir("real");
  std::size_t placeholders = 0;
  for (const auto& file : files) {
    const auto ast = inf::parser::parse_powermart_xml(file);
    for (const auto& repository : ast.repositories) {
      for (const auto& folder : repository.folders) {
        for (const auto& source : folder.sources) {
          if (!is_file_based_source(*source)) continue;
          const auto doc = YAML::LoadFile(generate_ingestion_placeholder(*source, dir).string());
          EXPECT_EQ(doc["source_name"].as<std::string>(), source->name);
          // A source without fields passes too: an empty "columns:" loads as a null node, whose
          // size is 0.
          EXPECT_EQ(doc["columns"].size(), source->fields.size()) << source->name;
          ++placeholders;
        }
      }
    }
  }
  fs::remove_all(dir);
  std::printf("[   INFO   ] %zu file sources got ingestion placeholders\n", placeholders);
  // Keeps the test from passing without having checked a single placeholder.
  EXPECT_GT(placeholders, 0U);
}

}  // namespace
}  // namespace vz::core
