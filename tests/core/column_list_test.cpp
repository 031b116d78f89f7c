#include "core/column_list.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace vz::core {
namespace {

using Names = std::vector<std::string>;

Names names_of(const ColumnList& list) { return {list.begin(), list.end()}; }

Names numbered(const std::string& stem, std::size_t count) {
  Names out;
  for (std::size_t i = 0; i < count; ++i) out.push_back(stem + std::to_string(i));
  return out;
}

TEST(ColumnList, AddingToACopyLeavesTheOriginalAndEarlierCopiesAsTheyWere) {
  const ColumnList base(Names{"A", "B"});
  ColumnList first = base;
  first.push_back("C");  // in place: base ends where its names do
  ColumnList second = base;
  second.push_back("D");  // base's names are taken further already: a copy
  ColumnList third = first;
  third.push_back("E");
  first.push_back("F");  // `third` took the slot after C: a copy
  EXPECT_EQ(names_of(base), (Names{"A", "B"}));
  EXPECT_EQ(names_of(first), (Names{"A", "B", "C", "F"}));
  EXPECT_EQ(names_of(second), (Names{"A", "B", "D"}));
  EXPECT_EQ(names_of(third), (Names{"A", "B", "C", "E"}));
  EXPECT_EQ(base.size(), 2U);
  EXPECT_EQ(third.back(), "E");
  EXPECT_EQ(third[2], "C");
}

TEST(ColumnList, GrowsPastEverySegmentBoundaryKeepingEachNameInPlace) {
  // Appended one by one to a list made from a few names and to an empty one, across many segments.
  for (const std::size_t made_with : {std::size_t{0}, std::size_t{3}}) {
    ColumnList list(numbered("M", made_with));
    std::vector<ColumnList> snapshots;
    Names expected = numbered("M", made_with);
    for (std::size_t i = 0; i < 5000; ++i) {
      list.push_back("N" + std::to_string(i));
      expected.push_back("N" + std::to_string(i));
      if (i % 997 == 0) snapshots.push_back(list);
    }
    EXPECT_EQ(names_of(list), expected);
    for (const auto& snapshot : snapshots)
      EXPECT_EQ(names_of(snapshot),
                Names(expected.begin(), expected.begin() + static_cast<long>(snapshot.size())));
    EXPECT_TRUE(list == expected);
  }
}

TEST(ColumnList, TruncatedListsGoOnFromACopy) {
  ColumnList list(Names{"A", "B", "C"});
  ColumnList shorter = list;
  shorter.truncate(1);
  shorter.push_back("X");
  list.push_back("D");
  EXPECT_EQ(names_of(shorter), (Names{"A", "X"}));
  EXPECT_EQ(names_of(list), (Names{"A", "B", "C", "D"}));
  shorter.truncate(0);
  EXPECT_TRUE(shorter.empty());
  EXPECT_TRUE(shorter.find_folded("A").empty());
}

// The first question about a store's names reads them one by one, later ones go through its index, and
// both give the same answers, also for a list that holds fewer of the store's names than the index.
TEST(ColumnList, FindsNamesRegardlessOfLetterCaseTheSameWayEveryTimeItIsAsked) {
  ColumnList longer(Names{"Id", "name", "ID", "Other", "NAME"});
  const ColumnList shorter(Names{"Id", "name", "ID"});
  ColumnList prefix = longer;
  prefix.truncate(3);
  struct Case {
    std::vector<std::string_view> names;
    std::vector<std::size_t> in_longer, in_prefix;
  };
  const std::vector<Case> cases{
      {{"id"}, {0, 2}, {0, 2}},       {{"NAME", "id"}, {0, 1, 2, 4}, {0, 1, 2}},
      {{"other"}, {3}, {}},           {{"missing"}, {}, {}},
      {{"ID", "Id"}, {0, 2}, {0, 2}},
  };
  for (int round = 0; round < 3; ++round)
    for (const auto& c : cases) {
      EXPECT_EQ(longer.find_folded(c.names), c.in_longer) << "round " << round;
      EXPECT_EQ(prefix.find_folded(c.names), c.in_prefix) << "round " << round;
      EXPECT_EQ(shorter.find_folded(c.names), c.in_prefix) << "round " << round;
    }
  // Names added after the index was made are found too.
  longer.push_back("iD");
  EXPECT_EQ(longer.find_folded("id"), (std::vector<std::size_t>{0, 2, 5}));
  // More names than are compared one by one.
  std::vector<std::string_view> many{"x1",  "x2",  "x3",  "x4",  "x5",  "x6",  "x7",  "x8",  "x9",
                                     "x10", "x11", "x12", "x13", "x14", "x15", "x16", "Name"};
  const ColumnList fresh(Names{"Id", "name", "ID", "Other", "NAME"});
  EXPECT_EQ(fresh.find_folded(many), (std::vector<std::size_t>{1, 4}));
  EXPECT_EQ(fresh.find_folded(many), (std::vector<std::size_t>{1, 4}));
}

TEST(ColumnList, TellsRepeatedNamesWithinTheListOnly) {
  ColumnList list(Names{"A", "B", "a"});
  EXPECT_FALSE(list.has_repeats());  // "a" is not "A"
  list.find_folded("a");
  list.find_folded("a");  // the index is made now
  ColumnList repeated = list;
  repeated.push_back("B");
  EXPECT_TRUE(repeated.has_repeats());
  repeated.find_folded("b");
  EXPECT_TRUE(repeated.has_repeats());
  EXPECT_FALSE(list.has_repeats());  // the repeat stands after its end
  EXPECT_FALSE(ColumnList().has_repeats());
}

TEST(ColumnList, ComparesByNames) {
  const ColumnList list(Names{"A", "B"});
  ColumnList same = list;
  EXPECT_TRUE(same == list);
  EXPECT_TRUE(ColumnList(Names{"A", "B"}) == list);
  same.push_back("C");
  EXPECT_FALSE(same == list);
  EXPECT_FALSE(ColumnList(Names{"A", "b"}) == list);
  EXPECT_TRUE(list == (Names{"A", "B"}));
}

// Lists over the same names grow on threads of their own: each ends with its own names.
TEST(ColumnList, CopiesGrowOnSeveralThreadsAtOnce) {
  const ColumnList base(numbered("B", 10));
  constexpr std::size_t kThreads = 4, kAdded = 2000;
  std::vector<ColumnList> grown(kThreads, base);
  {
    std::vector<std::jthread> threads;
    for (std::size_t t = 0; t < kThreads; ++t)
      threads.emplace_back([&, t] {
        for (std::size_t i = 0; i < kAdded; ++i) {
          grown[t].push_back("T" + std::to_string(t) + "_" + std::to_string(i));
          if (i % 500 == 0) grown[t].find_folded("b3");
        }
      });
  }
  for (std::size_t t = 0; t < kThreads; ++t) {
    Names expected = numbered("B", 10);
    for (std::size_t i = 0; i < kAdded; ++i)
      expected.push_back("T" + std::to_string(t) + "_" + std::to_string(i));
    EXPECT_EQ(names_of(grown[t]), expected);
  }
  EXPECT_EQ(names_of(base), numbered("B", 10));
}

}  // namespace
}  // namespace vz::core
