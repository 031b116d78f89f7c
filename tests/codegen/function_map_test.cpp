// The function table: built from its stored JSON form, looked up by upper-cased name, and covering
// every function the expression translator knows.
#include <gtest/gtest.h>

#include <set>

#include "codegen/function_map.hpp"
#include "dbt/expr_funcs.hpp"

namespace vz::codegen {
namespace {

// Builds one table entry with all six fields. Both arguments go into the JSON unescaped, so they
// must not contain quotes or backslashes.
std::string entry(std::string_view name, std::string_view zt = "zt.f") {
  return std::string(R"({"informatica_name": ")") + std::string(name) + R"(", "zt_function": ")" +
         std::string(zt) +
         R"(", "snowpark_function": "", "param_transform": "none", "confidence": "exact", "notes": "n"})";
}

TEST(FunctionMapTest, CoversEveryFunctionOfTheExpressionTranslator) {
  // A set, so that a name found in more than one family counts once.
  std::set<std::string> names;
  for (const auto* family :
       {&dbt::detail::aggregate_window_functions(), &dbt::detail::conditional_choice_functions(),
        &dbt::detail::date_functions(), &dbt::detail::string_conversion_functions(),
        &dbt::detail::numeric_encoding_functions()})
    for (const auto& row : *family) names.emplace(row.name);
  EXPECT_EQ(names.size(), 113u);
  for (const auto& name : names) {
    const FunctionMapping* mapping = get_mapping(name);
    ASSERT_NE(mapping, nullptr) << name;
    EXPECT_EQ(mapping->zt_function.rfind("zt.", 0), 0u) << name;
    EXPECT_FALSE(mapping->notes.empty()) << name;
  }
  // Each name was found above, so equal sizes mean that the table holds no function the translator
  // does not know.
  EXPECT_EQ(function_map().size(), names.size());
}

TEST(FunctionMapTest, LooksUpTheNameInCapitalsOnly) {
  ASSERT_NE(get_mapping("substr"), nullptr);
  // Compares pointers: both spellings must lead to the same stored entry, not to two equal ones.
  EXPECT_EQ(get_mapping("SuBsTr"), get_mapping("SUBSTR"));
  EXPECT_EQ(get_mapping(" SUBSTR"), nullptr);
  EXPECT_EQ(get_mapping("NO_SUCH_FUNCTION"), nullptr);
  EXPECT_EQ(get_mapping("IN")->zt_function, "zt.isin");  // never the Python keyword
}

TEST(FunctionMapTest, BuildsFromTheStoredTable) {
  const FunctionMap map = build_function_map(
      "[" + entry("ABS", "zt.first") + ", " + entry("abs") + ", " + entry("ABS", "zt.second") + "]",
      "table.json");
  // Three entries give two keys: the second "ABS" replaces the first, while "abs" stays a key of
  // its own.
  EXPECT_EQ(map.size(), 2u);
  EXPECT_EQ(map.at("ABS").zt_function, "zt.second");  // a later entry of the same name wins
  EXPECT_TRUE(map.contains("abs"));                   // stored as written
  EXPECT_TRUE(build_function_map("[]", "table.json").empty());
}

TEST(FunctionMapTest, RejectsAMalformedTableNamingTheEntry) {
  // Cuts the closing brace off a complete entry and appends a seventh member, so that only the
  // number of members is wrong.
  const std::string surplus = entry("ABS").substr(0, entry("ABS").size() - 1) + R"(, "extra": "x"})";
  const std::string missing = R"([{"informatica_name": "ABS"}])";
  // Has all six members, so it passes the count check and fails on the number given for
  // zt_function.
  const std::string not_text = R"([{"informatica_name": "ABS", "zt_function": 1, "snowpark_function": "",
                                    "param_transform": "", "confidence": "", "notes": ""}])";
  // Entries are numbered from 0: the surplus one stands second, after a good entry, and is
  // reported as entry 1.
  for (const auto& [text, message] : std::vector<std::pair<std::string, std::string>>{
           {"{}", "table.json: the function table is not a JSON array"},
           {"[1]", "table.json: entry 0: not an object"},
           {"[" + entry("A") + ", " + surplus + "]",
            "table.json: entry 1: has 7 members, expected the 6 fields"},
           {missing, "table.json: entry 0: has 1 members, expected the 6 fields"},
           {not_text, "table.json: entry 0: member 'zt_function' is not text"},
       }) {
    SCOPED_TRACE(text);
    try {
      build_function_map(text, "table.json");
      // Reached only when the table was accepted, which would otherwise let the case pass
      // unnoticed.
      ADD_FAILURE() << "no error";
    } catch (const std::invalid_argument& error) {
      EXPECT_EQ(error.what(), message);
    }
  }
}

}  // namespace
}  // namespace vz::codegen
