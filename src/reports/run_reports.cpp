#include "reports/run_reports.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <deque>
#include <system_error>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>

#include "core/clock.hpp"
#include "pdf/reports/degradation_report.hpp"
#include "pdf/reports/report_input.hpp"
#include "support/fs.hpp"
#include "support/json.hpp"
#include "support/logging.hpp"
#include "support/numbers.hpp"
#include "support/text.hpp"

namespace vz::reports {
namespace {

using Json = nlohmann::ordered_json;

const support::Logger& logger() { return support::module_logger<"vastrel_zelto.core.reports">(); }

constexpr int kUnknownRank = 99;

int rank_of(std::string_view level) {
  for (const auto& row : core::CONFIDENCE_RANK)
    if (row.level == level) return row.rank;
  return kUnknownRank;
}

bool is_known_level(std::string_view level) { return rank_of(level) != kUnknownRank; }

std::string timestamp() { return support::isoformat(core::clock::now()); }

// Every report is pure ASCII with an indent of two, written whole and then renamed into place.
constexpr support::JsonFormat kReportFormat{.indent = 2, .ensure_ascii = true};
// The degradation PDF embeds the trail's texts of the degraded decisions as they are: its embedded file
// must be written as the trail is.
static_assert(kReportFormat.indent == pdf::reports::kEmbeddedJsonFormat.indent &&
              kReportFormat.ensure_ascii == pdf::reports::kEmbeddedJsonFormat.ensure_ascii);

// Writes one report into `reports_dir`, creating it.
void write_text_file_in(const std::filesystem::path& reports_dir, std::string_view name,
                        std::string_view text) {
  std::filesystem::create_directories(reports_dir);
  support::write_text_file(reports_dir / name, text);
}

std::string mapping_key(const core::AuditRecord& record) {
  return record.mapping_name.empty() ? std::string("unknown") : record.mapping_name;
}

// Insertion-ordered groups of records by mapping name.
template <typename Entry>
struct Grouped {
  std::deque<Entry> entries;  // never moved once made
  std::vector<std::string> names;
  std::unordered_map<std::string, std::size_t> index;

