// SQL layer speed over the SQL of the real exports: every SQL-valued attribute of every export, read in
// the dialect of the export's sources and rendered as pretty DuckDB text. Texts that do not read are
// counted apart ("failed", "failed_bytes") and left out of the bytes per second.
#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "inf/parser/sql_attribute_parser.hpp"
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

// One SQL text and the dialect it is read in.
struct Text {
  std::string sql;
  std::string dialect;
};

// The SQL-valued attributes under `node`, and the database type of the first source that has a dialect.
void collect(xmlNode* node, std::vector<std::string>& out, std::string& database_type) {
  const auto& names = vz::inf::parser::SQL_ATTRIBUTES;
  for (xmlNode* n = node; n; n = n->next) {
    if (n->type != XML_ELEMENT_NODE) continue;
    std::string tag(reinterpret_cast<const char*>(n->name));
    if (tag == "TABLEATTRIBUTE" || tag == "ATTRIBUTE") {
      std::string name = attribute(n, "NAME");
      std::string value = attribute(n, "VALUE");
      bool wanted = std::find(names.begin(), names.end(), name) != names.end();
      if (wanted && value.find_first_not_of(" \t\r\n") != std::string::npos) out.push_back(std::move(value));
    } else if (tag == "SOURCE" && database_type.empty()) {
      std::string type = attribute(n, "DATABASETYPE");
      if (!vz::inf::parser::dialect_for(type).empty()) database_type = std::move(type);
    }
    collect(n->children, out, database_type);
  }
}

// Mapping-parameter markers become plain names, as the attribute parsing does before reading.
std::string sanitise(std::string text) {
  for (std::size_t at = text.find("$$"); at != std::string::npos; at = text.find("$$", at)) {
    text.replace(at, 2, "__PCPARAM_");
  }
  return text;
}

bool reads(const Text& text) {
  try {
    vz::sql::parse(text.sql, text.dialect, vz::sql::ErrorLevel::Ignore);
    return true;
  } catch (const vz::sql::ParseError&) {
    return false;
  }
}

// The SQL texts of every export, read once and split into those that read and those that do not;
// character references are decoded by the XML parser.
struct Corpus {
  std::vector<Text> texts;  // the texts that read
  std::size_t failed = 0;
  std::int64_t failed_bytes = 0;
};

const Corpus& corpus() {
  static const Corpus texts = [] {
    Corpus out;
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
      std::string database_type;
      collect(xmlDocGetRootElement(doc), found, database_type);
      xmlFreeDoc(doc);
      const std::string dialect(vz::inf::parser::dialect_for(database_type));
      for (auto& t : found) {
        Text text{sanitise(std::move(t)), dialect};
        if (reads(text)) {
          out.texts.push_back(std::move(text));
        } else {
          ++out.failed;
          out.failed_bytes += static_cast<std::int64_t>(text.sql.size());
        }
      }
    }
    return out;
  }();
  return texts;
}

std::int64_t corpus_bytes() {
  std::int64_t bytes = 0;
  for (const auto& t : corpus().texts) bytes += static_cast<std::int64_t>(t.sql.size());
  return bytes;
}

void report(benchmark::State& state) {
  state.SetBytesProcessed(state.iterations() * corpus_bytes());
  state.counters["texts"] = static_cast<double>(corpus().texts.size());
  state.counters["failed"] = static_cast<double>(corpus().failed);
  state.counters["failed_bytes"] = static_cast<double>(corpus().failed_bytes);
}

void BM_ParseRenderDuckdbPretty(benchmark::State& state) {
  if (corpus().texts.empty()) {
    state.SkipWithError("no exports found (set VZ_SHARED_EXPORTS)");
    return;
  }
  for (auto _ : state) {
    for (const auto& text : corpus().texts) {
      for (const auto& statement : vz::sql::parse(text.sql, text.dialect, vz::sql::ErrorLevel::Ignore)) {
        if (statement) benchmark::DoNotOptimize(vz::sql::render(statement, "duckdb", true));
      }
    }
  }
  report(state);
}
BENCHMARK(BM_ParseRenderDuckdbPretty);

void BM_Parse(benchmark::State& state) {
  if (corpus().texts.empty()) {
    state.SkipWithError("no exports found (set VZ_SHARED_EXPORTS)");
    return;
  }
  for (auto _ : state) {
    for (const auto& text : corpus().texts) {
      benchmark::DoNotOptimize(vz::sql::parse(text.sql, text.dialect, vz::sql::ErrorLevel::Ignore));
    }
  }
  report(state);
}
BENCHMARK(BM_Parse);

void BM_RenderDuckdbPretty(benchmark::State& state) {
  std::vector<vz::sql::NodeP> trees;
  for (const auto& text : corpus().texts) {
    for (auto& s : vz::sql::parse(text.sql, text.dialect, vz::sql::ErrorLevel::Ignore)) {
      if (s) trees.push_back(std::move(s));
    }
  }
  if (trees.empty()) {
    state.SkipWithError("no exports found (set VZ_SHARED_EXPORTS)");
    return;
  }
  for (auto _ : state) {
    for (const auto& t : trees) benchmark::DoNotOptimize(vz::sql::render(t, "duckdb", true));
  }
  report(state);
}
BENCHMARK(BM_RenderDuckdbPretty);

}  // namespace
