// The convert command on the large export (about 100 MB, every copy of the seed's mappings named apart)
// beside reading the same file with parse_powermart. The conversion reads the export, translates every
// mapping and writes the dbt project into a temporary directory; the counter "x_parse" is its time over
// the time of reading the same file, measured beside it in every iteration.
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>

#include <benchmark/benchmark.h>

#include "bench_support/large_export.hpp"
#include "cli/commands/convert.hpp"
#include "inf/reader/reader_api.hpp"

namespace fs = std::filesystem;

namespace {

constexpr bool kUniqueMappings = true;

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

bool have_large_export(benchmark::State& state) {
  try {
    vz::bench::large_export(kUniqueMappings);
    return true;
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
    return false;
  }
}

double parse_seconds() {
  const auto start = std::chrono::steady_clock::now();
  auto ast = vz::inf::reader::parse_powermart(vz::bench::large_export(kUniqueMappings));
  benchmark::DoNotOptimize(ast.warnings.size());
  return seconds_since(start);
}

void BM_ParsePowermart(benchmark::State& state) {
  if (!have_large_export(state)) return;
  for (auto _ : state) benchmark::DoNotOptimize(parse_seconds());
  state.counters["file_MB"] = vz::bench::large_export_mb(kUniqueMappings);
}

void BM_ConvertToDbt(benchmark::State& state) {
  if (!have_large_export(state)) return;
  const fs::path out = fs::temp_directory_path() / ("vz_bench_convert_" + std::to_string(::getpid()));
  vz::cli::ConvertOptions options{.export_path = vz::bench::large_export(kUniqueMappings),
                                  .output_dir = out,
                                  .bail_on_error = false,
                                  .quiet = true};
  // Each iteration reads the export alone, then converts it; the ratio compares the two under the
  // same machine load. Only the conversion counts as the iteration's time.
  double convert_total = 0;
  double parse_total = 0;
  std::size_t models = 0;
  for (auto _ : state) {
    parse_total += parse_seconds();
    const auto start = std::chrono::steady_clock::now();
    std::ostringstream sink;
    const auto report = vz::cli::convert_export(options, sink, sink);
    const double convert = seconds_since(start);
    convert_total += convert;
    state.SetIterationTime(convert);
    models = report.models;
  }
  std::error_code ignored;
  fs::remove_all(out, ignored);
  state.counters["models"] = static_cast<double>(models);
  state.counters["x_parse"] = convert_total / parse_total;
}

BENCHMARK(BM_ParsePowermart)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_ConvertToDbt)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

}  // namespace