  Entry& at(const std::string& name) {
    const auto [it, added] = index.try_emplace(name, names.size());
    if (added) {
      names.push_back(name);
      entries.emplace_back();
    }
    return entries[it->second];
  }
};

// The text of the first `n` characters of `text`.
std::string head(std::string_view text, std::size_t n) { return support::py::truncate_chars(text, n); }

}  // namespace

std::string generate_run_id() { return core::clock::run_id(); }

std::string python_text_form(const Json& value) {
  switch (value.type()) {
    case Json::value_t::string:
      return support::py::repr(value.get_ref<const std::string&>());
    case Json::value_t::boolean:
      return value.get<bool>() ? "True" : "False";
    case Json::value_t::null:
      return "None";
    case Json::value_t::number_float:
      return support::float_repr(value.get<double>());
    case Json::value_t::array: {
      std::string out = "[";
      for (std::size_t i = 0; i < value.size(); ++i) out += (i ? ", " : "") + python_text_form(value[i]);
      return out + "]";
    }
    case Json::value_t::object: {
      std::string out = "{";
      bool first = true;
      for (const auto& [key, item] : value.items()) {
        out += (first ? "" : ", ") + support::py::repr(key) + ": " + python_text_form(item);
        first = false;
      }
      return out + "}";
    }
    default:
      return value.dump();
  }
}

std::string summarize(const Json& detail) {
  if (!detail.is_object()) return detail.is_null() ? "(empty)" : head(python_text_form(detail), 100);
  if (const auto it = detail.find("expressions"); it != detail.end()) {
    const Json& expressions = *it;
    if (expressions.is_object() && expressions.size() > 3)
      return fmt::format("{} expressions", expressions.size());
    std::string joined;
    bool first = true;
    if (expressions.is_object())
      for (const auto& [port, text] : expressions.items()) {
        joined += (first ? "" : "; ") + port + "=" +
                  (text.is_string() ? text.get<std::string>() : python_text_form(text));
        first = false;
      }
    return joined;
  }
  if (const auto it = detail.find("sql_fragment"); it != detail.end()) {
    // A node without SQL of its own carries a null fragment: nothing to show.
    if (!it->is_string()) return it->is_null() ? std::string() : head(python_text_form(*it), 100);
    const std::string& fragment = it->get_ref<const std::string&>();
    // Longer than 100 characters exactly when its first 100 leave something over.
    std::string first = head(fragment, 100);
    return first.size() < fragment.size() ? first + "..." : fragment;
  }
  if (const auto it = detail.find("columns"); it != detail.end())
    return fmt::format("{} columns", it->is_array() || it->is_object() ? it->size() : 0);
  if (const auto it = detail.find("source_table"); it != detail.end())
    return "source: " + (it->is_string() ? it->get<std::string>() : python_text_form(*it));
  if (detail.empty()) return "(empty)";
  return head(python_text_form(detail), 100);
}

std::string worst_confidence(const std::string& a, const std::string& b) {
  return rank_of(a) >= rank_of(b) ? a : b;
}

std::string worst_confidence_list(std::span<const std::string> levels) {
  if (levels.empty()) return std::string(core::kExactEquivalent);
  std::string worst = levels.front();
  for (const auto& level : levels.subspan(1)) worst = worst_confidence(worst, level);
  return worst;
}

namespace {

// The members of the trail before its decisions.
Json trail_head(const std::string& run_id, const RunMetadata& metadata, std::size_t decisions) {
  return {{"run_id", run_id},
          {"timestamp", timestamp()},
          {"compiler_version", metadata.compiler_version.value_or(std::string(core::COMPILER_VERSION))},
          {"input_file", metadata.input_file.value_or("")},
          {"total_mappings", metadata.total_mappings.value_or(0)},
          {"total_decisions", decisions}};
}

// The run's warnings as the reports end with them.
Json run_warnings_json(const RunMetadata& metadata) {
  Json list = Json::array();
  for (const auto& warning : metadata.run_warnings)
    list.push_back({{"source", warning.source}, {"message", warning.message}});
  return list;
}

// A record's decision in the audit trail, which stands two levels deep there.
std::string render_decision(const core::AuditRecord& record) {
  std::string text;
  support::JsonStreamWriter decision(text, kReportFormat, 2);
  decision.begin_object();
  record.visit_fields([&decision](std::string_view key, const auto& field) {
    decision.key(key);
    using Field = std::decay_t<decltype(field)>;
    if constexpr (std::is_same_v<Field, std::string>)
      decision.string(field);
    else if constexpr (std::is_same_v<Field, core::DbtDetailView>)
      field.write(decision);
    else if constexpr (std::is_same_v<Field, Json>)
      decision.value(field);
    else
      decision.value(Json(field));
  });
  decision.end_object();
  return text;
}

// A record's step in the equivalence report, which stands four levels deep there.
std::string render_step(const core::AuditRecord& record) {
  std::string text;
  support::JsonStreamWriter step(text, kReportFormat, 4);
  step.begin_object();
  for (const auto& [key, value] : {std::pair<std::string_view, std::string_view>{"node", record.node_name},
                                   {"type", record.node_type},
                                   {"rule", record.rule_name},
                                   {"confidence", record.confidence}}) {
    step.key(key);
    step.string(value);
  }
  step.key("informatica_input");
  step.string(summarize(record.informatica_detail));
  step.key("dbt_output");
  // The summary reads the columns only of a detail without SQL, which a record that holds them apart
  // seldom is: only then is the whole detail made.
  step.string(record.output_columns && !record.dbt_detail.contains("sql_fragment")
                  ? summarize(record.detail().to_json())
                  : summarize(record.dbt_detail));
  step.key("reviewer_action");
  step.string(record.reviewer_action.empty() ? std::string_view("none_required")
                                             : std::string_view(record.reviewer_action));
  step.end_object();
  return text;
}

// The reports' texts grow as the records come, each record written into them once while it is fresh in
// memory; the files are written when the last record has come.

// The trail's list of decisions, written as records come. Its text goes to an unnamed temporary file
// now and then, so that a long run does not hold it all while it translates; the degraded records are
// read again for the PDF, so they must live until the trail is written.
class TrailPart {
 public:
  TrailPart() { decisions_.begin_array(); }
  TrailPart(const TrailPart&) = delete;
  TrailPart& operator=(const TrailPart&) = delete;
  ~TrailPart() {
    if (spill_) std::fclose(spill_);
  }

