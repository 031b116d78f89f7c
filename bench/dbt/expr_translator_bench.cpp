// Expression translation speed beside the parse of the same expressions: every expression stored in the
// export that the reader benchmark repeats into its large export, a corpus of typical port expressions,
// and one long nested IIF. Translation must cost less than parsing.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include "dbt/expr_translator.hpp"
#include "inf/parser/expression_parser.hpp"
#include "inf/reader/reader_api.hpp"
#include "sql/api.hpp"

namespace {

using vz::dbt::ExprTranslator;
using vz::inf::parser::ExprTree;
using vz::inf::parser::parse_expression;

// Port expressions of the kinds real mappings hold.
const std::vector<std::string>& corpus() {
  // Built on the first call and kept for the life of the process, so the parse and translate
  // benchmarks work on the same texts and may hold references to them.
  static const std::vector<std::string> kCorpus = {
      "IIF(ISNULL(CUST_NAME), 'UNKNOWN', LTRIM(RTRIM(UPPER(CUST_NAME))))",
      "IIF(Source_rows = INS_UPDATED_ROWS + 0 + FILTERED_ROWS, 'PASS', 'FAIL')",
      "TO_INTEGER(TO_CHAR(OrderDate, 'YYYY') || TO_CHAR(OrderDate, 'MM') || TO_CHAR(OrderDate, 'DD'))",
      "DECODE(STATUS, 'A', 'Active', 'I', 'Inactive', 'C', 'Closed', 'Unknown')",
      "NOT ISNULL(LKP_customer_sk) AND (customer_type <> LKP_customer_type OR city <> LKP_city)",
      "IIF(ISNULL(DATE_VALUE), NULL, GET_DATE_PART(DATE_VALUE, 'MM'))",
      "ADD_TO_DATE(HIRE_DATE, 'DD', 30)",
      "DATE_DIFF(END_DATE, START_DATE, 'DD')",
      "AVG(IN_COL) + (3 * STDDEV(IN_COL))",
      "SUBSTR(PHONE, 1, 3) || '-' || SUBSTR(PHONE, 4, 3)",
      "IIF(AMOUNT > 1000, ROUND(AMOUNT * 0.9, 2), AMOUNT)",
      "$$Deduction_Amount",
      "SETMAXVARIABLE($$LAST_RUN_DATE, OrderDate)",
      "Order_Unit_Price * Order_Quantity",
      "IIF(IN(powerPS_old, 1, 2, 0) OR ISNULL(powerPS_old), O_COLUMN, powerPS_old)",
      "LPAD(TO_CHAR(CUST_ID), 10, '0')",
  };
  return kCorpus;
}

// IIF(COL_1 = 1, 'V1', IIF(COL_2 = 2, 'V2', ... NULL)...) of at least `length` characters.
std::string nested_iif(std::size_t length) {
  // Each level adds its text to `open` and one parenthesis to `close`, so the two always balance.
  std::string open, close;
  // The 4 is the length of the innermost NULL. One level is 22 characters, so a length of 20 gives
  // "IIF(COL_1 = 1, 'V1', NULL)", 26 in all, while 27 needs a second level and gives 48. A length
  // of 4 or less gives a bare NULL.
  for (int i = 1; open.size() + close.size() + 4 < length; ++i) {
    open += "IIF(COL_" + std::to_string(i) + " = " + std::to_string(i) + ", 'V" + std::to_string(i) + "', ";
    close += ")";
  }
  return open + "NULL" + close;
}

// The work credited to one pass over the corpus. The translation benchmarks count these text bytes
// too, although they start from trees, so their rates can be set directly against the parse rate.
std::int64_t corpus_bytes() {
  std::int64_t bytes = 0;
  for (const auto& text : corpus()) bytes += static_cast<std::int64_t>(text.size());
  return bytes;
}

void BM_ParseCorpus(benchmark::State& state) {
  for (auto _ : state)
    for (const auto& text : corpus()) benchmark::DoNotOptimize(parse_expression(text));
  state.SetBytesProcessed(state.iterations() * corpus_bytes());
}
BENCHMARK(BM_ParseCorpus);

void BM_TranslateCorpus(benchmark::State& state) {
  std::vector<ExprTree> trees;
  // Parsed before the timed loop, so only translation is measured.
  for (const auto& text : corpus()) trees.push_back(parse_expression(text));
  for (auto _ : state) {
    // One new translator per pass, shared by all the trees of that pass: its construction is
    // timed, and nothing it holds carries over to the next iteration.
    ExprTranslator translator;
    for (const auto& tree : trees) benchmark::DoNotOptimize(translator.translate(tree));
  }
  state.SetBytesProcessed(state.iterations() * corpus_bytes());
}
BENCHMARK(BM_TranslateCorpus);

void BM_TranslateAndRenderCorpus(benchmark::State& state) {
  std::vector<ExprTree> trees;
  for (const auto& text : corpus()) trees.push_back(parse_expression(text));
  for (auto _ : state) {
    ExprTranslator translator;
    for (const auto& tree : trees)
      benchmark::DoNotOptimize(vz::sql::render(translator.translate(tree), "duckdb"));
  }
  state.SetBytesProcessed(state.iterations() * corpus_bytes());
}
BENCHMARK(BM_TranslateAndRenderCorpus);

void BM_ParseNestedIif(benchmark::State& state) {
  const std::string text = nested_iif(10000);
  for (auto _ : state) benchmark::DoNotOptimize(parse_expression(text));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_ParseNestedIif);

void BM_TranslateNestedIif(benchmark::State& state) {
  const std::string text = nested_iif(10000);
  const ExprTree tree = parse_expression(text);
  // No return is needed: a loop over a state already skipped runs no iterations, so an empty tree
  // never reaches the translator.
  if (!tree) state.SkipWithError("did not parse");
  for (auto _ : state) {
    ExprTranslator translator;
    benchmark::DoNotOptimize(translator.translate(tree));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_TranslateNestedIif);

// The export whose folders the reader benchmark repeats: VZ_BENCH_EXPORT, else the same shared export.
std::filesystem::path seed_export() {
  // A variable that is set but empty counts as unset. When this one has a value, VZ_SHARED_EXPORTS
  // is not looked at.
  if (const char* env = std::getenv("VZ_BENCH_EXPORT"); env && *env) return env;
  // The default is a sibling of the source directory: a VZ_SOURCE_DIR of /a/b gives
  // /a/shared/exports.
  std::filesystem::path shared = std::filesystem::path(VZ_SOURCE_DIR).parent_path() / "shared" / "exports";
  if (const char* env = std::getenv("VZ_SHARED_EXPORTS"); env && *env) shared = env;
  return shared / "m0ohamedfahmy__Informatica-PowerCenter-Projects" / "m_AUTOS.XML";
}

// Every expression text the reading pipeline parsed in the seed export, with its stored tree.
struct ExportExpressions {
  // Parallel to `trees`: the same index is the same expression, and `bytes` is the total length of
  // these texts.
  std::vector<std::string> texts;
  std::vector<ExprTree> trees;
  std::int64_t bytes = 0;
};

const ExportExpressions& export_expressions() {
  // The export is read once, on the first call. If reading throws, the static stays uninitialised
  // and the next call tries again, so each benchmark can report the failure itself.
  static const ExportExpressions kExpressions = [] {
    ExportExpressions out;
    const auto ast = vz::inf::reader::parse_powermart(seed_export());
    auto add = [&out](const std::optional<std::string>& text, const ExprTree& tree) {
      // Both are needed: an expression without a stored tree would be parsed in one benchmark but
      // have no counterpart in the other.
      if (!text || !tree) return;
      out.texts.push_back(*text);
      out.trees.push_back(tree);
      out.bytes += static_cast<std::int64_t>(text->size());
    };
    auto walk = [&add](const std::vector<vz::inf::model::Transformation>& transformations) {
      for (const auto& transformation : transformations) {
        for (const auto& field : transformation.fields) add(field.expression_raw, field.expression_ast);
        for (const auto& group : transformation.groups) add(group.expression_raw, group.expression_ast);
        // `value_parsed` is a variant; attributes holding another alternative are passed over.
        for (const auto& attribute : transformation.table_attributes)
          if (const auto* tree = std::get_if<ExprTree>(&attribute.value_parsed)) add(attribute.value, *tree);
      }
    };
    for (const auto& repository : ast.repositories)
      for (const auto& folder : repository.folders) {
        // Transformations stand in three places: directly in a folder, in its mappings and in its
        // mapplets. Repeated texts are kept, so the mix follows the export.
        walk(folder.transformations);
        for (const auto& mapping : folder.mappings) walk(mapping.transformations);
        for (const auto& mapplet : folder.mapplets) walk(mapplet.transformations);
      }
    return out;
  }();
  return kExpressions;
}

// Must be called before the timed loop: it triggers the reading of the export, and turns an
// exception or an empty result into a skipped benchmark. Once it returns true,
// export_expressions() only hands back the stored result.
bool have_export_expressions(benchmark::State& state) {
  try {
    if (!export_expressions().trees.empty()) return true;
    state.SkipWithError("the seed export holds no expression");
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
  }
  return false;
}

void BM_ParseExportExpressions(benchmark::State& state) {
  if (!have_export_expressions(state)) return;
  const auto& expressions = export_expressions();
  for (auto _ : state)
    for (const auto& text : expressions.texts) benchmark::DoNotOptimize(parse_expression(text));
  state.SetBytesProcessed(state.iterations() * expressions.bytes);
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(expressions.texts.size()));
}
BENCHMARK(BM_ParseExportExpressions);

void BM_TranslateExportExpressions(benchmark::State& state) {
  if (!have_export_expressions(state)) return;
  const auto& expressions = export_expressions();
  for (auto _ : state)
    for (const auto& tree : expressions.trees) {
      // A new translator for each expression, unlike the corpus benchmarks, so its construction is
      // part of the cost per item.
      ExprTranslator translator;
      benchmark::DoNotOptimize(translator.translate(tree));
    }
  state.SetBytesProcessed(state.iterations() * expressions.bytes);
  // `trees` and `texts` have equal sizes, so items per second compare directly with
  // BM_ParseExportExpressions.
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(expressions.trees.size()));
}
BENCHMARK(BM_TranslateExportExpressions);

}  // namespace
