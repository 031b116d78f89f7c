#include "convert/output_files.hpp"

#include <gtest/gtest.h>

#include "support/fs.hpp"
#include "test_support/temp_dir.hpp"

namespace vz::convert {
namespace {

TEST(OutputFilesTest, PathsStayInsideTheOutputDirectory) {
  struct Row {
    const char* path;
    const char* expected;  // null: refused
  };
  const Row rows[] = {
      {"models/a.sql", "models/a.sql"},
      {"./models//a.sql", "models/a.sql"},
      {"a", "a"},
      {"", nullptr},
      {"/etc/passwd", nullptr},
      {"../a", nullptr},
      {"models/../../a", nullptr},
      {".", nullptr},
      {"models/..", nullptr},
  };
  for (const auto& row : rows) {
    if (row.expected) {
      EXPECT_EQ(checked_relative_path(row.path), row.expected) << row.path;
    } else {
      EXPECT_THROW(checked_relative_path(row.path), std::invalid_argument) << row.path;
    }
  }
}

TEST(OutputFilesTest, ALaterTextReplacesAndKeepsItsPlace) {
  vz::test::TempDir dir;
  OutputFiles files;
  files.add("b.txt", "1");
  files.add("sub/a.txt", "2");
  files.add("./b.txt", "3");
  files.add_directory("empty/inner");
  ASSERT_EQ(files.files().size(), 2u);
  EXPECT_EQ(*files.find("b.txt"), "3");
  EXPECT_EQ(files.find("c.txt"), nullptr);
  EXPECT_EQ(files.write(dir / "out"), (std::vector<std::string>{"b.txt", "sub/a.txt"}));
  EXPECT_EQ(support::read_text_file(dir / "out" / "b.txt"), "3");
  EXPECT_TRUE(std::filesystem::is_directory(dir / "out" / "empty" / "inner"));
}

}  // namespace
}  // namespace vz::convert