  // Adds a record whose decision `decision` holds, as `render_decision` wrote it.
  void add(const core::AuditRecord& record, std::string_view decision) {
    ++count_;
    decisions_.raw(decision);
    if (core::is_degraded_level(record.confidence)) {
      degraded_.push_back(&record);
      degraded_texts_.emplace_back(decision);
    }
    if (text_.size() >= kSpillBytes) spill();
  }

  std::size_t count() const { return count_; }

  // Writes the trail's text (as `text` gives it) into the open file `fd` without holding it whole; false,
  // with errno set, when a write fails. The decisions are written once: the part is spent then.
  bool write(int fd, const Json& head, const Json& tail) {
    return emit(head, tail, [fd](std::string_view piece) { return support::write_all(fd, piece); });
  }

  // The trail's text: `head`, then the decisions, then `tail`'s members.
  std::string text(const Json& head, const Json& tail) {
    std::string text;
    text.reserve(spilled_ + text_.size() + (std::size_t{1} << 12));
    emit(head, tail, [&text](std::string_view piece) { return text.append(piece), true; });
    return text;
  }

  // The trail that the degradation PDF shows: `head` and the degraded decisions but their generated side.
  Json degraded_trail(const Json& head) const {
    Json degraded = head;
    Json& degraded_decisions = degraded["decisions"] = Json::array();
    degraded_decisions.get_ref<Json::array_t&>().reserve(degraded_.size());
    for (const core::AuditRecord* record : degraded_) {
      Json& decision = degraded_decisions.emplace_back(support::object_with_room(9));
      record->visit_fields([&decision](std::string_view key, const auto& field) {
        if constexpr (!std::is_same_v<std::decay_t<decltype(field)>, core::DbtDetailView>)
          support::put_member(decision, key, field);
      });
    }
    return degraded;
  }

  // Writes the degradation PDF of `degraded` (as degraded_trail makes it; the attachment takes the
  // decisions' own texts) into `reports_dir`; returns why it could not be made, if it could not (no PDF
  // stands there then, not even one of an earlier run). It reads no record.
  std::optional<std::string> write_pdf(const std::filesystem::path& reports_dir, const Json& degraded,
                                       unsigned threads = 0) const {
    std::filesystem::create_directories(reports_dir);
    const auto pdf_path = reports_dir / kDegradationReportFile;
    std::filesystem::remove(pdf_path);
    try {
      pdf::reports::build_degradation_pdf(degraded, count_, degraded_texts_, pdf_path, false, threads);
    } catch (const std::exception& e) {
      std::error_code ignored;
      std::filesystem::remove(pdf_path, ignored);
      logger()->warn("Degradation PDF failed (non-fatal): {}", e.what());
      return e.what();
    }
    return std::nullopt;
  }

 private:
  static constexpr std::size_t kSpillBytes = std::size_t{1} << 20;

