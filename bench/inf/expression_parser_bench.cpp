// Expression parsing speed: nested IIFs of growing length (the time must grow linearly with the text),
// long flat expressions, and a typical port expression.
#include <benchmark/benchmark.h>

#include <string>

#include "inf/parser/expression_parser.hpp"

namespace {

using vz::inf::parser::parse_expression;

// IIF(COL_1 = 1, 'V1', IIF(COL_2 = 2, 'V2', ... NULL)...) of at least `length` characters.
std::string nested_iif(std::size_t length) {
  std::string open, close;
  for (int i = 1; open.size() + close.size() + 4 < length; ++i) {
    open += "IIF(COL_" + std::to_string(i) + " = " + std::to_string(i) + ", 'V" + std::to_string(i) + "', ";
    close += ")";
  }
  return open + "NULL" + close;
}

// DECODE(X, 1, 'a', 2, 'b', ...) of at least `length` characters: one wide argument list.
std::string wide_decode(std::size_t length) {
  std::string out = "DECODE(STATUS_CODE";
  for (int i = 1; out.size() < length; ++i)
    out += ", " + std::to_string(i) + ", 'STATUS " + std::to_string(i) + "'";
  return out + ")";
}

// A + B || C ... of at least `length` characters: one long chain of infix operators.
std::string long_chain(std::size_t length) {
  std::string out = "AMOUNT_0";
  for (int i = 1; out.size() < length; ++i) {
    out += i % 3 ? " + AMOUNT_" : " || AMOUNT_";
    out += std::to_string(i);
  }
  return out;
}

void run(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    auto tree = parse_expression(text);
    if (!tree) state.SkipWithError("did not parse");
    benchmark::DoNotOptimize(tree);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.SetComplexityN(static_cast<std::int64_t>(text.size()));
}

void BM_NestedIif(benchmark::State& state) {
  run(state, nested_iif(static_cast<std::size_t>(state.range(0))));
}
BENCHMARK(BM_NestedIif)->RangeMultiplier(2)->Range(625, 10000)->Arg(10000)->Complexity(benchmark::oN);

void BM_WideDecode(benchmark::State& state) {
  run(state, wide_decode(static_cast<std::size_t>(state.range(0))));
}
BENCHMARK(BM_WideDecode)->RangeMultiplier(4)->Range(625, 10000)->Arg(10000)->Complexity(benchmark::oN);

void BM_LongChain(benchmark::State& state) {
  run(state, long_chain(static_cast<std::size_t>(state.range(0))));
}
BENCHMARK(BM_LongChain)->RangeMultiplier(4)->Range(625, 10000)->Arg(10000)->Complexity(benchmark::oN);

void BM_TypicalPortExpression(benchmark::State& state) {
  run(state, "IIF(ISNULL(CUST_NAME), 'UNKNOWN', LTRIM(RTRIM(UPPER(CUST_NAME)))) -- normalised name");
}
BENCHMARK(BM_TypicalPortExpression);

}  // namespace
