// Column-name patterns and the name readers of the SCD detector.
#include <gtest/gtest.h>

#include "core/scd_detector.hpp"
#include "scd_fixture.hpp"

namespace vz::core {
namespace {

// Uses search, not match, so a pattern may hit anywhere in the name; any limit on the position has
// to come from the pattern itself. The first hit decides, and an empty pattern list gives false.
bool searched(const std::vector<support::Regex>& patterns, std::string_view name) {
  for (const auto& pattern : patterns)
    if (pattern.search(name)) return true;
  return false;
}

// A column name and whether each of the four pattern lists should find it. In the rows below, a
// date name is exactly one of start or end, and a name with no date role has both of those false.
struct NameCase {
  std::string name;
  bool date, start, end, flag;
};

// Each name is put to all four lists, so a row also proves which roles a name must not take. Case
// does not matter ("effstartdate"), and the separator may be an underscore, a space or nothing
// ("VALID_FROM", "valid to", "VALIDFROM"). The flag names are narrower than they look: ROW_ACTIVE
// and ACTIVE_IND count, IS_ACTIVE does not.
TEST(ScdPatternsTest, ColumnNamesTakeTheirRoles) {
  const std::vector<NameCase> cases = {
      {"EFF_START_DT", true, true, false, false},
      {"EFFECTIVE_START_DATE", true, true, false, false},
      {"effstartdate", true, true, false, false},
      {"START_DATE", true, true, false, false},
      {"END_DT", true, false, true, false},
      {"TO_DATE", true, false, true, false},
      {"EXPIRY_DATE", true, false, true, false},
      {"VALID_FROM", true, true, false, false},
      {"VALIDFROM", true, true, false, false},
      {"valid to", true, false, true, false},
      {"VALID_FROM_DATE", true, true, false, false},
      {"valid_end", true, false, true, false},
      // A word boundary is needed before START/END/TO: the underscore is a word character.
      {"EFFECTIVE_DATE", false, false, false, false},
      {"ROW_START_DATE", false, false, false, false},
      {"CUSTOMER_TO_DATE", false, false, false, false},
      {"CURRENT_FLAG", false, false, false, true},
      {"IS_CURRENT", false, false, false, true},
      {"ISCURRENT", false, false, false, true},
      {"ACTIVE_IND", false, false, false, true},
      {"ROW_STATUS", false, false, false, true},
      {"ROW_ACTIVE", false, false, false, true},
      {"DW_CURRENT_FLAG", false, false, false, false},
      {"IS_ACTIVE", false, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(searched(scd2_date_patterns(), c.name), c.date);
    EXPECT_EQ(searched(scd2_start_date_patterns(), c.name), c.start);
    EXPECT_EQ(searched(scd2_end_date_patterns(), c.name), c.end);
    EXPECT_EQ(searched(scd2_flag_patterns(), c.name), c.flag);
  }
}

// The separator after the prefix is optional, which gives some splits that look odd but are relied
// on: "OLDER_X" becomes OLD and ER_X, and "PREVIOUS_STATUS" becomes PREV and IOUS_STATUS.
// Something must follow the prefix, so "PREV" alone fails, and the prefix must open the name, so
// "X_PREV_STATUS" fails too. The groups keep the case of the name.
TEST(ScdPatternsTest, PreviousValueNamesSplitAtTheirPrefix) {
  struct Case {
    std::string name;
    std::optional<std::pair<std::string, std::string>> groups;
  };
  const std::vector<Case> cases = {
      {"PREV_STATUS", {{"PREV", "STATUS"}}},
      {"PRIOR_ADDRESS", {{"PRIOR", "ADDRESS"}}},
      {"OLD_VALUE", {{"OLD", "VALUE"}}},
      {"OLDER_X", {{"OLD", "ER_X"}}},
      {"PREVIOUS_STATUS", {{"PREV", "IOUS_STATUS"}}},
      {"prior_Status", {{"prior", "Status"}}},
      {"PREV", std::nullopt},
      {"OLD", std::nullopt},
      {"X_PREV_STATUS", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto match = scd3_patterns().front().match(c.name);
    // Both sides must agree on whether there is a match before the groups are read; after this
    // assertion a match guarantees that the expected groups exist as well.
    ASSERT_EQ(match.has_value(), c.groups.has_value());
    if (!match) continue;
    EXPECT_EQ((*match)[1], c.groups->first);
    EXPECT_EQ((*match)[2], c.groups->second);
  }
}

// A node whose definition was not resolved still has an instance name, but the readers must not
// fall back to it: the table names are absent and the field list is empty.
TEST(ScdNameReadersTest, UnresolvedNodesGiveNothing) {
  const inf::reader::GraphNode node{.instance_name = "T", .instance_type = inf::model::InstanceType::TARGET};
  EXPECT_EQ(target_table_name(node), std::nullopt);
  EXPECT_TRUE(target_field_names(node).empty());
  EXPECT_EQ(lookup_table_name(node), std::nullopt);
}

// The second "ID" stays in the list. The effective-dates detector depends on this, since it lists
// repeated names in its description although it counts them once.
TEST(ScdNameReadersTest, TargetNamesKeepCaseOrderAndRepeats) {
  testing::MappingFixture m;
  m.target("T1", "Dim_Customer", {{"ID", ""}, {"name", ""}, {"ID", ""}});
  EXPECT_EQ(target_table_name(m.node("T1")), "Dim_Customer");
  EXPECT_EQ(target_field_names(m.node("T1")), (std::vector<std::string>{"ID", "name", "ID"}));
}

// Blanks around the value are trimmed and an all-blank value counts as absent, so " " followed by
// "DIM_B" gives DIM_B. With two usable values the later one wins: DIM_A, then DIM_B, gives DIM_B.
// The attribute's own name is compared without regard to case.
TEST(ScdNameReadersTest, LookupTableNameIsTheLastNonBlankAttributeInAnyCase) {
  const std::vector<std::pair<std::vector<std::pair<std::string, std::string>>, std::optional<std::string>>>
      cases = {
          {{{"Lookup table name", "  DIM_CUSTOMER \t"}}, "DIM_CUSTOMER"},
          {{{"Lookup table name", "   "}}, std::nullopt},
          {{{"Lookup table name", " "}, {"Lookup table name", "DIM_B"}}, "DIM_B"},
          {{{"Lookup Table Name", "DIM_C"}}, "DIM_C"},
          {{{"Lookup table name", "DIM_A"}, {"Lookup table name", "DIM_B"}}, "DIM_B"},
          {{}, std::nullopt},
      };
  for (const auto& [attributes, expected] : cases) {
    // A new fixture for each case, because its definitions and graph only ever grow.
    testing::MappingFixture m;
    m.transformation("LKP", "Lookup Procedure", {}, attributes);
    EXPECT_EQ(lookup_table_name(m.node("LKP")), expected);
  }
}

TEST(ScdRecordsTest, AFreshAnalysisIsNoScd) {
  const SCDAnalysis analysis;
  EXPECT_EQ(scd_type_value(analysis.scd_type), "none");
  EXPECT_EQ(analysis.detection_confidence, "none");
  EXPECT_TRUE(analysis.signals.empty());
  // Each of these is an optional, so a single true term means some field starts out set.
  EXPECT_FALSE(analysis.unique_key || analysis.timestamp_column || analysis.check_columns ||
               analysis.effective_start || analysis.effective_end || analysis.current_flag ||
               analysis.previous_value_columns);
  EXPECT_FALSE(analysis.is_scd());
  EXPECT_FALSE(analysis.is_snapshot_candidate());
}

}  // namespace
}  // namespace vz::core