  // Hands the trail's text to `sink` piece by piece (`sink` returns false when it cannot take one, and so
  // does this): `head`'s members, the decisions (what waits in the temporary file, a block at a time, then
  // the rest) and `tail`'s members.
  template <class Sink>
  bool emit(const Json& head, const Json& tail, Sink&& sink) {
    decisions_.end_array();
    std::string piece;
    support::JsonStreamWriter trail(piece, kReportFormat);
    trail.begin_object();
    for (const auto& [key, value] : head.items()) {
      trail.key(key);
      trail.value(value);
    }
    trail.key("decisions");
    // The decisions' text, already written, goes in place.
    trail.raw({});
    if (!sink(std::string_view(piece))) return false;
    piece.clear();
    if (spill_) {
      std::rewind(spill_);
      std::vector<char> block(kSpillBytes);
      for (std::size_t left = spilled_; left > 0;) {
        const std::size_t read = std::fread(block.data(), 1, std::min(left, block.size()), spill_);
        if (read == 0)
          throw std::filesystem::filesystem_error(
              "cannot read the audit trail's temporary file",
              std::error_code(errno ? errno : EIO, std::generic_category()));
        if (!sink(std::string_view(block.data(), read))) return false;
        left -= read;
      }
    }
    if (!sink(std::string_view(text_))) return false;
    text_ = {};
    for (const auto& [key, value] : tail.items()) {
      trail.key(key);
      trail.value(value);
    }
    trail.end_object();
    return sink(std::string_view(piece));
  }

  void spill() {
    if (!spill_ && !(spill_ = std::tmpfile()))
      throw std::filesystem::filesystem_error("cannot create a temporary file for the audit trail",
                                              std::error_code(errno, std::generic_category()));
    if (std::fwrite(text_.data(), 1, text_.size(), spill_) != text_.size())
      throw std::filesystem::filesystem_error("cannot write the audit trail's temporary file",
                                              std::error_code(errno, std::generic_category()));
    spilled_ += text_.size();
    text_.clear();
  }

  std::string text_;
  // The decisions stand one level deep in the trail.
  support::JsonStreamWriter decisions_{text_, kReportFormat, 1};
  std::size_t count_ = 0;
  std::vector<const core::AuditRecord*> degraded_;
  std::vector<std::string> degraded_texts_;  // their decisions' texts in the trail
  std::FILE* spill_ = nullptr;
  std::size_t spilled_ = 0;
};

// The equivalence report's steps per mapping, written as records come.
class EquivalencePart {
 public:
  // Adds a record whose step `step` holds, as `render_step` wrote it.
  void add(const core::AuditRecord& record, std::string_view step) {
    Entry& entry = grouped_.at(mapping_key(record));
    entry.steps.raw(step);
    entry.warnings += record.warnings.size();
    entry.overall = worst_confidence(entry.overall, record.confidence);
  }

  std::string text(const RunMetadata& metadata) {
    std::string text;
    support::JsonStreamWriter report(text, kReportFormat);
    report.begin_object();
    report.key("run_id");
    report.string(metadata.run_id.value_or(""));
    report.key("timestamp");
    report.string(timestamp());
    report.key("mappings");
    report.begin_array();
    for (std::size_t i = 0; i < grouped_.names.size(); ++i) {
      Entry& entry = grouped_.entries[i];
      entry.steps.end_array();
      report.begin_object();
      report.key("mapping_name");
      report.string(grouped_.names[i]);
      report.key("steps");
      report.raw(entry.text);
      report.key("overall_confidence");
      report.string(entry.overall);
      report.key("warnings_count");
      report.value(entry.warnings);
      report.end_object();
    }
    report.end_array();
    report.key("run_warnings");
    report.value(run_warnings_json(metadata));
    report.end_object();
    return text;
  }

