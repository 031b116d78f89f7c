/*
 * Checks the plain records behind the update strategy analysis without parsing an expression: the
 * flags derived from the action set, the conversion between actions and their DD_ names, and the
 * dictionary form of a reject reason. The records are filled by hand, so the results do not depend
 * on the parser.
 */
#include <gtest/gtest.h>

#include "dbt/update_strategy.hpp"

namespace vz::dbt {
namespace {

TEST(UpdateStrategyRecords, DerivedFlags) {
  using enum DmlAction;
  struct Row {
    std::set<DmlAction> actions;
    bool reject, update, del, insert_only;
  };
  // insert_only needs the set to be exactly {INSERT}: an empty set gives false, and so does INSERT
  // together with REJECT.
  const std::vector<Row> rows = {
      {{}, false, false, false, false},
      {{INSERT}, false, false, false, true},
      {{INSERT, REJECT}, true, false, false, false},
      {{UPDATE, DELETE}, false, true, true, false},
  };
  for (const auto& row : rows) {
    UpdateStrategyAnalysis analysis;
    analysis.actions = row.actions;
    EXPECT_EQ(analysis.has_reject(), row.reject);
    EXPECT_EQ(analysis.has_update(), row.update);
    EXPECT_EQ(analysis.has_delete(), row.del);
    EXPECT_EQ(analysis.is_insert_only(), row.insert_only);
  }
}

TEST(UpdateStrategyRecords, ActionNamesAreExact) {
  for (const auto action : {DmlAction::INSERT, DmlAction::UPDATE, DmlAction::DELETE, DmlAction::REJECT}) {
    EXPECT_EQ(action_from_dd_name(action_value(action)), action);
  }
  EXPECT_EQ(action_value(DmlAction::REJECT), "DD_REJECT");
  // The name lookup neither folds case nor trims, so a trailing blank is enough to make it fail.
  EXPECT_FALSE(action_from_dd_name("dd_insert"));
  EXPECT_FALSE(action_from_dd_name("DD_INSERT "));
}

TEST(UpdateStrategyRecords, RejectReasonDictionary) {
  const RejectReason conditional{"AMT < 0", "AMT < 0", "INVALID_AMT"};
  EXPECT_EQ(conditional.to_dict().dump(),
            R"({"condition":"AMT < 0","sql_condition":"AMT < 0","reason":"INVALID_AMT"})");
  const RejectReason unconditional{std::nullopt, std::nullopt, "Bad row"};
  // Absent conditions are written as null and their keys stay in place.
  EXPECT_EQ(unconditional.to_dict().dump(), R"({"condition":null,"sql_condition":null,"reason":"Bad row"})");
}

}  // namespace
}  // namespace vz::dbt
