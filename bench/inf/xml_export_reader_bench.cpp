// The export reader and the whole reading pipeline on a large export (about 100 MB, made at start-up in
// the temporary directory by repeating the folders of a real export) beside a bare libxml2 streaming
// pass over the same file. Reports the time of each, and each one's own peak memory against the file size
// (measured by running the work once more in a child process, whose peak is its own).
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <benchmark/benchmark.h>
#include <libxml/xmlreader.h>

#include "bench_support/large_export.hpp"
#include "inf/parser/xml_export_reader.hpp"
#include "inf/reader/reader_api.hpp"

namespace fs = std::filesystem;

namespace {

using vz::bench::large_export;

double file_mb() { return vz::bench::large_export_mb(); }

// Runs `work` once in a child process and returns the child's peak resident memory in MB (it starts
// from this process's pages at the fork, a few MB: the large export lives only in its file). Negative
// when the child cannot be started or fails.
template <class Work>
double child_peak_rss_mb(Work work) {
  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    try {
      work();
    } catch (...) {
      ::_exit(1);
    }
    ::_exit(0);
  }
  int status = 0;
  rusage usage{};
  if (::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// The counters every benchmark reports: the file size, its own peak memory and the ratio of the two.
template <class Work>
void report_memory(benchmark::State& state, Work work) {
  const double peak = child_peak_rss_mb(work);
  state.counters["file_MB"] = file_mb();
  state.counters["peak_rss_MB"] = peak;
  state.counters["peak_per_file_size"] = peak / file_mb();
}

// False (with the reason reported) when the large export cannot be made, e.g. without the seed export.
bool have_large_export(benchmark::State& state) {
  try {
    large_export();
    return true;
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
    return false;
  }
}

// libxml2's streaming reader over the file: every node and every attribute value visited, nothing
// built; returns the length of what it saw.
std::size_t libxml_streaming_pass(const std::string& path) {
  xmlTextReaderPtr reader = xmlReaderForFile(path.c_str(), nullptr, XML_PARSE_NONET);
  std::size_t seen = 0;
  while (xmlTextReaderRead(reader) == 1) {
    if (const xmlChar* value = xmlTextReaderConstValue(reader))
      seen += static_cast<std::size_t>(xmlStrlen(value));
    if (xmlTextReaderNodeType(reader) == XML_READER_TYPE_ELEMENT) {
      while (xmlTextReaderMoveToNextAttribute(reader) == 1)
        seen += static_cast<std::size_t>(xmlStrlen(xmlTextReaderConstValue(reader)));
      xmlTextReaderMoveToElement(reader);
    }
  }
  xmlFreeTextReader(reader);
  return seen;
}

void BM_LibxmlStreamingPass(benchmark::State& state) {
  if (!have_large_export(state)) return;
  const std::string path = large_export().string();
  for (auto _ : state) benchmark::DoNotOptimize(libxml_streaming_pass(path));
  report_memory(state, [&] { benchmark::DoNotOptimize(libxml_streaming_pass(path)); });
}

void BM_ParsePowermartXml(benchmark::State& state) {
  if (!have_large_export(state)) return;
  for (auto _ : state) {
    auto ast = vz::inf::parser::parse_powermart_xml(large_export());
    benchmark::DoNotOptimize(ast.repositories.size());
  }
  report_memory(state, [] {
    benchmark::DoNotOptimize(vz::inf::parser::parse_powermart_xml(large_export()).repositories.size());
  });
}

// The reader entry: reading, then every expression and SQL attribute parsed, a graph per mapping and
// validation.
void BM_ParsePowermart(benchmark::State& state) {
  if (!have_large_export(state)) return;
  for (auto _ : state) {
    auto ast = vz::inf::reader::parse_powermart(large_export());
    benchmark::DoNotOptimize(ast.warnings.size());
  }
  report_memory(state, [] {
    benchmark::DoNotOptimize(vz::inf::reader::parse_powermart(large_export()).warnings.size());
  });
}

BENCHMARK(BM_LibxmlStreamingPass)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ParsePowermartXml)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ParsePowermart)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
