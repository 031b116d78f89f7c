/*
 * Builds small folders in memory, runs the enrichment pass over them and checks which texts gain a
 * parsed form, which warnings appear and which SQL dialect is chosen. Two tests send a whole AST
 * through enrich_with_expressions; the others call detail::enrich_transformation or infer_dialect
 * directly on single transformations. Results land in the records passed in: expression_ast on
 * ports and groups, value_parsed on table attributes, where monostate means that nothing was
 * parsed. Warnings are appended to the caller's list in walk order, so the expected lists are
 * compared whole.
 */
#include "inf/parser/expression_enricher.hpp"
#include "test_support/record_builders.hpp"

#include <gtest/gtest.h>

namespace vz::inf::parser {
namespace {

using model::TransformationType;
using Names = std::vector<std::string>;
using vz::test::tree_with;

model::TransformField port(std::string name, std::optional<std::string> expression) {
  return model::TransformField{.name = std::move(name), .expression_raw = std::move(expression)};
}

model::TableAttribute attribute(std::string name, std::string value) {
  return model::TableAttribute{.name = std::move(name), .value = std::move(value)};
}

std::shared_ptr<model::Source> source(std::string database_type) {
  return std::make_shared<model::Source>(
      model::Source{.name = "S", .database_type = std::move(database_type)});
}

// The attribute's name, not its text, decides how it is read. The text A = 1 becomes an expression
// tree under Filter Condition but stays unread under Lookup Condition, while Pre SQL yields a list
// of statements and Sql Query a single one.
TEST(ExpressionEnricherTest, PortsGroupsAndAttributesGetTheirTrees) {
  model::Folder folder{.name = "F"};
  folder.transformations.push_back(model::Transformation{
      .name = "EXP",
      .type = TransformationType::EXPRESSION,
      .fields = {port("BLANK", "  \n"), port("ABSENT", std::nullopt), port("EMPTY", ""),
                 port("SPACED", "  A + 1 "), port("COMMENT", "-- only a comment")},
      .groups = {model::Group{.name = "G1", .expression_raw = "A > 1"}, model::Group{.name = "G2"}},
      .table_attributes = {attribute("Filter Condition", "A = 1"), attribute("Lookup Condition", "A = 1"),
                           attribute("Join Condition", "A = B"), attribute("Source Filter", " "),
                           attribute("Pre SQL", "DELETE FROM T1; DELETE FROM T2"),
                           attribute("Sql Query", "SELECT A FROM T"), attribute("Tracing Level", "Normal")}});
  model::PowermartAST ast = tree_with(std::move(folder));
  enrich_with_expressions(ast);

  const model::Transformation& tx = ast.repositories[0].folders[0].transformations[0];
  // Blank, absent and empty texts count as nothing to parse: no tree, and no entry in the warning
  // list checked at the end.
  for (std::size_t i : {0u, 1u, 2u}) EXPECT_EQ(tx.fields[i].expression_ast, nullptr) << tx.fields[i].name;
  ASSERT_NE(tx.fields[3].expression_ast, nullptr);
  EXPECT_EQ(text_form(*tx.fields[3].expression_ast), "start(add(variable(A), number_literal(1)))");
  // The blanks around A + 1 do not reach the tree, yet the raw text must keep them as given.
  EXPECT_EQ(tx.fields[3].expression_raw, "  A + 1 ");
  // The text is not blank but holds nothing once its comment is cut. The parser itself logs
  // nothing for such text, whereas this pass reports it in ast.warnings.
  EXPECT_EQ(tx.fields[4].expression_ast, nullptr);
  EXPECT_NE(tx.groups[0].expression_ast, nullptr);
  EXPECT_EQ(tx.groups[1].expression_ast, nullptr);

  const auto& attrs = tx.table_attributes;
  EXPECT_TRUE(std::holds_alternative<ExprTree>(attrs[0].value_parsed));
  // monostate has two causes here. Source Filter (index 3) is blank, while the other three hold
  // text under names the pass does not read, so they cause no warning either.
  for (std::size_t i : {1u, 2u, 3u, 6u})
    EXPECT_TRUE(std::holds_alternative<std::monostate>(attrs[i].value_parsed));
  ASSERT_TRUE(std::holds_alternative<std::vector<sql::NodeP>>(attrs[4].value_parsed));
  EXPECT_EQ(std::get<std::vector<sql::NodeP>>(attrs[4].value_parsed).size(), 2u);
  EXPECT_TRUE(std::holds_alternative<sql::NodeP>(attrs[5].value_parsed));

  // Only the comment-only port failed.
  EXPECT_EQ(ast.warnings, Names{"Expression parse failed: EXP.COMMENT: -- only a comment"});
}

// The folder's own transformations come first, then mappings, then mapplets, although the mapplet
// is added first below. Within one transformation the order is ports, groups, expression
// attributes, SQL attributes, so Update Strategy Expression is reported before Sql Query despite
// standing after it in the list. Owners lengthen the prefix: EXP_calc in the folder,
// m_load.EXP_calc in the mapping.
TEST(ExpressionEnricherTest, WarningsNameTheirPlaceInWalkOrder) {
  // Each call makes a transformation with four failing texts. Used in three places, that gives
  // twelve warnings, which follow the one already in the list because the pass appends and does
  // not clear.
  const auto failing = [](std::string name) {
    return model::Transformation{
        .name = std::move(name),
        .fields = {port("OUT_X", "IIF(")},
        .groups = {model::Group{.name = "G1", .expression_raw = "IIF("}},
        .table_attributes = {attribute("Sql Query", "SELECT FROM WHERE ("),
                             attribute("Update Strategy Expression", "DD_INSERT +")}};
  };
  model::Folder folder{.name = "F"};
  folder.mapplets.push_back(model::Mapplet{.name = "mplt", .transformations = {failing("EXP_in")}});
  folder.mappings.push_back(model::Mapping{.name = "m_load", .transformations = {failing("EXP_calc")}});
  folder.transformations.push_back(failing("EXP_calc"));
  model::PowermartAST ast = tree_with(std::move(folder));
  ast.warnings.push_back("earlier");
  enrich_with_expressions(ast);
  EXPECT_EQ(ast.warnings,
            (Names{"earlier", "Expression parse failed: EXP_calc.OUT_X: IIF(",
                   "Expression parse failed: EXP_calc.GROUP.G1: IIF(",
                   "Expression parse failed: EXP_calc.Update Strategy Expression: DD_INSERT +",
                   "SQL parse failed: EXP_calc.Sql Query: SELECT FROM WHERE (",
                   "Expression parse failed: m_load.EXP_calc.OUT_X: IIF(",
                   "Expression parse failed: m_load.EXP_calc.GROUP.G1: IIF(",
                   "Expression parse failed: m_load.EXP_calc.Update Strategy Expression: DD_INSERT +",
                   "SQL parse failed: m_load.EXP_calc.Sql Query: SELECT FROM WHERE (",
                   "Expression parse failed: mplt.EXP_in.OUT_X: IIF(",
                   "Expression parse failed: mplt.EXP_in.GROUP.G1: IIF(",
                   "Expression parse failed: mplt.EXP_in.Update Strategy Expression: DD_INSERT +",
                   "SQL parse failed: mplt.EXP_in.Sql Query: SELECT FROM WHERE ("}));
}

TEST(ExpressionEnricherTest, ExcerptIsTheFirstEightyCharactersAndFailuresClearOldResults) {
  // Two blanks and 98 parentheses make 100 characters. The excerpt is cut from the raw text, so it
  // holds both blanks and 78 parentheses, 80 in all.
  const std::string long_text = "  " + std::string(98, '(');
  model::Transformation tx{.name = "EXP",
                           .fields = {port("P", long_text), port("Q", "é(")},
                           .table_attributes = {attribute("Filter Condition", "A =")}};
  // Old results are planted in the port and the attribute, so the null and monostate checks show
  // that a failed parse clears them instead of leaving a result that no longer matches its text.
  tx.fields[0].expression_ast = parse_expression("A");
  tx.table_attributes[0].value_parsed = std::string("stale");
  std::vector<std::string> warnings;
  detail::enrich_transformation(tx, model::Folder{}, "ctx", warnings);
  EXPECT_EQ(tx.fields[0].expression_ast, nullptr);
  EXPECT_TRUE(std::holds_alternative<std::monostate>(tx.table_attributes[0].value_parsed));
  EXPECT_EQ(warnings, (Names{"Expression parse failed: ctx.P: " + long_text.substr(0, 80),
                             "Expression parse failed: ctx.Q: é(",
                             "Expression parse failed: ctx.Filter Condition: A ="}));
}

TEST(ExpressionEnricherTest, SqlOfASourceQualifierReadsAsTheFolderSources) {
  struct Row {
    std::string name;
    std::vector<std::string> source_types;
    model::EnumOrText<TransformationType> type;
    std::string expected;
  };
  // A source qualifier takes the first non-empty database_type in folder order and returns it as
  // written, so an empty type followed by Teradata gives Teradata. With no such type, or for a
  // lookup, the answer is Oracle. The raw text Source Qualifier counts the same as the enum value.
  const std::vector<Row> rows = {
      {"first typed source wins", {"Flat File", "Oracle"}, TransformationType::SOURCE_QUALIFIER, "Flat File"},
      {"empty types are skipped", {"", "Teradata"}, TransformationType::SOURCE_QUALIFIER, "Teradata"},
      {"no sources", {}, TransformationType::SOURCE_QUALIFIER, "Oracle"},
      {"no typed source", {"", ""}, TransformationType::SOURCE_QUALIFIER, "Oracle"},
      {"type as raw text", {"DB2"}, model::EnumOrText<TransformationType>::raw("Source Qualifier"), "DB2"},
      {"other transformations read as Oracle", {"Teradata"}, TransformationType::LOOKUP, "Oracle"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    model::Folder folder;
    for (const std::string& t : row.source_types) folder.sources.push_back(source(t));
    EXPECT_EQ(infer_dialect(model::Transformation{.name = "SQ", .type = row.type}, folder), row.expected);
  }

  // The inferred type reaches the SQL reader: bracketed names read only as T-SQL.
  model::Folder folder;
  // Both transformations carry the same SQL in the same folder. The qualifier takes the SQL Server
  // type from the source; the lookup falls to Oracle, where the brackets fail.
  folder.sources.push_back(source("Microsoft SQL Server"));
  model::Transformation sq{.name = "SQ",
                           .type = TransformationType::SOURCE_QUALIFIER,
                           .table_attributes = {attribute("Sql Query", "SELECT [a b] FROM t")}};
  model::Transformation lkp{.name = "LKP",
                            .type = TransformationType::LOOKUP,
                            .table_attributes = {attribute("Lookup Sql Override", "SELECT [a b] FROM t")}};
  std::vector<std::string> warnings;
  detail::enrich_transformation(sq, folder, "m.SQ", warnings);
  detail::enrich_transformation(lkp, folder, "m.LKP", warnings);
  EXPECT_TRUE(std::holds_alternative<sql::NodeP>(sq.table_attributes[0].value_parsed));
  EXPECT_EQ(warnings, Names{"SQL parse failed: m.LKP.Lookup Sql Override: SELECT [a b] FROM t"});
}

// Within a mapping, a qualifier's SQL reads as the sources it reads and a lookup's as the database its
// definition names, whatever the folder's first source is.
TEST(ExpressionEnricherTest, SqlOfAMappingReadsAsTheDatabasesItRunsOn) {
  model::Folder folder;
  folder.sources = {std::make_shared<model::Source>(model::Source{
                        .name = "MS", .database_type = "Microsoft SQL Server", .dbdname = "dw"}),
                    std::make_shared<model::Source>(model::Source{.name = "ORA", .database_type = "Oracle"})};
  folder.targets = {model::Target{.name = "TD", .database_type = "Teradata"}};
  const auto instance = [](std::string name, std::string type, std::vector<std::string> associated = {}) {
    return model::Instance{.name = name,
                           .transformation_name = name,
                           .transformation_type = std::move(type),
                           .associated_source_instances = std::move(associated)};
  };
  model::Mapping mapping{.name = "m"};
  mapping.sources = folder.sources;
  // SQ_ORA is tied to its source by its associated list, SQ_MS by the connector below, and SQ_NONE
  // by neither, which sends it to the folder's sources.
  mapping.instances = {instance("MS", "Source Definition"),   instance("ORA", "Source Definition"),
                       instance("TD", "Target Definition"),   instance("SQ_ORA", "Source Qualifier", {"ORA"}),
                       instance("SQ_MS", "Source Qualifier"), instance("SQ_NONE", "Source Qualifier")};
  mapping.connectors = {model::Connector{.from_instance = "MS", .to_instance = "SQ_MS"}};
  struct Row {
    const char* name;
    model::Transformation transformation;
    std::string expected;
  };
  const auto lookup = [](std::vector<model::TableAttribute> attributes) {
    return model::Transformation{
        .name = "LKP", .type = TransformationType::LOOKUP, .table_attributes = attributes};
  };
  // Lookup names match without regard to case and without the owner prefix: dbo.ms finds source
  // MS, and DW finds the source whose dbdname is dw. An unknown name gives Oracle, not the
  // folder's first source as for a qualifier that reads none.
  const std::vector<Row> rows = {
      {"a qualifier's associated source",
       model::Transformation{.name = "SQ_ORA", .type = TransformationType::SOURCE_QUALIFIER}, "Oracle"},
      {"a qualifier's connected source",
       model::Transformation{.name = "SQ_MS", .type = TransformationType::SOURCE_QUALIFIER},
       "Microsoft SQL Server"},
      {"a qualifier reading no source: the folder's first",
       model::Transformation{.name = "SQ_NONE", .type = TransformationType::SOURCE_QUALIFIER},
       "Microsoft SQL Server"},
      {"a lookup of $Target", lookup({attribute("Connection Information", "$Target")}), "Teradata"},
      {"a lookup of a source table", lookup({attribute("Lookup table name", "dbo.ms")}),
       "Microsoft SQL Server"},
      {"a lookup of a target table", lookup({attribute("Lookup table name", "TD")}), "Teradata"},
      {"a lookup of a source's database", lookup({attribute("Connection Information", "DW")}),
       "Microsoft SQL Server"},
      {"a lookup naming nothing known", lookup({attribute("Lookup table name", "X")}), "Oracle"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(infer_dialect(row.transformation, folder, &mapping), row.expected);
  }

  // The pass reads a lookup's override in its database's dialect: bracketed names read as T-SQL.
  model::Transformation lkp = lookup(
      {attribute("Connection Information", "dw"), attribute("Lookup Sql Override", "SELECT [a b] FROM t")});
  std::vector<std::string> warnings;
  // Connection Information selects SQL Server through dw, so the override that failed as Oracle in
  // the test above now parses without a warning.
  detail::enrich_transformation(lkp, folder, "m.LKP", warnings, &mapping);
  EXPECT_EQ(warnings, Names{});
  EXPECT_TRUE(std::holds_alternative<sql::NodeP>(lkp.table_attributes[1].value_parsed));
}

}  // namespace
}  // namespace vz::inf::parser
