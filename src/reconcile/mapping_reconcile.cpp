// Reconciling one mapping: running its comparison queries on the two databases and grading every
// measure the source row holds.
#include <unordered_map>

#include <fmt/format.h>

#include "reconcile/reconcile.hpp"
#include "support/fs.hpp"
#include "support/logging.hpp"
#include "support/numbers.hpp"
#include "support/text.hpp"
#include "support/utf8.hpp"

namespace vz::reconcile {
namespace {

namespace fs = std::filesystem;

const support::Logger& logger() { return support::module_logger<"vastrel_zelto.core.reconcile">(); }

constexpr std::string_view kNoQueries = "No executable queries found in validation file";
constexpr std::string_view kNoChecks = "No comparable queries found in validation file";
constexpr std::string_view kRetrievalFailure = "Could not retrieve both rows";

// Keeps the last row of each pipeline as the rows stream in; nothing else is held.
class PipelineRows final : public ResultSink {
 public:
  void columns(std::vector<std::string> names) override {
    // A repeated column keeps the place of its first occurrence and the value of its last.
    std::unordered_map<std::string, std::size_t> place;
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (names[i] == "pipeline") {
        pipeline_ = i;
        continue;
      }
      const auto [it, fresh] = place.try_emplace(names[i], layout_.size());
      if (fresh)
        layout_.emplace_back(names[i], i);
      else
        layout_[it->second].second = i;
    }
  }

  void row(std::vector<DbValue>&& values) override {
    const std::string pipeline = pipeline_ ? support::py::lower(text_form(values[*pipeline_])) : "";
    std::optional<Row>* side = pipeline == "informatica" ? &rows_.source
                               : pipeline == "dbt"       ? &rows_.target
                                                         : nullptr;
    if (side == nullptr) return;
    Row data;
    data.reserve(layout_.size());
    for (const auto& [name, index] : layout_) data.emplace_back(name, std::move(values[index]));
    *side = std::move(data);
  }

  ComparisonRows& rows() { return rows_; }

 private:
  std::optional<std::size_t> pipeline_;
  // Each column name of the row, with the index of the value it takes.
  std::vector<std::pair<std::string, std::size_t>> layout_;
  ComparisonRows rows_;
};

// The queries of one file that failed on a database, told as one error of the mapping.
class QueryFailures {
 public:
  // Records the failure of `query` on the `side` database and returns the error of its check.
  std::string add(const std::string& query, std::string_view side, const std::string& reason) {
    if (count_++ == 0) first_ = fmt::format("Query '{}' failed on the {} database: {}", query, side, reason);
    return fmt::format("Query failed on the {} database: {}", side, reason);
  }

  // None when no query failed.
  std::optional<std::string> summary() const {
    if (count_ == 0) return std::nullopt;
    if (count_ == 1) return first_;
    return fmt::format("{} queries failed; the first: {}", count_, first_);
  }

 private:
  std::size_t count_ = 0;
  std::string first_;
};

double tolerance_for(std::string_view query_name, const ReconciliationConfig& config) {
  if (query_name.find("row_count") != std::string_view::npos) return config.row_count_tolerance;
  if (query_name.find("null") != std::string_view::npos) return config.null_count_tolerance;
  return config.aggregate_tolerance;
}

bool is_full_outer_join(std::string_view query) {
  return query.find("FULL OUTER JOIN") != std::string_view::npos ||
         support::py::lower(query).find("full outer join") != std::string::npos;
}

// The file's text as UTF-8 (a leading byte-order mark dropped); throws naming the file and the offset of
// the first byte that is not UTF-8.
std::string read_comparison_file(const fs::path& path) {
  std::string text = support::read_text_file(path);
  if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
  if (const std::size_t bad = support::find_invalid_utf8(text); bad != std::string::npos)
    throw std::runtime_error(fmt::format("{}: not valid UTF-8 text (byte offset {})", path.string(), bad));
  return text;
}

nlohmann::ordered_json row_or_null(const std::optional<Row>& row) {
  return row ? to_json(*row) : nlohmann::ordered_json();
}

// Grades the columns of the source row against the target row, appending one check per column; returns
// the worst grade seen ("match" when every column matched).
std::string_view grade_rows(const ComparisonQuery& query, const Row& source, const Row& target,
                            double tolerance, std::vector<CheckEntry>& checks) {
  static const DbValue kNull;
  std::string_view worst = "match";
  for (const auto& source_entry : source) {
    const std::string& column = source_entry.first;
    const DbValue& source_value = source_entry.second;
    const auto found = std::find_if(target.begin(), target.end(),
                                    [&column](const auto& entry) { return entry.first == column; });
    const DbValue& target_value = found == target.end() ? kNull : found->second;
    const std::string_view status = compare_values(source_value, target_value, tolerance);
    CheckEntry entry{{"check", source.size() == 1 ? query.name : query.name + "." + column},
                     {"source", to_json(source_value)},
                     {"target", to_json(target_value)},
                     {"status", status}};
    if (status == "tolerance")
      entry["difference_pct"] = support::py_round(*relative_difference(source_value, target_value), 6);
    checks.push_back(std::move(entry));
    if (status == "mismatch")
      worst = status;
    else if (status == "tolerance" && worst == "match")
      worst = status;
  }
  return worst;
}

}  // namespace

