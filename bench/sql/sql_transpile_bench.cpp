// SQL layer speed over the SQL of the real exports: the "Sql Query", "Lookup Sql Override", "Pre SQL"
// and "Post SQL" attributes read as Oracle and rendered as pretty DuckDB text (reported in bytes/s).
#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "sql/api.hpp"

namespace {

namespace fs = std::filesystem;

fs::path exports_dir() {
  if (const char* env = std::getenv("VZ_SHARED_EXPORTS"); env && *env) return env;
  return fs::path(VZ_SOURCE_DIR).parent_path() / "shared" / "exports";
}

std::string attribute(xmlNode* node, const char* name) {
  xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
  if (!value) return {};
  std::string out(reinterpret_cast<const char*>(value));
  xmlFree(value);
  return out;
}

void collect(xmlNode* node, std::vector<std::string>& out) {
  static const char* const kNames[] = {"Sql Query", "Lookup Sql Override", "Pre SQL", "Post SQL"};
  for (xmlNode* n = node; n; n = n->next) {
    if (n->type != XML_ELEMENT_NODE) continue;
    std::string tag(reinterpret_cast<const char*>(n->name));
    if (tag == "TABLEATTRIBUTE" || tag == "ATTRIBUTE") {
      std::string name = attribute(n, "NAME");
      std::string value = attribute(n, "VALUE");
      bool wanted = std::find(std::begin(kNames), std::end(kNames), name) != std::end(kNames);
      if (wanted && value.find_first_not_of(" \t\r\n") != std::string::npos) out.push_back(std::move(value));
    }
    collect(n->children, out);
  }
}

// Mapping-parameter markers become plain names, as the attribute parsing does before reading.
std::string sanitise(std::string text) {
  for (std::size_t at = text.find("$$"); at != std::string::npos; at = text.find("$$", at)) {
    text.replace(at, 2, "__PCPARAM_");
  }
  return text;
}

// The SQL texts of every export, read once; character references are decoded by the XML parser.
const std::vector<std::string>& corpus() {
  static const std::vector<std::string> texts = [] {
    std::vector<std::string> out;
    fs::path dir = exports_dir();
    if (!fs::is_directory(dir)) return out;
    std::vector<fs::path> files;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
      auto ext = e.path().extension().string();
      if (e.is_regular_file() && (ext == ".XML" || ext == ".xml")) files.push_back(e.path());
    }
    std::sort(files.begin(), files.end());
    for (const auto& f : files) {
      xmlDoc* doc =
          xmlReadFile(f.c_str(), nullptr, XML_PARSE_NONET | XML_PARSE_NOWARNING | XML_PARSE_NOERROR);
      if (!doc) continue;
      std::vector<std::string> found;
      collect(xmlDocGetRootElement(doc), found);
      xmlFreeDoc(doc);
      for (auto& t : found) out.push_back(sanitise(std::move(t)));
    }
    return out;
  }();
  return texts;
}

std::int64_t corpus_bytes() {
  std::int64_t bytes = 0;
  for (const auto& t : corpus()) bytes += static_cast<std::int64_t>(t.size());
  return bytes;
}

void BM_ParseOracleRenderDuckdbPretty(benchmark::State& state) {
  if (corpus().empty()) {
    state.SkipWithError("no exports found (set VZ_SHARED_EXPORTS)");
    return;
  }
  std::int64_t failed = 0;
  for (auto _ : state) {
    for (const auto& text : corpus()) {
      try {
        for (const auto& statement : vz::sql::parse(text, "oracle", vz::sql::ErrorLevel::Ignore)) {
          if (statement) benchmark::DoNotOptimize(vz::sql::render(statement, "duckdb", true));
        }
      } catch (const vz::sql::ParseError&) {
        ++failed;
      }
    }
  }
  state.SetBytesProcessed(state.iterations() * corpus_bytes());
  state.counters["texts"] = static_cast<double>(corpus().size());
  state.counters["failed"] = static_cast<double>(failed) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ParseOracleRenderDuckdbPretty);

void BM_ParseOracle(benchmark::State& state) {
  if (corpus().empty()) {
    state.SkipWithError("no exports found (set VZ_SHARED_EXPORTS)");
    return;
  }
  for (auto _ : state) {
    for (const auto& text : corpus()) {
      try {
        benchmark::DoNotOptimize(vz::sql::parse(text, "oracle", vz::sql::ErrorLevel::Ignore));
      } catch (const vz::sql::ParseError&) {
      }
    }
  }
  state.SetBytesProcessed(state.iterations() * corpus_bytes());
}
BENCHMARK(BM_ParseOracle);

void BM_RenderDuckdbPretty(benchmark::State& state) {
  std::vector<vz::sql::NodeP> trees;
  for (const auto& text : corpus()) {
    try {
      for (auto& s : vz::sql::parse(text, "oracle", vz::sql::ErrorLevel::Ignore)) {
        if (s) trees.push_back(std::move(s));
      }
    } catch (const vz::sql::ParseError&) {
    }
  }
  if (trees.empty()) {
    state.SkipWithError("no exports found (set VZ_SHARED_EXPORTS)");
    return;
  }
  for (auto _ : state) {
    for (const auto& t : trees) benchmark::DoNotOptimize(vz::sql::render(t, "duckdb", true));
  }
  state.SetBytesProcessed(state.iterations() * corpus_bytes());
}
BENCHMARK(BM_RenderDuckdbPretty);

}  // namespace
