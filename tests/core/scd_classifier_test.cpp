// SCD classification of signal lists and of small mappings, with the column roles it reads.
#include <gtest/gtest.h>

#include "core/scd_detector.hpp"
#include "scd_fixture.hpp"

namespace vz::core {
namespace {

using testing::MappingFixture;

// The other two fields are the same for each signal, so only the types can make one case differ
// from another.
std::vector<SCDSignal> signals_of(const std::vector<std::string>& types) {
  std::vector<SCDSignal> out;
  for (const auto& type : types) out.push_back({type, "", 0.5});
  return out;
}

TEST(ScdClassifyTest, TheFirstMatchingRowDecides) {
  struct Case {
    std::vector<std::string> types;
    SCDType type;
    std::string confidence;
  };
  // Effective dates decide for type 2 before previous-value columns decide for type 3, and both
  // come before type 1. A lookup on the target raises type 2 and type 3 to high. Without it, a
  // SYSDATE assignment makes type 2 medium and an update makes type 3 medium. An update does
  // nothing for type 2, which stays low in the sixth row. Two lookups count as one: type 1 needs
  // lookup and update together for high. A SYSDATE assignment alone or an unknown type gives NONE.
  const std::vector<Case> cases = {
      {{}, SCDType::NONE, "none"},
      {{"effective_dates", "lookup_to_target"}, SCDType::TYPE_2, "high"},
      {{"sysdate_assignment", "effective_dates", "lookup_to_target"}, SCDType::TYPE_2, "high"},
      {{"effective_dates", "sysdate_assignment"}, SCDType::TYPE_2, "medium"},
      {{"effective_dates"}, SCDType::TYPE_2, "low"},
      {{"effective_dates", "previous_value_columns", "corvint_update"}, SCDType::TYPE_2, "low"},
      {{"previous_value_columns", "lookup_to_target"}, SCDType::TYPE_3, "high"},
      {{"previous_value_columns", "corvint_update"}, SCDType::TYPE_3, "medium"},
      {{"lookup_to_target", "corvint_update"}, SCDType::TYPE_1, "high"},
      {{"lookup_to_target", "lookup_to_target"}, SCDType::TYPE_1, "medium"},
      {{"corvint_update"}, SCDType::TYPE_1, "low"},
      {{"sysdate_assignment"}, SCDType::NONE, "none"},
      {{"something_else"}, SCDType::NONE, "none"},
  };
  for (const auto& c : cases) {
    // The comparison shows only the resulting pairs, so the trace names the signal list that
    // failed.
    SCOPED_TRACE(::testing::PrintToString(c.types));
    EXPECT_EQ(classify_scd(signals_of(c.types)), std::make_pair(c.type, c.confidence));
  }
}

TEST(ScdAnalysisTest, OnlyConfidentTypeTwoIsASnapshotCandidate) {
  struct Case {
    SCDType type;
    std::string confidence;
    bool candidate;
  };
  // The confidence is compared exactly: "High" is no candidate although "high" is. Type 2 with low
  // confidence still counts as an SCD but not as a snapshot candidate.
  for (const auto& c : std::vector<Case>{{SCDType::TYPE_2, "high", true},
                                         {SCDType::TYPE_2, "medium", true},
                                         {SCDType::TYPE_2, "low", false},
                                         {SCDType::TYPE_2, "High", false},
                                         {SCDType::TYPE_1, "high", false},
                                         {SCDType::TYPE_3, "high", false}}) {
    const SCDAnalysis analysis{.scd_type = c.type, .detection_confidence = c.confidence};
    EXPECT_TRUE(analysis.is_scd());
    EXPECT_EQ(analysis.is_snapshot_candidate(), c.candidate) << scd_type_value(c.type) << " " << c.confidence;
  }
}

// A type-1 dimension: looked up by its key and updated in place.
TEST(ScdDetectTest, TypeOneKeepsNoColumnRoles) {
  MappingFixture m;
  m.target("DIM_CUSTOMER", "DIM_CUSTOMER", {{"CUSTOMER_ID", "PRIMARY KEY"}, {"NAME", ""}});
  m.lookup("LKP_CUSTOMER", "DIM_CUSTOMER", "CUSTOMER_ID = IN_CUSTOMER_ID");
  // The last argument decides whether the corvint_update signal is added. Together with the lookup
  // on the target's table it gives type 1 with high confidence.
  const SCDAnalysis analysis = detect_scd_pattern(m.node("DIM_CUSTOMER"), m.graph, true);
  EXPECT_EQ(analysis.scd_type, SCDType::TYPE_1);
  EXPECT_EQ(analysis.detection_confidence, "high");
  ASSERT_EQ(analysis.signals.size(), 2u);
  EXPECT_EQ(analysis.signals[0].signal_type, "lookup_to_target");
  EXPECT_EQ(analysis.signals[1].signal_type, "corvint_update");
  // The target has a primary key and the lookup compares it, yet no key is stored, because column
  // roles are not read for type 1.
  EXPECT_EQ(analysis.unique_key, std::nullopt);
  EXPECT_FALSE(analysis.is_snapshot_candidate());
}

TEST(ScdDetectTest, APlainTargetIsNoScd) {
  MappingFixture m;
  m.target("FACT_SALES", "FACT_SALES", {{"SALE_ID", "PRIMARY KEY"}, {"AMOUNT", ""}});
  m.transformation("EXP", "Expression", {{"AMOUNT", "AMOUNT * 2"}});
  const SCDAnalysis analysis = detect_scd_pattern(m.node("FACT_SALES"), m.graph, false);
  // Compared with a default analysis as a whole, so a stray signal or column role would fail here
  // too, not just a wrong type.
  EXPECT_EQ(analysis, SCDAnalysis{});
}

// A type-2 dimension with validity dates taken from the source: the primary key and the dates keep
// their roles, the later of two start columns wins.
TEST(ScdDetectTest, TypeTwoWithSourceDatesReadsItsColumnRoles) {
  MappingFixture m;
  m.target("DIM_EMPLOYEE", "DIM_EMPLOYEE",
           {{"EMPLOYEE_ID", "Primary Key"},
            {"NAME", ""},
            {"EFF_START_DATE", ""},
            {"VALID_FROM", ""},
            {"EFF_END_DATE", ""},
            {"CURRENT_FLAG", "NOT A KEY"}});
  // The table name is written in lower case and still has to match DIM_EMPLOYEE: the high
  // confidence below rests on this lookup being recognised.
  m.lookup("LKP_DIM", "dim_employee", "EMPLOYEE_ID = IN_EMPLOYEE_ID");
  m.transformation("SQ_EMP", "Source Qualifier", {{"EMPLOYEE_ID"}, {"NAME"}, {"HIRED_ON"}});
  m.connect("SQ_EMP", "EMPLOYEE_ID", "DIM_EMPLOYEE", "EMPLOYEE_ID");
  // Both start columns take HIRED_ON from the source qualifier. No load-time expression lies on
  // that path, so the start date can serve as a timestamp and no check columns are needed.
  m.connect("SQ_EMP", "HIRED_ON", "DIM_EMPLOYEE", "EFF_START_DATE");
  m.connect("SQ_EMP", "HIRED_ON", "DIM_EMPLOYEE", "VALID_FROM");
  const SCDAnalysis analysis = detect_scd_pattern(m.node("DIM_EMPLOYEE"), m.graph, true);
  EXPECT_EQ(analysis.scd_type, SCDType::TYPE_2);
  EXPECT_EQ(analysis.detection_confidence, "high");
  EXPECT_EQ(analysis.effective_start, "VALID_FROM");
  EXPECT_EQ(analysis.effective_end, "EFF_END_DATE");
  EXPECT_EQ(analysis.current_flag, "CURRENT_FLAG");
  EXPECT_EQ(analysis.unique_key, ScdKey("EMPLOYEE_ID"));
  EXPECT_FALSE(analysis.effective_start_at_load_time);
  EXPECT_EQ(analysis.check_columns, std::nullopt);
  EXPECT_EQ(analysis.previous_value_columns, std::nullopt);
  EXPECT_EQ(choose_snapshot_strategy(analysis), (SnapshotStrategy{"timestamp", "VALID_FROM", std::nullopt}));
}

TEST(ScdDetectTest, SeveralPrimaryKeyColumnsFormAListKey) {
  MappingFixture m;
  // Key types match whatever their case, and the list follows the column order. With a single key
  // column the key is a plain string instead. There is no lookup and no SYSDATE, so the confidence
  // stays low.
  m.target("T", "DIM_ORDER_LINE",
           {{"ORDER_ID", "PRIMARY KEY"},
            {"LINE_NO", "primary key"},
            {"NOTE", ""},
            {"START_DATE", ""},
            {"END_DATE", ""}});
  const SCDAnalysis analysis = detect_scd_pattern(m.node("T"), m.graph, false);
  EXPECT_EQ(analysis.detection_confidence, "low");
  EXPECT_EQ(analysis.unique_key, ScdKey(std::vector<std::string>{"ORDER_ID", "LINE_NO"}));
}

// The common real-world type 2: a Sequence Generator numbers every version, the start date is the
// load's SYSDATE carried through a router group. The snapshot must key on the looked-up business
// key and compare business columns, since the start date differs on every run.
TEST(ScdDetectTest, TypeTwoStampedAtLoadTimeKeysOnTheLookupAndChecksBusinessColumns) {
  MappingFixture m;
  // The instance name ends in 1 while the table is DIM_EMPLOYEE; the lookup below refers to the
  // table, so the match cannot go by the instance name. The primary key SK_EMP is fed by the
  // sequence and must not become the snapshot key.
  m.target("DIM_EMPLOYEE1", "DIM_EMPLOYEE",
           {{"SK_EMP", "PRIMARY KEY"},
            {"EMPLOYEE_ID", "NOT A KEY"},
            {"FIRST_NAME", ""},
            {"SALARY", ""},
            {"LOADED_BY", ""},
            {"START_DATE", ""},
            {"END_DATE", ""},
            {"IS_CURRENT", ""}});
  m.transformation("SEQ", "Sequence", {{"NEXTVAL"}, {"CURRVAL"}});
  // Only the equality names a key column. SK_EMP is compared with >=, so it does not join the key.
  m.lookup("LKP_DIM", "DIM_EMPLOYEE", "EMPLOYEE_ID = IN_EMPLOYEE_ID AND SK_EMP >= IN_SK");
  m.transformation("EXP", "Expression",
                   {{"EMPLOYEE_ID"},
                    {"FIRST_NAME", "FIRST_NAME"},
                    {"SALARY", "SALARY"},
                    {"load_ts", "SYSTIMESTAMP()"},
                    {"load_user", "$$LOAD_USER"},
                    {"end_ts", "TO_DATE('31-12-2099','DD-MM-YYYY')"}});
  // The third value names the input port that an output copies. START_DATE is followed from
  // load_ts1 to load_ts inside the router, then over the connector to EXP, where SYSTIMESTAMP() is
  // found. Without that reference the path would end at the router.
  m.transformation("RTR", "Router",
                   {{"load_ts"},
                    {"load_ts1", std::nullopt, "load_ts"},
                    {"EMPLOYEE_ID"},
                    {"EMPLOYEE_ID1", std::nullopt, "EMPLOYEE_ID"}});
  m.connect("SEQ", "NEXTVAL", "DIM_EMPLOYEE1", "SK_EMP");
  m.connect("EXP", "load_ts", "RTR", "load_ts");
  m.connect("EXP", "EMPLOYEE_ID", "RTR", "EMPLOYEE_ID");
  m.connect("RTR", "load_ts1", "DIM_EMPLOYEE1", "START_DATE");
  m.connect("RTR", "EMPLOYEE_ID1", "DIM_EMPLOYEE1", "EMPLOYEE_ID");
  m.connect("EXP", "FIRST_NAME", "DIM_EMPLOYEE1", "FIRST_NAME");
  m.connect("EXP", "SALARY", "DIM_EMPLOYEE1", "SALARY");
  m.connect("EXP", "load_user", "DIM_EMPLOYEE1", "LOADED_BY");
  m.connect("EXP", "end_ts", "DIM_EMPLOYEE1", "END_DATE");

  const SCDAnalysis analysis = detect_scd_pattern(m.node("DIM_EMPLOYEE1"), m.graph, true);
  EXPECT_EQ(analysis.scd_type, SCDType::TYPE_2);
  EXPECT_EQ(analysis.detection_confidence, "high");
  EXPECT_EQ(analysis.effective_start, "START_DATE");
  EXPECT_TRUE(analysis.effective_start_at_load_time);
  EXPECT_EQ(analysis.unique_key, ScdKey("EMPLOYEE_ID"));
  // Eight columns shrink to two: the key EMPLOYEE_ID, the generated SK_EMP, both dates, the flag
  // IS_CURRENT and LOADED_BY, which is fed by a mapping parameter, all drop out.
  EXPECT_EQ(analysis.check_columns, (std::vector<std::string>{"FIRST_NAME", "SALARY"}));
  EXPECT_EQ(choose_snapshot_strategy(analysis),
            (SnapshotStrategy{"check", std::nullopt, std::vector<std::string>{"FIRST_NAME", "SALARY"}}));
}

// The key the lookup compares names a row across its versions; the primary key stays only
// without such a lookup. An inequality in the condition is no key.
TEST(ScdDetectTest, TheLookupConditionGivesTheKey) {
  struct Case {
    std::string condition;
    ScdKey key;
  };
  // An empty condition falls back to the primary key. Names are matched regardless of case and
  // come back in the target's spelling, so product_code gives PRODUCT_CODE. In the third case the
  // lower-case "and" and the missing spaces still split into two equalities, and the <= comparison
  // is left out. The = inside != is no equality either, so the last case falls back too.
  const std::vector<Case> cases = {
      {"", "PRODUCT_SK"},
      {"product_code = IN_CODE", "PRODUCT_CODE"},
      {"PRODUCT_CODE = IN_CODE and REGION=IN_REGION AND START_DATE <= IN_DATE",
       std::vector<std::string>{"PRODUCT_CODE", "REGION"}},
      {"IN_X != PRICE", "PRODUCT_SK"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.condition);
    MappingFixture m;
    m.target("T", "DIM_PRODUCT",
             {{"PRODUCT_SK", "PRIMARY KEY"},
              {"PRODUCT_CODE", ""},
              {"REGION", ""},
              {"START_DATE", ""},
              {"END_DATE", ""}});
    m.lookup("LKP", "DIM_PRODUCT", c.condition);
    // This lookup reads another table, but its REGION is also a column of the target. It must not
    // add to the key, or the second case would give two columns.
    m.lookup("LKP_OTHER", "DIM_REGION", "REGION = IN_REGION");
    EXPECT_EQ(detect_scd_pattern(m.node("T"), m.graph, false).unique_key, c.key);
  }
}

// Flags alone make a type 2 without a start date: the snapshot checks every column.
TEST(ScdDetectTest, TypeTwoWithFlagsOnly) {
  MappingFixture m;
  m.target("T", "DIM_STORE", {{"STORE_ID", ""}, {"IS_CURRENT", ""}, {"ROW_STATUS", ""}});
  // The SYSDATE port is connected to nothing and still counts as a signal, raising the confidence
  // from low to medium.
  m.transformation("EXP", "Expression", {{"TS", "SYSDATE"}});
  const SCDAnalysis analysis = detect_scd_pattern(m.node("T"), m.graph, false);
  EXPECT_EQ(analysis.scd_type, SCDType::TYPE_2);
  EXPECT_EQ(analysis.detection_confidence, "medium");
  // Both IS_CURRENT and ROW_STATUS qualify as flags, and the later column wins.
  EXPECT_EQ(analysis.current_flag, "ROW_STATUS");
  EXPECT_EQ(analysis.effective_start, std::nullopt);
  EXPECT_EQ(analysis.unique_key, std::nullopt);
  // With neither a start date nor check columns, the strategy falls back to the single entry
  // "all".
  EXPECT_EQ(choose_snapshot_strategy(analysis),
            (SnapshotStrategy{"check", std::nullopt, std::vector<std::string>{"all"}}));
}

TEST(ScdDetectTest, TypeThreeListsItsPreviousValuePairs) {
  MappingFixture m;
  // prior_Status pairs with STATUS although the case differs. PREV_CITY has no CITY column beside
  // it and so gives no pair.
  m.target("T", "DIM_CUSTOMER",
           {{"CUSTOMER_ID", "PRIMARY KEY"}, {"STATUS", ""}, {"prior_Status", ""}, {"PREV_CITY", ""}});
  m.lookup("LKP", "DIM_CUSTOMER");
  const SCDAnalysis analysis = detect_scd_pattern(m.node("T"), m.graph, true);
  EXPECT_EQ(analysis.scd_type, SCDType::TYPE_3);
  EXPECT_EQ(analysis.detection_confidence, "high");
  // The current name is what remains of the previous column's name after its prefix, hence
  // "Status" and not the column's own spelling "STATUS".
  EXPECT_EQ(analysis.previous_value_columns,
            (std::vector<PreviousValuePair>{{.current = "Status", .previous = "prior_Status"}}));
  EXPECT_EQ(analysis.unique_key, std::nullopt);
  EXPECT_EQ(analysis.effective_start, std::nullopt);
}

TEST(ScdDetectTest, TypeThreeExtractionGivesAnEmptyListWithoutPairs) {
  MappingFixture m;
  m.target("T", "DIM", {{"PREV_STATUS", ""}});
  SCDAnalysis analysis;
  // Called directly, because only the extraction is of interest here. It sets an empty list, which
  // differs from the absent value left when the extraction does not run.
  detail::extract_type3_metadata(m.node("T"), analysis);
  EXPECT_EQ(analysis.previous_value_columns, std::vector<PreviousValuePair>{});
}

TEST(ScdDetectTest, TypeTwoExtractionOnAnUnresolvedTargetLeavesEverythingAbsent) {
  SCDAnalysis analysis{.scd_type = SCDType::TYPE_2};
  // The node has a name but no definition to read columns from. The analysis must come back
  // unchanged, with just the type it was given.
  detail::extract_type2_metadata(inf::reader::GraphNode{.instance_name = "T"}, analysis);
  EXPECT_EQ(analysis, (SCDAnalysis{.scd_type = SCDType::TYPE_2}));
}

// The effective dates outrank previous-value columns, which keep no pairs then.
TEST(ScdDetectTest, DatesOutrankPreviousValues) {
  MappingFixture m;
  // STATUS and PREV_STATUS would form a pair under type 3, so the absent list shows that the type
  // 3 extraction was not run.
  m.target("T", "DIM_CUSTOMER",
           {{"STATUS", ""}, {"PREV_STATUS", ""}, {"EFF_START_DATE", ""}, {"EFF_END_DATE", ""}});
  m.lookup("LKP", "DIM_CUSTOMER");
  const SCDAnalysis analysis = detect_scd_pattern(m.node("T"), m.graph, false);
  EXPECT_EQ(analysis.scd_type, SCDType::TYPE_2);
  EXPECT_EQ(analysis.previous_value_columns, std::nullopt);
  EXPECT_EQ(analysis.effective_end, "EFF_END_DATE");
  // The signal that lost stays in the list, after those for the dates and the lookup; only the
  // classification passes it over.
  ASSERT_EQ(analysis.signals.size(), 3u);
  EXPECT_EQ(analysis.signals[2].signal_type, "previous_value_columns");
}

}  // namespace
}  // namespace vz::core
