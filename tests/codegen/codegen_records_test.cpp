// The indented writer, the join words and the target platforms of the code generators.
#include <gtest/gtest.h>

#include <stdexcept>

#include "codegen/codegen_records.hpp"
#include "codegen/indented_writer.hpp"
#include "codegen/target_platform.hpp"

namespace vz::codegen {
namespace {

TEST(IndentedWriterTest, RendersLinesWithFourBlanksPerLevel) {
  // A writer without entries still renders the final line break.
  IndentedWriter empty;
  EXPECT_EQ(empty.render(), "\n");

  IndentedWriter w;
  w.line("a");
  w.blank();
  w.indent();
  w.indent();
  w.line("x");
  // An empty line() still gets the indentation of its level, here eight blanks, whereas blank()
  // adds nothing to the line.
  w.line("");
  w.blank();  // an empty entry at any level
  w.dedent();
  w.comment("note");
  w.dedent();
  // If the level fell to -1 here, the indent() that follows would only bring it back to 0 and the
  // last entry would lose its four blanks.
  w.dedent();  // never below 0
  w.indent();
  w.line("a\nb");  // one entry: only its first line is indented
  EXPECT_EQ(w.render(), "a\n\n        x\n        \n\n    # note\n    a\nb\n");
  // Entries are counted, not rendered lines: "a\nb" is one entry but two of the eight lines in the
  // text.
  EXPECT_EQ(w.lines().size(), 7u);
}

TEST(IndentedWriterTest, BlocksIndentTheirBodyAndStayRaisedWhenItFails) {
  IndentedWriter w;
  w.block("outer:", [&] { w.block("inner:", [&] { w.line("body"); }); });
  EXPECT_EQ(w.render(), "outer:\n    inner:\n        body\n");
  EXPECT_EQ(w.indent_level(), 0);
  // The exception passes through block() before the level is lowered again, so the level stays at
  // 1.
  EXPECT_THROW(w.block("failing:", [] { throw std::runtime_error("body failed"); }), std::runtime_error);
  EXPECT_EQ(w.indent_level(), 1);
}

TEST(CodegenRecordsTest, JoinWordsMatchTheJoinTypeExactly) {
  EXPECT_EQ(join_type_word("Normal Join"), "inner");
  EXPECT_EQ(join_type_word("Master Outer"), "left");
  EXPECT_EQ(join_type_word("Detail Outer"), "right");
  EXPECT_EQ(join_type_word("Full Outer"), "outer");
  EXPECT_EQ(join_type_word("Master Outer Join"), std::nullopt);
  EXPECT_EQ(join_type_word("master outer"), std::nullopt);
  EXPECT_EQ(join_type_map().size(), 5u);
}

TEST(CodegenRecordsTest, TargetPlatformsByNameAndValue) {
  // The comparison also fixes the order of kTargetPlatforms, not just its values.
  std::vector<std::string_view> values;
  for (TargetPlatform platform : kTargetPlatforms) values.push_back(value(platform));
  EXPECT_EQ(values, (std::vector<std::string_view>{"dbt", "pyspark", "snowpark", "glue", "adf", "dataform"}));
  EXPECT_EQ(target_platform("pyspark"), TargetPlatform::PYSPARK);
  EXPECT_EQ(target_platform("PySpark"), std::nullopt);
}

}  // namespace
}  // namespace vz::codegen
