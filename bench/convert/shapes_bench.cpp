// The conversion of one generated mapping that grows in one direction (a chain of N Expressions, N targets,
// N lookups side by side on one pipeline, N lookups one after another, one Expression of N computed ports, a
// source of N columns loaded as it is) for N = 300, 1,200, 3,000 and 12,000, the chain also at 20,000 and
// the columns at 40,000, and one Router of N groups each loading a target for N = 100, 300 and 1,000: time,
// peak memory and bytes of model SQL per N, each run in a process of its own, three times (the least time and
// peak count), with the bytes of the audit trail the run reports write (it lists every node's output columns,
// so a mapping whose steps each carry all the columns before them has a trail that grows with the square of
// N). After the runs, the exponent fitted to each figure over N (least squares of log figure on log N) is
// printed per shape: 1 is linear growth, 2 quadratic. The project is dbt's, or the kind VZ_BENCH_TARGET names
// (pyspark, dataform, adf; its model bytes count the .sql files under models/ only).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench_support/child_run.hpp"
#include "bench_support/mapping_shapes.hpp"
#include "convert/conversion.hpp"

namespace fs = std::filesystem;
using vz::bench::MappingShape;

namespace {

// One measured run: N, seconds, peak bytes, model bytes, audit trail bytes.
struct Figures {
  double n, seconds, peak_bytes, model_bytes, trail_bytes;
};
std::map<std::string, std::vector<Figures>> g_figures;  // by shape name, in N order

// The kind of project (VZ_BENCH_TARGET, dbt by default).
std::string project_kind() {
  const char* env = std::getenv("VZ_BENCH_TARGET");
  return env && *env ? env : "dbt";
}

// How long one child may run (VZ_BENCH_TIMEOUT seconds, 300 by default).
unsigned timeout_seconds() {
  const char* env = std::getenv("VZ_BENCH_TIMEOUT");
  return env && *env ? static_cast<unsigned>(std::atoi(env)) : 300;
}

std::uintmax_t sql_bytes(const fs::path& dir) {
  std::uintmax_t bytes = 0;
  if (fs::is_directory(dir))
    for (const auto& entry : fs::directory_iterator(dir))
      if (entry.path().extension() == ".sql") bytes += entry.file_size();
  return bytes;
}

// Arguments: the shape and N.
void BM_ConvertShape(benchmark::State& state) {
  const auto shape = static_cast<MappingShape>(state.range(0));
  const auto n = static_cast<std::size_t>(state.range(1));
  const fs::path xml = vz::bench::write_mapping_shape(shape, n);
  const fs::path out = fs::temp_directory_path() / ("vz_bench_shape_" + std::to_string(::getpid()));
  const vz::convert::ConvertOptions options{
      .export_path = xml, .output_dir = out, .target = project_kind(), .bail_on_error = false, .threads = 1};
  const unsigned timeout = timeout_seconds();
  Figures figures{static_cast<double>(n), 0, 0, 0, 0};
  for (auto _ : state) {
    std::vector<double> measured;
    try {
      measured = vz::bench::run_in_child([&] {
        ::alarm(timeout);
        vz::bench::reset_peak_resident();
        const double base = static_cast<double>(vz::bench::resident_bytes());
        const auto start = std::chrono::steady_clock::now();
        const auto report = vz::convert::run_conversion(options);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double peak = static_cast<double>(vz::bench::peak_resident_bytes()) - base;
        if (report.converted == 0) throw std::runtime_error("no mapping converted");
        std::error_code missing;
        const auto trail = fs::file_size(out / "reports" / "audit_trail.json", missing);
        return std::vector<double>{seconds, peak, static_cast<double>(sql_bytes(out / "models")),
                                   missing ? 0.0 : static_cast<double>(trail)};
      });
    } catch (const std::exception& e) {
      state.SkipWithError(("did not finish within " + std::to_string(timeout) + " s: " + e.what()).c_str());
      figures.seconds = 0;
      break;
    }
    state.SetIterationTime(measured[0]);
    // The least of the runs: what the conversion needs, with the machine's other load left out.
    if (figures.seconds == 0 || measured[0] < figures.seconds) figures.seconds = measured[0];
    figures.peak_bytes = figures.peak_bytes == 0 ? measured[1] : std::min(figures.peak_bytes, measured[1]);
    figures.model_bytes = measured[2];
    figures.trail_bytes = measured[3];
    std::error_code ignored;
    fs::remove_all(out, ignored);
  }
  std::error_code ignored;
  fs::remove(xml, ignored);
  fs::remove_all(out, ignored);
  if (figures.seconds == 0) return;
  g_figures[std::string(vz::bench::shape_name(shape))].push_back(figures);
  state.counters["peak_MB"] = figures.peak_bytes / (1024.0 * 1024.0);
  state.counters["model_MB"] = figures.model_bytes / (1024.0 * 1024.0);
  state.counters["trail_MB"] = figures.trail_bytes / (1024.0 * 1024.0);
}

BENCHMARK(BM_ConvertShape)
    ->ArgNames({"shape", "n"})
    ->ArgsProduct({{0, 1, 2, 3, 4, 5}, {300, 1200, 3000, 12000}})
    ->Args({0, 20000})
    ->Args({4, 40000})
    // Each target's model lists every group's ports, so the models grow with the square of the groups.
    ->ArgsProduct({{6}, {100, 300, 1000}})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);

// The slope of log y over log n.
double fitted_exponent(const std::vector<Figures>& runs, double Figures::*field) {
  double sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (const auto& run : runs) {
    const double x = std::log(run.n), y = std::log(std::max(run.*field, 1e-9));
    sx += x, sy += y, sxx += x * x, sxy += x * y;
  }
  const double count = static_cast<double>(runs.size());
  return (count * sxy - sx * sy) / (count * sxx - sx * sx);
}

void print_exponents() {
  std::printf("\nFitted exponents over N (1 = linear):\n%-12s %8s %8s %8s %8s\n", "shape", "time", "memory",
              "output", "trail");
  for (const auto& [shape, runs] : g_figures) {
    if (runs.size() < 2) {
      std::printf("%-12s (fewer than two runs finished)\n", shape.c_str());
      continue;
    }
    std::printf("%-12s %8.2f %8.2f %8.2f %8.2f\n", shape.c_str(), fitted_exponent(runs, &Figures::seconds),
                fitted_exponent(runs, &Figures::peak_bytes), fitted_exponent(runs, &Figures::model_bytes),
                fitted_exponent(runs, &Figures::trail_bytes));
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  print_exponents();
  benchmark::Shutdown();
  return 0;
}
