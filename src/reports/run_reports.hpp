// The JSON reports of a conversion run (audit trail, equivalence report, risk scores) and the run
// identifier that labels them; the audit trail writer also draws the degradation PDF beside it.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/audit_grading.hpp"

namespace vz::reports {

/// A warning about a run as a whole, one that concerns no one mapping (a workflow left out, a resource
/// a deployment template lacks, a finding of the export's reading): the part of the run that found it
/// ("export", "adf", "orchestration", "output", ...) and what it says.
struct RunWarning {
  std::string source;
  std::string message;
};

/// What a run tells its reports about itself. Left out, a value takes its default: a fresh run
/// identifier in the audit trail ("" in the other reports), the compiler version, "" and 0. The run's
/// warnings end each of the three JSON reports as "run_warnings", in order.
struct RunMetadata {
  std::optional<std::string> run_id{};
  std::optional<std::string> compiler_version{};
  std::optional<std::string> input_file{};
  std::optional<long> total_mappings{};
  std::vector<RunWarning> run_warnings{};
};

/// File names of the run reports in the reports directory.
inline constexpr std::string_view kAuditTrailFile = "audit_trail.json";
inline constexpr std::string_view kEquivalenceReportFile = "equivalence_report.json";
inline constexpr std::string_view kRiskScoresFile = "risk_scores.json";
inline constexpr std::string_view kDegradationReportFile = "degradation_report.pdf";

/// A new run identifier from the clock ("%Y%m%dT%H%M%S_" and eight hexadecimal digits).
std::string generate_run_id();

/// What writing the audit trail left: the trail as written and, when the degradation PDF could not
/// be made, why (no PDF stands in the directory then).
struct AuditTrailOutcome {
  nlohmann::ordered_json trail;
  std::optional<std::string> degradation_error{};
};

/// Writes `audit_trail.json` (run id, timestamp, compiler version, input file, total mappings, the
/// number of decisions, the decisions and the run's warnings) into `reports_dir`, creating it, and then the
/// degradation PDF from the same trail. A failure of the PDF is logged as a warning and returned; any earlier
/// degradation PDF is removed first, so none from another run stays beside the new trail. Throws
/// std::filesystem::filesystem_error when the directory or the JSON file cannot be written.
AuditTrailOutcome write_audit_trail(const std::filesystem::path& reports_dir,
                                    std::span<const core::AuditRecord> audit_records,
                                    const RunMetadata& metadata);

/// Writes `equivalence_report.json`: per mapping (in first-seen order) its steps, worst confidence and
/// warning count; then the run's warnings.
void write_equivalence_report(const std::filesystem::path& reports_dir,
                              std::span<const core::AuditRecord> audit_records, const RunMetadata& metadata);

/// Writes `risk_scores.json`: a green, yellow or red level with its reason per mapping, the counts per
/// level and the run's warnings.
void write_risk_scores(const std::filesystem::path& reports_dir,
                       std::span<const core::AuditRecord> audit_records, const RunMetadata& metadata);

/// What the three writers of one run left.
struct RunReportsOutcome {
  std::string run_id;
  /// Why the degradation PDF is missing, when it is.
  std::optional<std::string> degradation_error{};
};

/// The texts of a run's JSON reports, by file name, and what making them left.
struct RunReportTexts {
  std::vector<std::pair<std::string_view, std::string>> files{};
  RunReportsOutcome outcome{};
  /// The audit trail when its text is not among `files` (see RunReportsWriter::texts): writes it into the
  /// open file it is given, once, without holding it whole (false, with errno set, when a write fails). It
  /// reads the writer, which must live until then.
  std::function<bool(int fd)> trail{};
};

/// What the run reports write of one audit record, rendered on any thread, to be added in run order.
struct RenderedRecord {
  const core::AuditRecord* record = nullptr;
  std::string decision;  ///< its decision in the audit trail
  std::string step;      ///< its step in the equivalence report
};

/// The run reports of one run made as its audit records come, in run order: each record is written into
/// the reports' texts when it is added, while it is fresh in memory, and `finish` writes the three JSON
/// reports and the degradation PDF into the reports directory under one run identifier (the metadata's,
/// else a fresh one). The degraded records are read again when the writer is sealed (`seal`, `draw_pdf`,
/// `finish`): every record added must live until then.
class RunReportsWriter {
 public:
  RunReportsWriter(std::filesystem::path reports_dir, RunMetadata metadata);
  ~RunReportsWriter();
  RunReportsWriter(const RunReportsWriter&) = delete;
  RunReportsWriter& operator=(const RunReportsWriter&) = delete;

