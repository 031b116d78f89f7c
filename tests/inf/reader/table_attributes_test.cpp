/*
 * Checks how one named setting is resolved when a session, an instance and a transformation may
 * each hold it, and how the helpers for a plain list, yes flags and whole numbers read their
 * input. The precedence test turns name/value pairs into the three levels, joins them with
 * scope_of and asks for a single name, so that each row isolates one rule. The other tests call
 * the helpers directly on small inputs.
 */
#include "inf/reader/table_attributes.hpp"

#include <gtest/gtest.h>

namespace vz::inf::reader {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Definitions and instances hold TableAttribute records while a session holds Attribute records,
// hence two builders that fill the same two fields.
std::vector<model::TableAttribute> table_attributes(const Pairs& pairs) {
  std::vector<model::TableAttribute> out;
  for (const auto& [name, value] : pairs) out.push_back({.name = name, .value = value});
  return out;
}

std::vector<model::Attribute> attributes(const Pairs& pairs) {
  std::vector<model::Attribute> out;
  for (const auto& [name, value] : pairs) out.push_back({.name = name, .value = value});
  return out;
}

TEST(TableAttributesTest, SessionThenInstanceThenTransformation) {
  struct Row {
    const char* label;
    Pairs session, instance, transformation;
    // No value means that no level holds a non-blank one.
    std::optional<std::string> expected;
  };
  const std::vector<Row> rows = {
      {"transformation only", {}, {}, {{"Sql Query", "T"}}, "T"},
      {"instance over transformation", {}, {{"Sql Query", "I"}}, {{"Sql Query", "T"}}, "I"},
      {"session over both", {{"Sql Query", "S"}}, {{"Sql Query", "I"}}, {{"Sql Query", "T"}}, "S"},
      {"a blank session value is absent", {{"Sql Query", "  "}}, {{"Sql Query", "I"}}, {}, "I"},
      {"a blank instance value is absent", {}, {{"Sql Query", ""}}, {{"Sql Query", "T"}}, "T"},
      {"any letter case", {}, {}, {{"SQL QUERY", "T"}}, "T"},
      {"the last of one level wins", {}, {}, {{"Sql Query", "A"}, {"sql query", "B"}}, "B"},
      {"a later blank does not reset", {}, {}, {{"Sql Query", "A"}, {"Sql Query", "\n"}}, "A"},
      {"kept as stored", {}, {}, {{"Sql Query", " A "}}, " A "},
      {"none", {}, {}, {{"Other", "X"}}, std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    const model::Transformation transformation{.name = "SQ",
                                               .table_attributes = table_attributes(row.transformation)};
    // The instance is named SQ_1 and its transformation SQ, so session values can only be matched
    // by the instance's name.
    const model::Instance instance{.name = "SQ_1", .table_attributes = table_attributes(row.instance)};
    model::Session session{.name = "s"};
    // Values of another instance never count.
    session.transformation_insts.push_back(
        {.sinstance_name = "OTHER", .attributes = attributes({{"Sql Query", "O"}})});
    // Added after OTHER, so taking the first entry would give "O". With an empty row.session this
    // entry still exists without attributes, and the lookup has to fall through to the instance.
    session.transformation_insts.push_back({.sinstance_name = "SQ_1", .attributes = attributes(row.session)});
    const AttributeScope scope = scope_of(&instance, &transformation, &session);
    EXPECT_EQ(table_attribute(scope, "Sql Query"), row.expected);
    // A table attribute found keeps its record; a session's value has none.
    if (const auto found = find_table_attribute(scope, "Sql Query"))
      EXPECT_EQ(found->record == nullptr, !row.session.empty() && row.expected == "S");
  }
}

TEST(TableAttributesTest, TheFirstOfTwoSpellingsThatIsSet) {
  const model::Transformation filter{
      .name = "F", .table_attributes = table_attributes({{"FilterCondition", "A > 1"}, {"Tracing", ""}})};
  const auto scope = scope_of(filter);
  // "Filter Condition" is not stored, so the search goes on to the second spelling.
  const auto found = find_table_attribute(scope, {"Filter Condition", "FilterCondition"});
  ASSERT_TRUE(found);
  EXPECT_EQ(*found->value, "A > 1");
  // Tracing is stored but blank, which counts as unset, and Missing is not stored at all, so
  // neither spelling yields a value.
  EXPECT_FALSE(find_table_attribute(scope, {"Tracing", "Missing"}));
  // Parsed on demand when the reading pipeline did not.
  EXPECT_TRUE(attribute_expression(*found));
}

TEST(TableAttributesTest, OneListOfSettings) {
  // The second entry is the answer: it comes after "Insert", and the blank third one does not
  // count.
  const auto list = attributes({{"Treat source rows as", "Insert"},
                                {"treat source rows as", "Update"},
                                {"Treat source rows as", " "}});
  ASSERT_TRUE(last_attribute(list, "Treat Source Rows As"));
  EXPECT_EQ(last_attribute(list, "Treat Source Rows As")->value, "Update");
  EXPECT_EQ(last_attribute(list, "Missing"), nullptr);
  EXPECT_TRUE(is_yes(std::string(" yes ")));
  EXPECT_FALSE(is_yes(std::string("NO")));
  EXPECT_FALSE(is_yes(std::nullopt));
}

TEST(TableAttributesTest, WholeNumbers) {
  EXPECT_EQ(whole_number(" 12 "), 12);
  EXPECT_EQ(whole_number("+7"), 7);
  EXPECT_EQ(whole_number("-3"), -3);
  EXPECT_EQ(whole_number("3.5"), std::nullopt);
  // The number is beyond the range of a 64-bit integer and gives no value, neither a clamped nor a
  // wrapped one.
  EXPECT_EQ(whole_number("99999999999999999999999"), std::nullopt);
  EXPECT_EQ(whole_number(""), std::nullopt);
}

}  // namespace
}  // namespace vz::inf::reader
