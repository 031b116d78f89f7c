#include "core/column_list.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/ascii.hpp"

namespace vz::core {
namespace {

using Names = std::vector<std::string>;

Names names_of(const ColumnList& list) { return {list.begin(), list.end()}; }

Names numbered(const std::string& stem, std::size_t count) {
  Names out;
  for (std::size_t i = 0; i < count; ++i) out.push_back(stem + std::to_string(i));
  return out;
}

std::vector<std::size_t> numbered_places(std::size_t count) {
  std::vector<std::size_t> out(count);
  for (std::size_t i = 0; i < count; ++i) out[i] = i;
  return out;
}

// `names` without the places `places` (any order, repeated, past the end).
Names without(const Names& names, const std::vector<std::size_t>& places) {
  const std::set<std::size_t> left_out(places.begin(), places.end());
  Names out;
  for (std::size_t i = 0; i < names.size(); ++i)
    if (!left_out.contains(i)) out.push_back(names[i]);
  return out;
}

// What a list of `names` answers: where names equal to one of `asked` in any case stand, and whether a
// name stands twice.
std::vector<std::size_t> folded_places(const Names& names, const std::vector<std::string_view>& asked) {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < names.size(); ++i)
    if (std::any_of(asked.begin(), asked.end(),
                    [&](std::string_view name) { return support::ascii::iequals(name, names[i]); }))
      out.push_back(i);
  return out;
}
bool repeats(const Names& names) {
  return std::set<std::string>(names.begin(), names.end()).size() < names.size();
}

// A list holds `expected` by every way of reading it, and answers about it as a list made with them does,
// asked twice (the second answer through an index).
void expect_holds(const ColumnList& list, const Names& expected, const std::vector<std::string_view>& asked,
                  const std::string& where) {
  SCOPED_TRACE(where);
  ASSERT_EQ(list.size(), expected.size());
  EXPECT_EQ(names_of(list), expected);
  for (std::size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(list[i], expected[i]) << "place " << i;
  // One iterator read backwards, and jumping about, across the runs it reads.
  Names backwards;
  for (auto it = list.end(); it != list.begin();) backwards.push_back(*--it);
  EXPECT_EQ(Names(backwards.rbegin(), backwards.rend()), expected);
  auto jumping = list.begin();
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const std::size_t place = (i * 7) % expected.size();
    jumping += static_cast<std::ptrdiff_t>(place) - (jumping - list.begin());
    ASSERT_EQ(*jumping, expected[place]) << "place " << place;
  }
  EXPECT_TRUE(list == expected);
  EXPECT_TRUE(list == ColumnList(expected));
  EXPECT_EQ(list.has_repeats(), repeats(expected));
  for (int round = 0; round < 2; ++round) EXPECT_EQ(list.find_folded(asked), folded_places(expected, asked));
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

// A long list's index answers as its names do: each name in several letter cases and some repeated as
// written, asked again as the list grows (the index grows with it) and for a shorter list over the same
// names asked after the longer one.
TEST(ColumnList, AnIndexOfManyNamesAnswersAsTheNamesDo) {
  Names names;
  for (std::size_t i = 0; i < 3000; ++i) {
    std::string name = "col_" + std::to_string(i % 700);
    if ((i / 700) % 2 == 1) name = support::ascii::upper(name);
    if (i / 700 == 3) name[0] = 'C';
    names.push_back(std::move(name));
  }
  const std::vector<std::string_view> asked = {"COL_5", "col_699", "Col_0", "absent", "", "col_", "col_10"};
  ColumnList list(Names(names.begin(), names.begin() + 1400));  // the same name in two cases, no repeat
  const ColumnList prefix = list;
  expect_holds(list, Names(names.begin(), names.begin() + 1400), asked, "two cases");
  for (std::size_t i = 1400; i < names.size(); ++i) list.push_back(names[i]);
  expect_holds(list, names, asked, "grown: repeats");
  expect_holds(prefix, Names(names.begin(), names.begin() + 1400), asked, "shorter, after the longer");
  // A name repeated as written long after other cases of it.
  Names late = {"X", "x"};
  for (std::size_t i = 0; i < 2000; ++i) late.push_back("n" + std::to_string(i));
  ColumnList once(late);
  late.push_back("x");
  ColumnList twice(late);
  expect_holds(once, Names(late.begin(), late.end() - 1), {"x"}, "no repeat");
  expect_holds(twice, late, {"x"}, "repeated at the end");
  EXPECT_FALSE(once.has_repeats());  // now told by the index
  EXPECT_TRUE(twice.has_repeats());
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

// A list made without some places of another: at the start, in the middle, at the end, all, none, given
// in any order, repeated or past its end; then names added at its end, one of which the kept names bear.
TEST(ColumnList, ListsMadeWithoutSomePlacesOfAnotherHoldTheOthersNamesInOrder) {
  struct Case {
    const char* what;
    std::vector<std::size_t> places;
  };
  const std::vector<Case> cases{
      {"the start", {0, 1}},
      {"the middle", {3, 4, 5}},
      {"the end", {8, 9}},
      {"here and there", {7, 0, 4}},
      {"all", numbered_places(10)},
      {"none", {}},
      {"repeated and past the end", {2, 2, 40, 10}},
  };
  const Names names{"A", "b", "C", "d", "E", "f", "G", "h", "I", "j"};
  const std::vector<std::string_view> asked{"a", "D", "J", "x", "G"};
  for (const bool extended : {false, true}) {
    // Over a list made with its names and over one that grew in place.
    ColumnList base(extended ? Names(names.begin(), names.begin() + 6) : names);
    if (extended)
      for (std::size_t i = 6; i < names.size(); ++i) base.push_back(names[i]);
    for (const auto& c : cases) {
      const std::string where = std::string(c.what) + (extended ? ", over a grown list" : "");
      ColumnList list = base.without(c.places);
      Names expected = without(names, c.places);
      expect_holds(list, expected, asked, where);
      list.push_back("x");
      list.push_back("G");
      expected.push_back("x");
      expected.push_back("G");
      expect_holds(list, expected, asked, where + ", added to");
    }
    expect_holds(base, names, asked, "the base");
  }
}

// Each step of a chain leaves out a run in the middle of the one before and adds as many names and two
// of its own, as lookups one after another do, far deeper than lists are read through one another:
// every list keeps its names and its answers while the later ones are made.
TEST(ColumnList, AChainOfListsEachMadeWithoutSomeOfTheOneBeforeKeepsEveryListsNames) {
  constexpr std::size_t kSteps = 70, kShared = 4;
  std::vector<ColumnList> lists{ColumnList(numbered("C", kShared))};
  std::vector<Names> expected{numbered("C", kShared)};
  for (std::size_t step = 1; step <= kSteps; ++step) {
    const std::size_t size = lists.back().size();
    std::vector<std::size_t> shared_at;
    for (std::size_t i = 0; i < kShared; ++i) shared_at.push_back(size - kShared - (step > 1 ? 2 : 0) + i);
    // The shared names are found where they stand now, as a lookup asks for its ports.
    const Names lowered = numbered("c", kShared);
    ASSERT_EQ(lists.back().find_folded({lowered.begin(), lowered.end()}), shared_at) << "step " << step;
    ColumnList next = lists.back().without(shared_at);
    Names names = without(expected.back(), shared_at);
    for (auto name : numbered("C", kShared)) names.push_back(name);
    for (const auto* own : {"KEY_", "VAL_"}) names.push_back(own + std::to_string(step));
    for (std::size_t i = names.size() - kShared - 2; i < names.size(); ++i) next.push_back(names[i]);
    lists.push_back(std::move(next));
    expected.push_back(std::move(names));
  }
  const std::vector<std::string_view> asked{"c1", "key_1", "VAL_35", "key_70", "missing"};
  for (std::size_t i = 0; i < lists.size(); ++i)
    expect_holds(lists[i], expected[i], asked, "list " + std::to_string(i));
}

// A list made without some names of another is extended in place, as is the other, and neither sees the
// other's names; a copy of it that was added to first makes the list go on from one that reads it.
TEST(ColumnList, AListMadeWithoutSomeNamesAndItsBaseGrowApart) {
  ColumnList base(Names{"A", "B", "C", "D"});
  ColumnList kept = base.without({1});
  kept.push_back("X");  // in place
  base.push_back("E");  // in place too: the kept list reads only the first four
  ColumnList copy = kept;
  copy.push_back("Y");  // in place: `kept` ends where its names do
  kept.push_back("Z");  // `copy` took the slot after X
  ColumnList shorter = kept;
  shorter.truncate(2);  // into the names kept of the base
  shorter.push_back("W");
  ColumnList deeper = copy.without({0, 4});
  deeper.push_back("B");
  const std::vector<std::string_view> asked{"b", "y", "x"};
  expect_holds(base, {"A", "B", "C", "D", "E"}, asked, "base");
  expect_holds(kept, {"A", "C", "D", "X", "Z"}, asked, "kept");
  expect_holds(copy, {"A", "C", "D", "X", "Y"}, asked, "copy");
  expect_holds(shorter, {"A", "C", "W"}, asked, "shorter");
  expect_holds(deeper, {"C", "D", "X", "B"}, asked, "deeper");
  // A repeat among the kept names goes with the name left out, and comes back with a name added.
  const ColumnList repeated(Names{"A", "B", "A", "C"});
  ColumnList once = repeated.without({2});
  expect_holds(once, {"A", "B", "C"}, asked, "repeat left out");
  once.push_back("C");
  expect_holds(once, {"A", "B", "C", "C"}, asked, "repeat added");
  expect_holds(repeated.without({3}), {"A", "B", "A"}, asked, "repeat kept");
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

// Threads that share a list made without some names of another add to their copies of it, make lists
// without some of their names from them, deeper than lists are read through one another, and ask the
// shared list and their own about names, all at once: each ends with its own names.
TEST(ColumnList, ListsMadeWithoutSomeNamesGrowAndAreAskedOnSeveralThreadsAtOnce) {
  ColumnList shared = ColumnList(numbered("B", 40)).without({5, 6, 7, 8, 9, 30});
  shared.push_back("S");
  const Names shared_names = names_of(shared);
  constexpr std::size_t kThreads = 4, kAdded = 1400;
  std::vector<ColumnList> grown(kThreads, shared);
  std::vector<Names> expected(kThreads, shared_names);
  {
    std::vector<std::jthread> threads;
    for (std::size_t t = 0; t < kThreads; ++t)
      threads.emplace_back([&, t] {
        for (std::size_t i = 0; i < kAdded; ++i) {
          const std::string name = "T" + std::to_string(t) + "_" + std::to_string(i);
          grown[t].push_back(name);
          expected[t].push_back(name);
          if (i % 20 == 19) {
            const std::vector<std::size_t> places{0, grown[t].size() - 3};
            grown[t] = grown[t].without(places);
            expected[t] = without(expected[t], places);
          }
          if (i % 50 == 0) {
            EXPECT_EQ(shared.find_folded("b3"), (std::vector<std::size_t>{3}));
            EXPECT_FALSE(shared.has_repeats());
            EXPECT_FALSE(grown[t].has_repeats());
            grown[t].find_folded(std::vector<std::string_view>{"b20", "s", name});
          }
        }
      });
  }
  for (std::size_t t = 0; t < kThreads; ++t)
    expect_holds(grown[t], expected[t], {"t0_5", "B39", "s"}, "thread " + std::to_string(t));
  expect_holds(shared, shared_names, {"b3", "s"}, "shared");
}

}  // namespace
}  // namespace vz::core
