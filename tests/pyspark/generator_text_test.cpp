// What the generator writes for export text that would otherwise change the code: line breaks in names,
// quotes in literals, names that are no identifiers, functions without a runtime call, parameters.
#include <gtest/gtest.h>

#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/mapping_fixture.hpp"
#include "notebook_runner.hpp"
#include "pyspark/pyspark_generator.hpp"
#include "support/text.hpp"
#include "test_support/temp_dir.hpp"

namespace vz::pyspark {
namespace {

using vz::test::MappingXml;

// Compares whole strings, not parts of them, so a warning passed to it must repeat the generator's
// wording to the letter, dashes included.
bool has(const std::vector<std::string>& items, std::string_view item) {
  return std::find(items.begin(), items.end(), item) != items.end();
}

// Puts awkward text in the places where names and expressions enter the notebook, then looks for
// the exact line each should produce. The last step checks the notebook as Python, which catches a
// break that the single searches would not.
TEST(GeneratorTextTest, ExportTextStaysData) {
  MappingXml mapping("m_text");
  // The character references turn into real line breaks when the XML is read. Written out as it
  // is, the qualifier's name would put "import os" on a line of its own in the notebook.
  mapping.source("SRC", {"ID", "A&#10;B"})
      .transformation("SQ&#13;&#10;import os", "Source Qualifier", {{.name = "ID"}, {.name = "A&#10;B"}})
      .connect("SRC", "ID", "SQ&#13;&#10;import os", "ID")
      .connect("SRC", "A&#10;B", "SQ&#13;&#10;import os", "A&#10;B")
      .parameter("$$LIMIT", "10")
      .transformation("EXP", "Expression",
                      {{.name = "ID", .port_type = "INPUT"},
                       {.name = "A&#10;B", .port_type = "INPUT"},
                       {.name = "class", .port_type = "OUTPUT", .expression = "'it''s' || ID"},
                       {.name = "ODD", .port_type = "OUTPUT", .expression = "FOO(ID, 1) + $$LIMIT"},
                       {.name = "BROKEN", .port_type = "OUTPUT", .expression = "ID +* 2"}})
      .connect("SQ&#13;&#10;import os", "ID", "EXP", "ID")
      .connect("SQ&#13;&#10;import os", "A&#10;B", "EXP", "A&#10;B")
      .target("T'X", {"class", "ODD"})
      .connect_all("EXP", "T'X", {"class", "ODD"});
  // No session is passed here, so the generator works from the mapping and its folder alone.
  const auto loaded = vz::test::load(mapping);
  const NotebookSet set = generate_notebooks(loaded.mapping(), loaded.folder());
  ASSERT_EQ(set.files.size(), 1u);
  const std::string& notebook = set.files[0].content;

  // In a comment the carriage return and the line feed each become a space, which keeps the name
  // on one line and explains the double space.
  EXPECT_NE(notebook.find("    # SQ  import os (Source Qualifier)\n"), std::string::npos) << notebook;
  // In a variable name the same two characters and the space become underscores, two before
  // "import" and one after it.
  EXPECT_NE(notebook.find("df_sq__import_os = "), std::string::npos);
  // As a column name the line break is kept, but as a backslash escape inside the Python string.
  // The C++ literal doubles that backslash.
  EXPECT_NE(notebook.find("'a\\nb': 'a\\nb'"), std::string::npos);
  // A Python keyword cannot follow a dot, so this column is set by subscript, while odd below is
  // an ordinary attribute. The doubled quote of the export becomes a single one in the text.
  EXPECT_NE(notebook.find("fc['class'] = zt.concat(\"it's\", fc.id)"), std::string::npos);
  // An unknown function stays visible as a call that carries its name and arguments, and the
  // expression around it is still translated. $$LIMIT turns into the Python variable LIMIT.
  EXPECT_NE(notebook.find("fc.odd = (zt.unmapped('FOO', fc.id, 1) + LIMIT)"), std::string::npos);
  // An expression that cannot be parsed gives a NULL column, so the rest of the notebook remains
  // usable.
  EXPECT_NE(notebook.find("fc.broken = zt.lit(None)"), std::string::npos);
  EXPECT_NE(notebook.find("frame.output(\"t'x\", "), std::string::npos);
  // The widget's default is the parameter's value in the mapping. The variable must be set from
  // the widget before the expressions that use it.
  EXPECT_NE(notebook.find("dbutils.widgets.text(\"LIMIT\", \"10\", \"Limit\")\n"
                          "LIMIT = zt.param(dbutils.widgets.get(\"LIMIT\"), 'string')"),
            std::string::npos);
  // Notes about work left to do may stand in comment lines only. Leading blanks are removed first,
  // so that indented comments count as comments too; empty lines are skipped before their first
  // character is read.
  for (const auto& line : support::py::splitlines(notebook)) {
    const auto code = support::py::lstrip(line);
    if (code.empty() || code[0] == '#') continue;
    EXPECT_EQ(code.find("TODO"), std::string::npos) << line;
  }
  EXPECT_TRUE(has(set.warnings, "Unmapped function: FOO"));
  EXPECT_TRUE(has(set.warnings, "Expression 'EXP': port 'BROKEN' could not be parsed — emitted as NULL"));
  // The entry is looked up by node name, and the ASSERT must come before the iterator is used.
  const auto exp = std::find_if(set.audit_entries.begin(), set.audit_entries.end(),
                                [](const codegen::AuditEntry& e) { return e.node_name == "EXP"; });
  ASSERT_NE(exp, set.audit_entries.end());
  EXPECT_EQ(exp->confidence, "stub");  // a port emitted as NULL

  VZ_REQUIRE_NOTEBOOK_PYTHON(python);
  vz::test::TempDir dir;
  EXPECT_EQ(testing::check_notebooks(dir.path(), set.files), "");
}

// Covers two nodes that the generator cannot translate: one in the middle of a pipeline, with rows
// coming in, and one without inputs. Both must still define their frame, because the target's code
// refers to it.
TEST(GeneratorTextTest, NodesWithoutAHandlerBindTheirRowsAndAreStubs) {
  MappingXml mapping("m_stub");
  mapping.source("SRC", {"ID"})
      .transformation("SQ", "Source Qualifier", {{.name = "ID"}})
      .connect_all("SRC", "SQ", {"ID"})
      .transformation("TC", "Transaction Control", {{.name = "ID"}})
      .connect_all("SQ", "TC", {"ID"})
      .transformation("SEQ", "Custom Transformation", {{.name = "NEXTVAL", .port_type = "OUTPUT"}})
      .target("T", {"ID", "KEY"})
      .connect_all("TC", "T", {"ID"})
      .connect("SEQ", "NEXTVAL", "T", "KEY");
  const auto loaded = vz::test::load(mapping);
  const NotebookSet set = generate_notebooks(loaded.mapping(), loaded.folder());
  const std::string& notebook = set.files[0].content;
  // A node with an input passes its ports on from the frame above it, so the ID column still
  // reaches the target.
  EXPECT_NE(notebook.find("df_tc = df_sq.select({'id': 'id'})"), std::string::npos) << notebook;
  // A node without an input has no rows to pass on, so it becomes an empty frame that does have
  // its output column.
  EXPECT_NE(notebook.find("df_seq = frame.empty(['nextval'])"), std::string::npos) << notebook;
  EXPECT_TRUE(has(set.warnings,
                  "Transaction Control 'TC': no PySpark translation — rows passing through "
                  "unchanged, implement manually"));
  // The confidence must tell a reader of the audit that these nodes were not translated, even
  // though the notebook has code for them.
  for (const auto& entry : set.audit_entries)
    if (entry.node_name == "TC" || entry.node_name == "SEQ") EXPECT_EQ(entry.confidence, "stub");

  VZ_REQUIRE_NOTEBOOK_PYTHON(python);
  vz::test::TempDir dir;
  EXPECT_EQ(testing::check_notebooks(dir.path(), set.files), "");
}

// A variable port that reads a variable declared after it, in any letter case, reads its previous row
// when that one reads inputs only, and keeps state across rows (not supported) when it reads a variable.
TEST(GeneratorTextTest, VariablesReadingLaterVariablesInAnyLetterCase) {
  // v_prev reads V_CURR, which is declared later and reads just the input A, so it can be taken
  // from the previous row. v_a reads v_b, which in turn reads the variable V_C, so one step back
  // is not enough. Reference and declaration differ in letter case in both chains.
  MappingXml mapping("m_vars");
  mapping.source("SRC", {"A"})
      .transformation("SQ", "Source Qualifier", {{.name = "A"}})
      .connect_all("SRC", "SQ", {"A"})
      .transformation("EXP", "Expression",
                      {{.name = "A", .port_type = "INPUT"},
                       {.name = "v_prev", .port_type = "LOCAL VARIABLE", .expression = "V_CURR"},
                       {.name = "v_curr", .port_type = "LOCAL VARIABLE", .expression = "A"},
                       {.name = "v_a", .port_type = "LOCAL VARIABLE", .expression = "v_b"},
                       {.name = "v_b", .port_type = "LOCAL VARIABLE", .expression = "v_c"},
                       {.name = "V_C", .port_type = "LOCAL VARIABLE", .expression = "A"},
                       {.name = "OUT", .port_type = "OUTPUT", .expression = "v_prev || v_a"}})
      .connect_all("SQ", "EXP", {"A"})
      .target("T", {"OUT"})
      .connect_all("EXP", "T", {"OUT"});
  const auto loaded = vz::test::load(mapping);
  const NotebookSet set = generate_notebooks(loaded.mapping(), loaded.folder());
  const std::string& notebook = set.files[0].content;
  // The lag is taken over the input that v_curr reads, not over v_curr itself, and kept under a
  // name of its own beside the current value.
  EXPECT_NE(notebook.find("fc.v_curr__prev = zt.lag(fc.a)"), std::string::npos) << notebook;
  // The message names the variable as it is declared, v_curr, not as the expression spells it. On
  // failure the full list of warnings is printed.
  EXPECT_TRUE(
      has(set.warnings,
          "Expression 'EXP': variable port 'v_prev' reads 'v_curr' of the previous row — emitted as LAG "
          "over the upstream's row order, verify"))
      << fmt::format("{}", fmt::join(set.warnings, "\n"));
  EXPECT_TRUE(has(set.warnings,
                  "Expression 'EXP': variable port 'v_a' keeps state across rows through 'v_b' — not "
                  "supported, emitted as NULL"));
}

// A table with effective dates is loaded as a slowly changing dimension, unless a Router above it decides
// which rows it takes.
TEST(GeneratorTextTest, RoutedTargetsGetNoDimensionHandling) {
  const std::vector<std::string> columns = {"ID", "START_DATE", "END_DATE"};
  // Generates the notebook with or without a router between qualifier and target. Source,
  // qualifier and target stay the same, so the router is the one cause of a difference. The text
  // is returned as a copy, because the set it comes from is gone when the lambda ends.
  const auto notebook = [&](bool routed) {
    MappingXml mapping("m_dim");
    mapping.source("SRC", columns)
        .transformation("SQ", "Source Qualifier",
                        {{.name = "ID"}, {.name = "START_DATE"}, {.name = "END_DATE"}})
        .connect_all("SRC", "SQ", columns)
        .target("T_DIM", columns);
    // Ports of the router's output group carry the suffix 1, as in ID1, so they are linked to the
    // target one by one.
    if (routed)
      mapping.router("RTR", columns, {{"NEW", "ID > 0"}})
          .connect_all("SQ", "RTR", columns)
          .connect("RTR", "ID1", "T_DIM", "ID")
          .connect("RTR", "START_DATE1", "T_DIM", "START_DATE")
          .connect("RTR", "END_DATE1", "T_DIM", "END_DATE");
    else
      mapping.connect_all("SQ", "T_DIM", columns);
    const auto loaded = vz::test::load(mapping);
    return generate_notebooks(loaded.mapping(), loaded.folder()).files.at(0).content;
  };
  EXPECT_NE(notebook(false).find("mode='scd2'"), std::string::npos) << notebook(false);
  EXPECT_EQ(notebook(true).find("mode='scd2'"), std::string::npos) << notebook(true);
}

// Settings that become arguments are read as numbers: text that is none is reported and replaced.
TEST(GeneratorTextTest, NumericSettingsAreValidatedNumbers) {
  // The settings hold text that would change the generated call if it were copied: the start value
  // closes the bracket and adds a statement, and the number of ranks is a Python expression.
  MappingXml mapping("m_numbers");
  mapping.source("SRC", {"ID"})
      .transformation("SQ", "Source Qualifier", {{.name = "ID"}})
      .connect_all("SRC", "SQ", {"ID"})
      .transformation("SEQ", "Sequence", {{.name = "NEXTVAL", .port_type = "OUTPUT"}},
                      {{"Start Value", "1); print('x'"}, {"Increment By", "2"}})
      .transformation("RNK", "Rank", {{.name = "ID", .extra = "EXPRESSIONTYPE =\"RANKPORT\""}},
                      {{"Number Of Ranks", "3 or 1"}})
      .connect_all("SQ", "RNK", {"ID"})
      .target("T", {"ID", "KEY"})
      .connect_all("RNK", "T", {"ID"})
      .connect("SEQ", "NEXTVAL", "T", "KEY");
  const auto loaded = vz::test::load(mapping);
  const NotebookSet set = generate_notebooks(loaded.mapping(), loaded.folder());
  const std::string& notebook = set.files[0].content;
  // The bad start value falls back to 1 without touching the increment, which is a proper number
  // and stays 2.
  EXPECT_NE(notebook.find("df_seq = frame.sequence(start=1, increment=2)"), std::string::npos) << notebook;
  // "3 or 1" is judged as a whole, so its leading 3 is not used and n is 1.
  EXPECT_NE(notebook.find(".rank('id', n=1, top=True, partition=[])"), std::string::npos) << notebook;
  EXPECT_EQ(notebook.find("print('x'"), std::string::npos);
  // Each replaced setting is reported with its node and the value used instead, so the change does
  // not go unnoticed.
  EXPECT_TRUE(has(set.warnings, "Sequence Generator 'SEQ': 'Start Value' is not a whole number — 1 is used"));
  EXPECT_TRUE(has(set.warnings, "Rank 'RNK': number of ranks is not a whole number — 1 is used"));
}

}  // namespace
}  // namespace vz::pyspark