 private:
  struct Entry {
    Entry() { steps.begin_array(); }
    std::string text;
    // A mapping's steps stand three levels deep in the report.
    support::JsonStreamWriter steps{text, kReportFormat, 3};
    std::string overall = std::string(core::kExactEquivalent);
    std::size_t warnings = 0;
  };
  Grouped<Entry> grouped_;
};

// The risk report's tallies per mapping.
class RiskPart {
 public:
  void add(const core::AuditRecord& record) {
    Tally& tally = grouped_.at(mapping_key(record));
    tally.worst = tally.nodes++ == 0 ? record.confidence : worst_confidence(tally.worst, record.confidence);
    tally.warnings += record.warnings.size();
    tally.has_stub = tally.has_stub || record.confidence == core::kStub;
    tally.has_approximation = tally.has_approximation || record.confidence == core::kApproximation;
    tally.has_unknown = tally.has_unknown || !is_known_level(record.confidence);
  }

  std::string text(const RunMetadata& metadata) const {
    std::size_t green = 0, yellow = 0, red = 0;
    Json mappings = Json::array();
    for (std::size_t i = 0; i < grouped_.names.size(); ++i) {
      const Tally& tally = grouped_.entries[i];
      std::string score = "green";
      std::string reason = "Fully translated with high confidence";
      if (tally.has_stub) {
        score = "red", reason = "Contains untranslated logic (stub)";
      } else if (tally.has_approximation) {
        score = "yellow", reason = "Contains approximations \u2014 review recommended";
      } else if (tally.has_unknown) {
        // A level the grading does not know ranks worse than a stub: never report it as safe.
        score = "yellow", reason = "Unrecognised confidence level \u2014 review recommended";
      } else if (tally.warnings > 0) {
        score = "yellow", reason = fmt::format("{} warning(s) during translation", tally.warnings);
      }
      ++(score == "red" ? red : score == "yellow" ? yellow : green);
      mappings.push_back({{"mapping_name", grouped_.names[i]},
                          {"score", score},
                          {"reason", reason},
                          {"node_count", tally.nodes},
                          {"worst_confidence", tally.worst},
                          {"warning_count", tally.warnings}});
    }
    Json summary = {{"green", green}, {"yellow", yellow}, {"red", red}, {"total", mappings.size()}};
    return support::dumps(Json{{"run_id", metadata.run_id.value_or("")},
                               {"timestamp", timestamp()},
                               {"summary", std::move(summary)},
                               {"mappings", std::move(mappings)},
                               {"run_warnings", run_warnings_json(metadata)}},
                          kReportFormat);
  }

