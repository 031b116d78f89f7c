#include "inf/model/text_map.hpp"

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace vz::inf::model {
namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

Entries entries(const TextMap& map) {
  Entries out;
  for (const auto& [key, value] : map) out.emplace_back(key, value);
  return out;
}

// Entries come back as added, whatever their texts hold: empty keys and values, bytes that are zero,
// texts longer than a byte's count, non-ASCII.
TEST(TextMapTest, KeepsEveryEntryInItsOrder) {
  const std::string zero("a\0b", 3);
  const std::string long_value(70000, 'x');
  const std::vector<Entries> rows = {
      {},
      {{"NAME", ""}},
      {{"", "v"}, {"K", ""}},
      {{"A", zero}, {zero, "B"}},
      {{"DESCRIPTION", long_value}, {"\xC3\xA9t\xC3\xA9", "\xE2\x82\xAC"}, {"LAST", "1"}},
  };
  TextMap::Builder builder;  // one builder for every row: nothing of one map reaches the next
  for (const auto& row : rows) {
    SCOPED_TRACE(row.size());
    for (const auto& [key, value] : row) builder.add(key, value);
    const TextMap map = builder.take();
    EXPECT_EQ(entries(map), row);
    EXPECT_EQ(map.size(), row.size());
    EXPECT_EQ(map.empty(), row.empty());
    for (const auto& [key, value] : row) EXPECT_EQ(map.find(key), std::optional<std::string_view>(value));
    EXPECT_EQ(map.find("MISSING"), std::nullopt);
  }
}

TEST(TextMapTest, LookUpBySetAndAt) {
  TextMap map{{"A", "1"}, {"B", ""}};
  EXPECT_EQ(map.at("B"), "");
  EXPECT_TRUE(map.contains("B"));
  EXPECT_THROW((void)map.at("C"), std::out_of_range);

  map.set("A", "one");  // in its place
  map.set("C", "3");    // at the end
  map.set("B", std::string(300, 'b'));
  EXPECT_EQ(entries(map), (Entries{{"A", "one"}, {"B", std::string(300, 'b')}, {"C", "3"}}));

  TextMap empty;
  empty.set("K", "v");
  EXPECT_EQ(empty, (TextMap{{"K", "v"}}));
}

// A copy owns its entries: changing or dropping one map leaves the other as it was.
TEST(TextMapTest, CopiesAreIndependent) {
  auto original = std::make_unique<TextMap>(TextMap{{"A", "1"}, {"B", "2"}});
  TextMap copy = *original;
  copy.set("A", "changed");
  EXPECT_EQ(original->at("A"), "1");
  TextMap assigned;
  assigned = *original;
  original.reset();
  EXPECT_EQ(entries(assigned), (Entries{{"A", "1"}, {"B", "2"}}));
  const TextMap& same = assigned;
  assigned = same;
  EXPECT_EQ(entries(assigned), (Entries{{"A", "1"}, {"B", "2"}}));
  TextMap moved = std::move(assigned);
  EXPECT_EQ(moved.size(), 2u);
}

TEST(TextMapTest, EqualOnlyWithTheSameEntriesInTheSameOrder) {
  const TextMap map{{"A", "1"}, {"B", "2"}};
  EXPECT_EQ(map, (TextMap{{"A", "1"}, {"B", "2"}}));
  const std::vector<TextMap> others = {
      {},
      {{"A", "1"}},
      {{"B", "2"}, {"A", "1"}},
      {{"A", "1"}, {"B", "3"}},
      {{"A", "1"}, {"B", "2"}, {"C", ""}},
      {{"A1", ""}, {"B", "2"}},
  };
  for (const auto& other : others) EXPECT_NE(map, other) << entries(other).size();
}

}  // namespace
}  // namespace vz::inf::model