  void add(const core::AuditRecord& record);
  /// What `add` writes of `record`, rendered apart (it reads nothing but the record, so any thread may
  /// render while another adds); the record must live until `finish`.
  static RenderedRecord render(const core::AuditRecord& record);
  /// Adds a rendered record (records in run order).
  void add(const RenderedRecord& rendered);
  /// Adds warnings about the run as a whole, after those of the metadata.
  void add_run_warnings(std::span<const RunWarning> warnings);
  /// Sets the metadata's number of mappings, for a run that knows it only once records are added; before
  /// `seal`.
  void set_total_mappings(long total) { metadata_.total_mappings = total; }
  /// Writes the reports; call it once, after the last record.
  RunReportsOutcome finish();
  /// Instead of `finish`: writes the degradation PDF into `pdf_dir` (unless `draw_pdf` drew it) and gives
  /// the three JSON reports' texts for the caller to write.
  RunReportTexts finish_texts(const std::filesystem::path& pdf_dir);
  /// After the last record: fixes the audit trail's head and takes what the PDF shows of the records, so
  /// that `draw_pdf` may run on one thread while `texts` runs on another and the records go.
  void seal();
  /// After the last record: writes the degradation PDF into `pdf_dir` and returns why it could not be
  /// made, if it could not. Once sealed, it reads no record and no warning about the run, so the caller
  /// may gather those, make the texts and let the records go meanwhile on another thread. The pages are
  /// drawn on up to `threads` threads (every core when 0).
  std::optional<std::string> draw_pdf(const std::filesystem::path& pdf_dir, unsigned threads = 0);
  /// The three JSON reports' texts, with the run warnings added so far; the outcome holds no
  /// degradation error (that is `draw_pdf`'s). With `trail_written`, the audit trail (the longest) is not
  /// among them: the texts' `trail` writes it.
  RunReportTexts texts(bool trail_written = false);

 private:
  struct Parts;
  std::filesystem::path reports_dir_;
  RunMetadata metadata_;
  std::unique_ptr<Parts> parts_;
  std::optional<nlohmann::ordered_json> head_;      // of the audit trail, once sealed
  std::optional<nlohmann::ordered_json> degraded_;  // the trail the PDF shows, once sealed
  bool pdf_drawn_ = false;
  std::optional<std::string> degradation_error_;  // why the PDF could not be drawn
};

/// Writes the three JSON reports and the degradation PDF of one run under one run identifier (the
/// metadata's, else a fresh one).
RunReportsOutcome write_run_reports(const std::filesystem::path& reports_dir,
                                    std::span<const core::AuditRecord> audit_records, RunMetadata metadata);
/// The same over records that stand elsewhere, each given by a pointer, in order: none is copied.
RunReportsOutcome write_run_reports(const std::filesystem::path& reports_dir,
                                    std::span<const core::AuditRecord* const> audit_records,
                                    RunMetadata metadata);

/// A one-line summary of an audit detail: its expressions, SQL fragment, column count or source table,
/// else its text form cut to 100 characters; "(empty)" for an empty detail.
std::string summarize(const nlohmann::ordered_json& detail);

/// The worse of two confidence levels (a level outside the known five counts as worst); the first on
/// equal ranks.
std::string worst_confidence(const std::string& a, const std::string& b);

/// The worst level of a list; "exact_equivalent" for none.
std::string worst_confidence_list(std::span<const std::string> levels);

/// Python's text form of a JSON value: texts in quotes, True/False/None, lists and dicts as Python
/// shows them.
std::string python_text_form(const nlohmann::ordered_json& value);

}  // namespace vz::reports