 private:
  struct Tally {
    std::string worst;
    std::size_t nodes = 0;
    std::size_t warnings = 0;
    bool has_stub = false;
    bool has_approximation = false;
    bool has_unknown = false;
  };
  Grouped<Tally> grouped_;
};

}  // namespace

struct RunReportsWriter::Parts {
  TrailPart trail;
  EquivalencePart equivalence;
  RiskPart risk;
};

RunReportsWriter::RunReportsWriter(std::filesystem::path reports_dir, RunMetadata metadata)
    : reports_dir_(std::move(reports_dir)),
      metadata_(std::move(metadata)),
      parts_(std::make_unique<Parts>()) {
  if (!metadata_.run_id) metadata_.run_id = generate_run_id();
}

RunReportsWriter::~RunReportsWriter() = default;

RenderedRecord RunReportsWriter::render(const core::AuditRecord& record) {
  return {&record, render_decision(record), render_step(record)};
}

void RunReportsWriter::add(const RenderedRecord& rendered) {
  const core::AuditRecord& record = *rendered.record;
  parts_->trail.add(record, rendered.decision);
  parts_->equivalence.add(record, rendered.step);
  parts_->risk.add(record);
}

void RunReportsWriter::add(const core::AuditRecord& record) { add(render(record)); }

void RunReportsWriter::add_run_warnings(std::span<const RunWarning> warnings) {
  metadata_.run_warnings.insert(metadata_.run_warnings.end(), warnings.begin(), warnings.end());
}

void RunReportsWriter::seal() {
  if (head_) return;
  head_ = trail_head(*metadata_.run_id, metadata_, parts_->trail.count());
  degraded_ = parts_->trail.degraded_trail(*head_);
}

std::optional<std::string> RunReportsWriter::draw_pdf(const std::filesystem::path& pdf_dir,
                                                      unsigned threads) {
  seal();
  degradation_error_ = parts_->trail.write_pdf(pdf_dir, *degraded_, threads);
  pdf_drawn_ = true;
  return degradation_error_;
}

RunReportTexts RunReportsWriter::texts(bool trail_written) {
  seal();
  RunReportTexts out{.outcome = {*metadata_.run_id}};
  Json tail = {{"run_warnings", run_warnings_json(metadata_)}};
  if (trail_written)
    out.trail = [this, tail = std::move(tail)](int fd) { return parts_->trail.write(fd, *head_, tail); };
  else
    out.files.emplace_back(kAuditTrailFile, parts_->trail.text(*head_, tail));
  out.files.emplace_back(kEquivalenceReportFile, parts_->equivalence.text(metadata_));
  out.files.emplace_back(kRiskScoresFile, parts_->risk.text(metadata_));
  return out;
}

RunReportTexts RunReportsWriter::finish_texts(const std::filesystem::path& pdf_dir) {
  if (!pdf_drawn_) draw_pdf(pdf_dir);
  RunReportTexts out = texts();
  out.outcome.degradation_error = degradation_error_;
  return out;
}

RunReportsOutcome RunReportsWriter::finish() {
  RunReportTexts texts = finish_texts(reports_dir_);
  for (const auto& [name, text] : texts.files) write_text_file_in(reports_dir_, name, text);
  return texts.outcome;
}

AuditTrailOutcome write_audit_trail(const std::filesystem::path& reports_dir,
                                    std::span<const core::AuditRecord> audit_records,
                                    const RunMetadata& metadata) {
  const std::string run_id = metadata.run_id ? *metadata.run_id : generate_run_id();
  TrailPart trail;
  for (const auto& record : audit_records) trail.add(record, render_decision(record));
  AuditTrailOutcome outcome{trail_head(run_id, metadata, audit_records.size())};
  outcome.degradation_error = trail.write_pdf(reports_dir, trail.degraded_trail(outcome.trail));
  const Json tail = {{"run_warnings", run_warnings_json(metadata)}};
  write_text_file_in(reports_dir, kAuditTrailFile, trail.text(outcome.trail, tail));
  Json decisions = Json::array();
  for (const auto& record : audit_records) decisions.push_back(record.to_dict());
  outcome.trail["decisions"] = std::move(decisions);
  outcome.trail.update(tail);
  return outcome;
}

void write_equivalence_report(const std::filesystem::path& reports_dir,
                              std::span<const core::AuditRecord> audit_records, const RunMetadata& metadata) {
  EquivalencePart report;
  for (const auto& record : audit_records) report.add(record, render_step(record));
  write_text_file_in(reports_dir, kEquivalenceReportFile, report.text(metadata));
}

void write_risk_scores(const std::filesystem::path& reports_dir,
                       std::span<const core::AuditRecord> audit_records, const RunMetadata& metadata) {
  RiskPart report;
  for (const auto& record : audit_records) report.add(record);
  write_text_file_in(reports_dir, kRiskScoresFile, report.text(metadata));
}

RunReportsOutcome write_run_reports(const std::filesystem::path& reports_dir,
                                    std::span<const core::AuditRecord> audit_records, RunMetadata metadata) {
  RunReportsWriter writer(reports_dir, std::move(metadata));
  for (const auto& record : audit_records) writer.add(record);
  return writer.finish();
}

RunReportsOutcome write_run_reports(const std::filesystem::path& reports_dir,
                                    std::span<const core::AuditRecord* const> audit_records,
                                    RunMetadata metadata) {
  RunReportsWriter writer(reports_dir, std::move(metadata));
  for (const core::AuditRecord* record : audit_records) writer.add(*record);
  return writer.finish();
}

}  // namespace vz::reports
