// Costs of the Python-text helpers and of regular-expression matching on typical export texts.
#include <benchmark/benchmark.h>

#include <string>

#include "support/regex.hpp"
#include "support/text.hpp"

namespace {

using vz::support::Regex;
namespace py = vz::support::py;

// The two spaces at each end give strip work on both sides, while the letters are already upper
// case, so upper-casing changes nothing.
const std::string kAsciiAttr = "  CUSTOMER_ID  ";
// Several letters take two bytes in UTF-8, so bytes and characters do not line up. In full Unicode
// case mapping ß becomes SS, which changes the length as well.
const std::string kWideAttr = "  Straße café ÀÉÎ  ";

// Each of the 40 lines holds one NVL( and one TO_NUMBER( call and no ADD_MONTHS; the regex
// benchmarks below get their hits and misses from that mix.
std::string sql_text() {
  std::string sql;
  for (int i = 0; i < 40; ++i) {
    sql += "SELECT NVL(a.col_" + std::to_string(i) + ", 0), SYSDATE, TO_NUMBER(b.x) FROM tab_" +
           std::to_string(i) + " a\n";
  }
  return sql;  // about 3 KB
}

void BM_StripAscii(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(py::strip(kAsciiAttr));
}
BENCHMARK(BM_StripAscii);

void BM_StripWide(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(py::strip(kWideAttr));
}
BENCHMARK(BM_StripWide);

void BM_UpperAscii(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(py::upper(kAsciiAttr));
}
BENCHMARK(BM_UpperAscii);

void BM_UpperWide(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(py::upper(kWideAttr));
}
BENCHMARK(BM_UpperWide);

void BM_TitleWide(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(py::title(kWideAttr));
}
BENCHMARK(BM_TitleWide);

// The first line is 61 characters with its newline, so the cut at 80 falls inside the second line.
void BM_Truncate80(benchmark::State& state) {
  const std::string text = sql_text();
  for (auto _ : state) benchmark::DoNotOptimize(py::truncate_chars(text, 80));
}
BENCHMARK(BM_Truncate80);

void BM_Repr(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(py::repr(kWideAttr));
}
BENCHMARK(BM_Repr);

// Builds the pattern anew on each pass, so compilation is timed; the benchmarks below keep theirs
// in a static to leave that cost out.
void BM_RegexCompile(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(Regex(R"(\bTO_NUMBER\s*\()", Regex::kIgnoreCase));
}
BENCHMARK(BM_RegexCompile);

// ADD_MONTHS does not occur in the text, so a search has to rule out all of it before failing.
void BM_RegexSearchMiss(benchmark::State& state) {
  static const Regex kDate(R"(\bADD_MONTHS\s*\()", Regex::kIgnoreCase);
  const std::string text = sql_text();
  for (auto _ : state) benchmark::DoNotOptimize(kDate.search(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_RegexSearchMiss);

void BM_RegexSubAll(benchmark::State& state) {
  static const Regex kNvl(R"(\bNVL\s*\()", Regex::kIgnoreCase);
  const std::string text = sql_text();
  for (auto _ : state) benchmark::DoNotOptimize(kNvl.sub(text, "COALESCE("));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_RegexSubAll);

// Finds 80 matches per pass, the NVL( and TO_NUMBER( of each line, with the function name
// captured.
void BM_RegexFinditer(benchmark::State& state) {
  static const Regex kCall(R"(([A-Z_][A-Z_0-9]*)\s*\()", Regex::kIgnoreCase);
  const std::string text = sql_text();
  for (auto _ : state) benchmark::DoNotOptimize(kCall.finditer(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_RegexFinditer);

// Anchored matching runs in PCRE2's interpreter (JIT code is compiled for unanchored search only).
void BM_RegexMatchShort(benchmark::State& state) {
  // From the start of the name, EFF_START_DATE matches as EFF_ (START is no listed suffix) and
  // START_DT matches whole; the other two fail.
  static const Regex kStart(R"((?i)(EFF|START|BEGIN|VALID_FROM)[_\s]?(DATE|DT|TS|TIMESTAMP)?)");
  const std::string names[] = {"EFF_START_DATE", "CUSTOMER_ID", "START_DT", "LOAD_TS"};
  for (auto _ : state) {
    for (const std::string& name : names) benchmark::DoNotOptimize(kStart.match(name));
  }
  // The 4 is the number of names and has to change with the array.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * 4));
}
BENCHMARK(BM_RegexMatchShort);

void BM_RegexSearchShort(benchmark::State& state) {
  static const Regex kStart(R"((?i)(EFF|START|BEGIN|VALID_FROM)[_\s]?(DATE|DT|TS|TIMESTAMP)?)");
  const std::string names[] = {"EFF_START_DATE", "CUSTOMER_ID", "START_DT", "LOAD_TS"};
  for (auto _ : state) {
    for (const std::string& name : names) benchmark::DoNotOptimize(kStart.search(name));
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * 4));
}
BENCHMARK(BM_RegexSearchShort);

}  // namespace