ComparisonRows execute_comparison_query(const Engine& engine, std::string_view query, std::int64_t timeout) {
  PipelineRows sink;
  try {
    engine.run_query(query, std::chrono::seconds(timeout), sink);
  } catch (const std::exception& e) {
    std::string reason = engine.scrub(e.what());
    logger()->warn("Query execution failed: {}", reason);
    sink.rows().failure = std::move(reason);
  }
  return std::move(sink.rows());
}

MappingReconciliation reconcile_mapping(const fs::path& validation_sql_path, const Engine& source_engine,
                                        const Engine& target_engine, std::string_view source_schema,
                                        std::string_view target_schema, const ReconciliationConfig& config) {
  const std::string mapping =
      support::py::well_formed(support::py::replace(validation_sql_path.stem().string(), "compare_", ""));
  try {
    const std::string text = read_comparison_file(validation_sql_path);
    const auto queries = split_queries(resolve_validation_sql(text, source_schema, target_schema),
                                       validation_sql_path.filename().string());
    if (queries.empty()) return {mapping, "error", {}, std::string(kNoQueries)};
    std::string status = "green";
    std::vector<CheckEntry> checks;
    QueryFailures failures;
    for (const ComparisonQuery& query : queries) {
      if (is_full_outer_join(query.text)) continue;
      const double tolerance = tolerance_for(query.name, config);
      std::string_view side = "source";
      ComparisonRows rows = execute_comparison_query(source_engine, query.text, config.query_timeout);
      // Only a source that answered, with no row, hands the query to the target: a source that could
      // not be asked proves nothing, whatever the target holds.
      if (!rows.failure && !rows.source && !rows.target) {
        side = "target";
        rows = execute_comparison_query(target_engine, query.text, config.query_timeout);
        if (!rows.failure && (rows.source || rows.target))
          logger()->warn(
              "{}: query '{}' found no row on the source database {}; both rows of its check come from the "
              "target database {}",
              validation_sql_path.filename().string(), query.name, source_engine.display_url(),
              target_engine.display_url());
      }
      if (rows.failure) {
        checks.push_back(CheckEntry{{"check", query.name},
                                    {"source", row_or_null(rows.source)},
                                    {"target", row_or_null(rows.target)},
                                    {"status", "error"},
                                    {"error", failures.add(query.name, side, *rows.failure)}});
        status = "error";
        continue;
      }
      if (!rows.source || !rows.target) {
        checks.push_back(CheckEntry{{"check", query.name},
                                    {"source", row_or_null(rows.source)},
                                    {"target", row_or_null(rows.target)},
                                    {"status", "error"},
                                    {"error", kRetrievalFailure}});
        status = "error";
        continue;
      }
      const std::string_view worst = grade_rows(query, *rows.source, *rows.target, tolerance, checks);
      if (worst == "mismatch" && status != "error")
        status = "red";
      else if (worst == "tolerance" && status == "green")
        status = "yellow";
    }
    // A file whose queries all were skipped, or held nothing to compare, proves nothing.
    if (checks.empty()) return {mapping, "error", {}, std::string(kNoChecks)};
    return {mapping, status, std::move(checks), failures.summary()};
  } catch (const std::exception& e) {
    return {mapping, "error", {}, source_engine.scrub(target_engine.scrub(e.what()))};
  }
}

}  // namespace vz::reconcile
