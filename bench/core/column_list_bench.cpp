// The column lists of a chain of N lookups, each the one before without the 8 columns its ports shadow,
// then those 8 and a key and a value of its own, every list kept (as the audit records keep them): made
// over the list before (`shared`) or as a copy of the names kept (`copied`, how they were made before).
// Per N: the time to make the chain, the heap it holds (`heap_MB`), the time to read every name of every
// list (`read_ns_per_name`), to read a name by place at random (`at_ns`) and to ask each list what the
// next lookup asks (`ask_ns_per_list`: its ports' places, then whether a name stands twice).
#include <malloc.h>

#include <chrono>
#include <cstddef>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <benchmark/benchmark.h>

#include "core/column_list.hpp"

namespace {

using vz::core::ColumnList;
constexpr std::size_t kShared = 8;

double heap_bytes() { return static_cast<double>(mallinfo2().uordblks); }

std::vector<ColumnList> chain(std::size_t n, bool shared) {
  std::vector<std::string> ports;
  for (std::size_t c = 1; c <= kShared; ++c) ports.push_back("C" + std::to_string(c));
  std::vector<ColumnList> lists{ColumnList(ports)};
  lists.reserve(n + 1);
  for (std::size_t i = 1; i <= n; ++i) {
    const ColumnList& before = lists.back();
    const std::size_t from = before.size() - kShared - (i > 1 ? 2 : 0);
    std::vector<std::size_t> places;
    for (std::size_t c = 0; c < kShared; ++c) places.push_back(from + c);
    ColumnList next;
    if (shared) {
      next = before.without(places);
    } else {
      std::vector<std::string> kept;
      kept.reserve(before.size());
      for (std::size_t p = 0; p < before.size(); ++p)
        if (p < from || p >= from + kShared) kept.push_back(before[p]);
      next = ColumnList(std::move(kept));
    }
    for (const auto& port : ports) next.push_back(port);
    next.push_back("KEY_" + std::to_string(i));
    next.push_back("VAL_" + std::to_string(i));
    lists.push_back(std::move(next));
  }
  return lists;
}

void BM_LookupChainLists(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const bool shared = state.range(1) != 0;
  double heap = 0, read_ns = 0, at_ns = 0, ask_ns = 0;
  for (auto _ : state) {
    malloc_trim(0);
    const double heap_before = heap_bytes();
    const auto start = std::chrono::steady_clock::now();
    std::vector<ColumnList> lists = chain(n, shared);
    const auto made = std::chrono::steady_clock::now();
    state.SetIterationTime(std::chrono::duration<double>(made - start).count());
    heap = heap_bytes() - heap_before;

    std::size_t names = 0, length = 0;
    const auto read_start = std::chrono::steady_clock::now();
    for (const auto& list : lists)
      for (const auto& name : list) length += name.size(), ++names;
    const auto read_end = std::chrono::steady_clock::now();
    read_ns =
        std::chrono::duration<double, std::nano>(read_end - read_start).count() / static_cast<double>(names);

    std::mt19937_64 random(7);
    constexpr std::size_t kReads = 1'000'000;
    const auto at_start = std::chrono::steady_clock::now();
    for (std::size_t r = 0; r < kReads; ++r) {
      const auto& list = lists[random() % lists.size()];
      length += list[random() % list.size()].size();
    }
    const auto at_end = std::chrono::steady_clock::now();
    at_ns = std::chrono::duration<double, std::nano>(at_end - at_start).count() / kReads;

    const std::vector<std::string_view> asked{"c1", "c2", "c3", "c4", "c5", "c6", "c7", "c8", "key", "val"};
    const auto ask_start = std::chrono::steady_clock::now();
    for (const auto& list : lists) {
      length += list.find_folded(asked).size();
      length += list.find_folded("c1").size();
      length += static_cast<std::size_t>(list.has_repeats());
    }
    const auto ask_end = std::chrono::steady_clock::now();
    ask_ns = std::chrono::duration<double, std::nano>(ask_end - ask_start).count() /
             static_cast<double>(lists.size());
    benchmark::DoNotOptimize(length);
  }
  state.counters["heap_MB"] = heap / 1e6;
  state.counters["read_ns_per_name"] = read_ns;
  state.counters["at_ns"] = at_ns;
  state.counters["ask_ns_per_list"] = ask_ns;
}

BENCHMARK(BM_LookupChainLists)
    ->ArgNames({"n", "shared"})
    // Copies of 12,000 lookups' lists would hold 144 M names (about 5 GB): they stop at 3,000.
    ->Args({300, 0})
    ->Args({1200, 0})
    ->Args({3000, 0})
    ->Args({300, 1})
    ->Args({1200, 1})
    ->Args({3000, 1})
    ->Args({12000, 1})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
