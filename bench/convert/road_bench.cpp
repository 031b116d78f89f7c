// The conversion road on two exports of about 100 MB beside reading the same file with parse_powermart:
// one repeats a single mapping-heavy export (every copy's mappings named apart), the other repeats the
// folders of every shared export (the variety of real mappings). Each conversion runs with one thread and
// with every core; the counter "x_parse" is its time over the time of reading the same file, measured
// beside it in every iteration.
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>

#include "bench_support/large_export.hpp"
#include "convert/conversion.hpp"
#include "inf/reader/reader_api.hpp"

namespace fs = std::filesystem;

namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The export of the benchmark's first argument: 0 the repeated one, 1 the varied one; null (and the
// benchmark skipped) when it cannot be made.
const fs::path* export_of(benchmark::State& state) {
  try {
    return state.range(0) == 0 ? &vz::bench::large_export(true) : &vz::bench::varied_export();
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
    return nullptr;
  }
}

double parse_seconds(const fs::path& xml) {
  const auto start = std::chrono::steady_clock::now();
  auto ast = vz::inf::reader::parse_powermart(xml);
  benchmark::DoNotOptimize(ast.warnings.size());
  return seconds_since(start);
}

void BM_ParsePowermart(benchmark::State& state) {
  const fs::path* xml = export_of(state);
  if (!xml) return;
  for (auto _ : state) benchmark::DoNotOptimize(parse_seconds(*xml));
  state.counters["file_MB"] = static_cast<double>(fs::file_size(*xml)) / (1024.0 * 1024.0);
}

// Arguments: the export (0 repeated, 1 varied) and the threads (0: every core).
void BM_ConvertToDbt(benchmark::State& state) {
  const fs::path* xml = export_of(state);
  if (!xml) return;
  const fs::path out = fs::temp_directory_path() / ("vz_bench_convert_" + std::to_string(::getpid()));
  const unsigned threads = static_cast<unsigned>(state.range(1));
  const vz::convert::ConvertOptions options{
      .export_path = *xml, .output_dir = out, .bail_on_error = false, .threads = threads};
  // Each iteration reads the export alone, then converts it; the ratio compares the two under the
  // same machine load. Only the conversion counts as the iteration's time.
  double convert_total = 0;
  double parse_total = 0;
  std::size_t models = 0;
  for (auto _ : state) {
    parse_total += parse_seconds(*xml);
    const auto start = std::chrono::steady_clock::now();
    const auto report = vz::convert::run_conversion(options);
    const double convert = seconds_since(start);
    convert_total += convert;
    state.SetIterationTime(convert);
    models = report.count("models");
    std::error_code ignored;
    fs::remove_all(out, ignored);
  }
  state.counters["models"] = static_cast<double>(models);
  state.counters["threads"] = threads ? threads : std::thread::hardware_concurrency();
  state.counters["x_parse"] = convert_total / parse_total;
}

BENCHMARK(BM_ParsePowermart)
    ->ArgName("varied")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);
BENCHMARK(BM_ConvertToDbt)
    ->ArgNames({"varied", "threads"})
    ->Args({0, 1})
    ->Args({0, 0})
    ->Args({1, 1})
    ->Args({1, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(2);

}  // namespace
