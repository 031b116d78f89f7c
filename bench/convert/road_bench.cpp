// The conversion road on two exports of about 100 MB beside reading the same file with parse_powermart:
// one repeats a single mapping-heavy export (every copy's mappings named apart), the other repeats the
// folders of every shared export (the variety of real mappings). Each conversion runs with one thread and
// with every core; the counter "x_parse" is its time over the time of reading the same file, measured
// beside it in every iteration, and "peak_x_file" its peak resident memory over the file's size.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>

#include "bench_support/child_run.hpp"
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
  // Each iteration runs in a process of its own: it reads the export alone, then converts it; the ratio
  // compares the two under the same machine load, and the peak is the conversion's own resident memory
  // above what the process held before it. Only the conversion counts as the iteration's time.
  double convert_total = 0;
  double parse_total = 0;
  double peak = 0;
  double models = 0;
  for (auto _ : state) {
    const auto figures = vz::bench::run_in_child([&] {
      // The peak of the whole child is the conversion's: it reads the export too, and holds more.
      vz::bench::reset_peak_resident();
      const double base = static_cast<double>(vz::bench::resident_bytes());
      const double parse = parse_seconds(*xml);
      const auto start = std::chrono::steady_clock::now();
      const auto report = vz::convert::run_conversion(options);
      const double convert = seconds_since(start);
      return std::vector<double>{parse, convert, static_cast<double>(vz::bench::peak_resident_bytes()) - base,
                                 static_cast<double>(report.count("models"))};
    });
    parse_total += figures[0];
    convert_total += figures[1];
    peak = std::max(peak, figures[2]);
    models = figures[3];
    state.SetIterationTime(figures[1]);
    std::error_code ignored;
    fs::remove_all(out, ignored);
  }
  state.counters["models"] = models;
  state.counters["threads"] = threads ? threads : std::thread::hardware_concurrency();
  state.counters["x_parse"] = convert_total / parse_total;
  state.counters["peak_MB"] = peak / (1024.0 * 1024.0);
  state.counters["peak_x_file"] = peak / static_cast<double>(fs::file_size(*xml));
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
