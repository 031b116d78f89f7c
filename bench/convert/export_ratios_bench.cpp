// The large export (the folders of every shared export repeated to about 100 MB, each copy's mappings named
// apart) measured as paired ratios: in every round, one after another and in an order that turns from round
// to round, the streaming floor (the C program xml_stream_pass: libxml2's reader touching every node and
// attribute), the read (parse_powermart), the dbt conversion on one thread and on every core, each in a
// process of its own. Each ratio is taken within a round, so that the machine's load is much the same for
// both sides; the medians over the rounds are printed after the runs, with the wall and CPU seconds and the
// peak resident memory of each.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench_support/child_run.hpp"
#include "bench_support/large_export.hpp"
#include "convert/conversion.hpp"
#include "inf/reader/reader_api.hpp"

namespace fs = std::filesystem;

namespace {

// One measured run: wall seconds, CPU seconds (user and system, every thread), peak resident bytes.
struct Run {
  double wall = 0, cpu = 0, peak = 0;
};

enum class Step { kStream, kRead, kConvertOne, kConvertAll };
constexpr Step kSteps[] = {Step::kStream, Step::kRead, Step::kConvertOne, Step::kConvertAll};
constexpr const char* kStepNames[] = {"stream", "read", "convert_1", "convert_all"};

std::map<Step, std::vector<Run>> g_runs;  // by step, in round order
double g_file_bytes = 0;

double seconds(const timeval& t) {
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

double cpu_seconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The C program over the export, in a process of its own.
Run stream_pass(const fs::path& xml) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    if (!std::freopen("/dev/null", "w", stdout)) ::_exit(126);
    ::execl(VZ_STREAM_PASS, VZ_STREAM_PASS, xml.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  if (::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw std::runtime_error("the streaming pass failed");
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return {wall, seconds(usage.ru_utime) + seconds(usage.ru_stime),
          static_cast<double>(usage.ru_maxrss) * 1024};
}

// `work` in a forked child: its wall and CPU seconds and its peak resident memory above what it began with.
Run in_child(const std::function<void()>& work) {
  const auto figures = vz::bench::run_in_child([&] {
    vz::bench::reset_peak_resident();
    const double base = static_cast<double>(vz::bench::resident_bytes());
    const double cpu = cpu_seconds();
    const auto start = std::chrono::steady_clock::now();
    work();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return std::vector<double>{wall, cpu_seconds() - cpu,
                               static_cast<double>(vz::bench::peak_resident_bytes()) - base};
  });
  return {figures[0], figures[1], figures[2]};
}

Run measure(Step step, const fs::path& xml, const fs::path& out) {
  switch (step) {
    case Step::kStream:
      return stream_pass(xml);
    case Step::kRead:
      return in_child(
          [&] { benchmark::DoNotOptimize(vz::inf::reader::parse_powermart(xml).warnings.size()); });
    case Step::kConvertOne:
    case Step::kConvertAll: {
      const vz::convert::ConvertOptions options{.export_path = xml,
                                                .output_dir = out,
                                                .bail_on_error = false,
                                                .threads = step == Step::kConvertOne ? 1u : 0u};
      Run run = in_child([&] {
        if (vz::convert::run_conversion(options).count("models") == 0) throw std::runtime_error("no model");
      });
      std::error_code ignored;
      fs::remove_all(out, ignored);
      return run;
    }
  }
  return {};
}

// Each iteration is one round: every step once, the first step turning with the round.
void BM_ExportRound(benchmark::State& state) {
  const fs::path* xml = nullptr;
  try {
    xml = &vz::bench::varied_export();
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
    return;
  }
  g_file_bytes = static_cast<double>(fs::file_size(*xml));
  const fs::path out = fs::temp_directory_path() / ("vz_bench_ratios_" + std::to_string(::getpid()));
  std::size_t round = 0;
  for (auto _ : state) {
    double total = 0;
    for (std::size_t k = 0; k < std::size(kSteps); ++k) {
      const Step step = kSteps[(round + k) % std::size(kSteps)];
      const Run run = measure(step, *xml, out);
      g_runs[step].push_back(run);
      total += run.wall;
    }
    state.SetIterationTime(total);
    ++round;
  }
  state.counters["file_MB"] = g_file_bytes / (1024.0 * 1024.0);
}

// Rounds: VZ_BENCH_ROUNDS, 5 by default.
int rounds() {
  const char* env = std::getenv("VZ_BENCH_ROUNDS");
  return env && *env ? std::max(1, std::atoi(env)) : 5;
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t mid = values.size() / 2;
  return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

// The median over the rounds of `a`'s figure over `b`'s, each pair from one round.
double paired(Step a, Step b, double Run::*field) {
  std::vector<double> ratios;
  const auto& x = g_runs[a];
  const auto& y = g_runs[b];
  for (std::size_t i = 0; i < std::min(x.size(), y.size()); ++i) ratios.push_back(x[i].*field / y[i].*field);
  return median(ratios);
}

void print_figures() {
  if (g_runs.empty()) return;
  std::printf("\nMedians over %zu rounds (file %.1f MB, %u cores):\n%-12s %9s %9s %9s %9s\n",
              g_runs[Step::kStream].size(), g_file_bytes / (1024.0 * 1024.0),
              std::thread::hardware_concurrency(), "step", "wall_s", "cpu_s", "peak_MB", "peak_xfile");
  for (const Step step : kSteps) {
    std::vector<double> wall, cpu, peak;
    for (const Run& run : g_runs[step]) {
      wall.push_back(run.wall);
      cpu.push_back(run.cpu);
      peak.push_back(run.peak);
    }
    std::printf("%-12s %9.2f %9.2f %9.1f %9.2f\n", kStepNames[static_cast<int>(step)], median(wall),
                median(cpu), median(peak) / (1024.0 * 1024.0), median(peak) / g_file_bytes);
  }
  std::printf("\nPaired ratios (median of the rounds' ratios):\n");
  std::printf("  read / stream            wall %.2f  cpu %.2f\n",
              paired(Step::kRead, Step::kStream, &Run::wall), paired(Step::kRead, Step::kStream, &Run::cpu));
  std::printf("  convert_all / read       wall %.2f\n", paired(Step::kConvertAll, Step::kRead, &Run::wall));
  std::printf("  convert_1 / read         wall %.2f  cpu %.2f\n",
              paired(Step::kConvertOne, Step::kRead, &Run::wall),
              paired(Step::kConvertOne, Step::kRead, &Run::cpu));
  std::printf("  convert_1 / convert_all  wall %.2f (the speed-up of every core)\n",
              paired(Step::kConvertOne, Step::kConvertAll, &Run::wall));
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RegisterBenchmark("BM_ExportRound", BM_ExportRound)
      ->Unit(benchmark::kMillisecond)
      ->UseManualTime()
      ->Iterations(rounds());
  benchmark::RunSpecifiedBenchmarks();
  print_figures();
  benchmark::Shutdown();
  return 0;
}
