/*
 * Walks an export folder by folder in two passes and tallies the outcome into one result. The
 * first pass translates and scores the folder's mappings, turns degraded audit records or a thrown
 * exception into degradation entries, and keeps the scores by mapping name. The second resolves
 * the session tasks of the workflows to those scores, so it depends on the first being complete,
 * and what no workflow claimed is then counted as an orphan. Texts quoted from audit records pass
 * through the anonymising functions on their way into the result, while exception messages are
 * taken as they are.
 */
#include "reports/export_analysis.hpp"

#include <cxxabi.h>

#include <algorithm>
#include <exception>
#include <iterator>
#include <map>
#include <memory>
#include <typeinfo>
#include <unordered_map>
#include <unordered_set>

#include "core/rules/rule_loader.hpp"
#include "dbt/mapping_translator.hpp"
#include "dbt/rules/rule_registry.hpp"
#include "reports/complexity.hpp"
#include "reports/run_reports.hpp"
#include "support/regex.hpp"

namespace vz::reports {
namespace {

using pdf::reports::Counts;
using pdf::reports::ExportAnalysis;
using Json = nlohmann::ordered_json;

// The name of an exception's dynamic type, readable ("std::runtime_error").
std::string type_name(const std::exception& e) {
  int status = 0;
  // The demangler allocates its result with malloc, so the pointer must release it with free and
  // not delete. When demangling fails, the raw type name is used.
  std::unique_ptr<char, decltype(&std::free)> demangled(
      abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status), std::free);
  return status == 0 && demangled ? std::string(demangled.get()) : std::string(typeid(e).name());
}

// The messages of an exception and the causes nested in it, outermost first.
void causes(const std::exception& e, std::string& out) {
  out += type_name(e) + ": " + e.what() + "\n";
  // The rethrow does nothing when no exception is nested, which ends the recursion. A nested
  // object that is not a std::exception has no message to read, so the chain stops there without a
  // line for it.
  try {
    std::rethrow_if_nested(e);
  } catch (const std::exception& inner) {
    causes(inner, out);
  } catch (...) {
  }
}

// A linear search keeps the names in the order they were first counted, which a map would lose; a
// new name starts at n.
void count(Counts& counts, std::string_view name, long n = 1) {
  for (auto& [key, value] : counts)
    if (key == name) return void(value += n);
  counts.emplace_back(std::string(name), n);
}

}  // namespace

// The pointers lead into the models' own storage, so the result is usable only while the models
// live and their trails stay unchanged.
std::vector<const core::AuditRecord*> audit_record_refs(const std::vector<dbt::DbtModel>& models) {
  std::vector<const core::AuditRecord*> records;
  // Trails are told apart by address, not by content: two mappings with equal records would still
  // both be listed.
  std::unordered_set<const std::vector<core::AuditRecord>*> listed;
  for (const auto& model : models) {
    // A reject model repeats its main model's records.
    if (model.meta.is_reject_model()) continue;
    // The models share their mapping's trail: it is listed where it is first met, and each model adds the
    // records of the nodes translated again for its target.
    const auto& trail = model.meta.audit_records;
    if (const auto& shared = trail.shared(); shared && listed.insert(shared.get()).second)
      for (const auto& record : *shared) records.push_back(&record);
    for (const auto& record : trail.own()) records.push_back(&record);
  }
  return records;
}

// Copies the records, so unlike the pointers of audit_record_refs they may outlive the models.
std::vector<core::AuditRecord> audit_records_of(const std::vector<dbt::DbtModel>& models) {
  std::vector<core::AuditRecord> records;
  for (const core::AuditRecord* record : audit_record_refs(models)) records.push_back(*record);
  return records;
}

namespace {

// The first model that carries an analysis decides for the whole mapping; without one the score
// gets no dimension points.
std::optional<core::SCDType> scd_type_of(const std::vector<dbt::DbtModel>& models) {
  for (const auto& model : models)
    if (model.meta.scd_analysis) return model.meta.scd_analysis->scd_type;
  return std::nullopt;
}

pdf::reports::SoftDegradation soft_degradation(const core::AuditRecord& record) {
  pdf::reports::SoftDegradation deg{record.node_type,       record.rule_name,   record.confidence,
                                    record.reviewer_action, record.rule_source, {}};
  // The addendum names no export, mapping or table: a warning quotes them as an expression quotes text.
  for (const auto& warning : record.warnings) deg.warnings.push_back(anonymize_expression(warning));
  // The details are free-form JSON, so the shape is tested before it is read. A value that is not
  // a string is anonymised in its dumped JSON form.
  if (const auto it = record.informatica_detail.find("expressions");
      it != record.informatica_detail.end() && it->is_object())
    for (const auto& [port, text] : it->items())
      deg.expressions.emplace_back(
          port, anonymize_expression(text.is_string() ? text.get<std::string>() : text.dump()));
  if (const auto it = record.informatica_detail.find("table_attributes");
      it != record.informatica_detail.end())
    deg.table_attributes = anonymize_table_attributes(*it);
  return deg;
}

pdf::reports::HardDegradation hard_degradation(const inf::model::Mapping& mapping, const std::exception& e) {
  pdf::reports::HardDegradation deg{type_name(e), e.what(), {}, {}};
  // The instances are counted from the source mapping because a failed translation leaves no audit
  // records to describe its nodes.
  for (const auto& instance : mapping.instances) count(deg.node_type_counts, instance.transformation_type);
  causes(e, deg.traceback);
  return deg;
}

// The session that each session-task of a workflow runs: its own sessions first, then the folder's.
const inf::model::Session* find_session(const inf::model::Workflow& workflow,
                                        const inf::model::Folder& folder, std::string_view name) {
  // The order matters when both hold a session of the same name: the workflow's own one wins. The
  // result points into the workflow or folder, and is null when neither knows the name.
  for (const auto* sessions : {&workflow.sessions, &folder.sessions})
    for (const auto& session : *sessions)
      if (session.name == name) return &session;
  return nullptr;
}

}  // namespace

std::string anonymize_expression(std::string_view text) {
  // A doubled quote inside a literal belongs to it, so 'It''s 5' is one match and not two.
  static const support::Regex kString(R"('(?:[^']|'')*')");
  // The guards on both sides keep digits that are part of a name: the 1 in A1 stays, while 10 and
  // 2.5 are replaced whole.
  static const support::Regex kNumber(R"((?<![\w$.#])\d+(?:\.\d+)?(?:[eE][+-]?\d+)?(?![\w.]))");
  // Literals go first, so digits inside them vanish with them. IIF(A1 > 10, 'It''s 5', 2.5)
  // becomes IIF(A1 > <number>, '<string>', <number>).
  return kNumber.sub(kString.sub(text, "'<string>'"), "<number>");
}

pdf::reports::TextPairs anonymize_table_attributes(const Json& attributes) {
  // The words are searched anywhere in the attribute's name and in either case, so "Owner Name" is
  // dropped together with its value.
  static const support::Regex kKeptOut(
      R"(connection|schema|owner|database|table\s*name|location|file\s*name|directory|server|user\s*name)",
      support::Regex::kIgnoreCase);
  static const support::Regex kTable(R"(\b(FROM|JOIN|INTO|UPDATE|TABLE)(\s+)(?!\()[\w$#".]+)",
                                     support::Regex::kIgnoreCase);
  // A column written with its table or schema in front names them too: the qualifier is left out.
  static const support::Regex kQualifier(R"((?<![\w$#"<])(?:[\w$#]+|"[^"]*")\.(?=[\w$#"]))");
  pdf::reports::TextPairs out;
  if (!attributes.is_object()) return out;
  for (const auto& [name, value] : attributes.items()) {
    if (kKeptOut.search(name)) continue;
    const std::string text = value.is_string() ? value.get<std::string>() : value.dump();
    // The order counts: numbers must be gone before qualifiers are cut, or 2.5 would lose its "2."
    // as if it were a table. SELECT S.A FROM HR.EMP S WHERE S.B > 5 becomes SELECT A FROM <table>
    // S WHERE B > <number>.
    out.emplace_back(name, kQualifier.sub(kTable.sub(anonymize_expression(text), R"(\1\2<table>)"), ""));
  }
  return out;
}

ExportAnalysis analyze_export(const inf::model::PowermartAST& ast, std::string name) {
  ExportAnalysis result;
  result.name = std::move(name);
  const core::RuleList rules = core::build_rule_registry(dbt::rules::default_dbt_rules());
  for (const auto& repository : ast.repositories) {
    for (const auto& folder : repository.folders) {
      // Scores are kept per folder, so a session finds only mappings of the folder its workflow
      // stands in.
      std::unordered_map<std::string, MappingComplexity> by_mapping;
      for (const auto& mapping : folder.mappings) {
        ++result.mapping_count;
        pdf::reports::MappingAnalysis analysis{mapping.name, {}};
        MappingComplexity complexity;
        // The handler confines a failure to its mapping: the loop goes on with the next one, and
        // the failed one still appears in the counts and the list.
        try {
          const auto models = dbt::translate_mapping(mapping, folder, rules);
          const auto records = audit_records_of(models);
          // Its complexity is its nodes' work: the records about a model or the whole mapping stay out.
          std::vector<core::AuditRecord> node_records;
          std::copy_if(records.begin(), records.end(), std::back_inserter(node_records),
                       [](const core::AuditRecord& record) { return !core::is_whole_record(record); });
          complexity = score_mapping(mapping, node_records, scd_type_of(models));
          // The levels come from the full set of records, unlike the score. A stub about the whole
          // mapping therefore makes its confidence "stub" while its tier can still be automated.
          std::vector<std::string> levels;
          for (const auto& record : records) {
            levels.push_back(record.confidence);
            if (core::is_degraded_level(record.confidence))
              analysis.degradations.emplace_back(soft_degradation(record));
          }
          count(result.mapping_confidence, worst_confidence_list(levels));
          result.supported_count += complexity.automated ? 1 : 0;
        } catch (const std::exception& e) {
          analysis.degradations.emplace_back(hard_degradation(mapping, e));
          count(result.mapping_confidence, core::kStub);
          complexity = MappingComplexity{0.0, {}, false};
        }
        count(result.mapping_distribution, complexity.tier());
        // With two mappings of one name in a folder, emplace keeps the first score for the
        // workflows, though both are counted and listed.
        by_mapping.emplace(mapping.name, std::move(complexity));
        result.mappings.push_back(std::move(analysis));
      }
      // Workflows, each with the mappings its session tasks run; mappings no workflow runs are orphans.
      std::unordered_map<std::string, bool> run_by_workflow;
      for (const auto& workflow : folder.workflows) {
        MappingComplexities sessions;
        for (const auto& task : workflow.tasks) {
          if (task.task_type != "Session") continue;
          const auto* session =
              find_session(workflow, folder, task.task_name.empty() ? task.name : task.task_name);
          if (session == nullptr) continue;
          const auto mc = by_mapping.find(session->mapping_name);
          // A session whose mapping is not in this folder is passed over and does not reach the
          // workflow's score.
          if (mc == by_mapping.end()) continue;
          run_by_workflow[session->mapping_name] = true;
          // The entry goes under the task's name with a copy of the score, since several tasks may
          // run the same mapping.
          sessions.emplace_back(task.name, mc->second);
        }
        const auto wc = score_workflow(workflow, std::move(sessions));
        count(result.orchestration_distribution, wc.orchestration_tier);
        result.manual_session_total += wc.manual_sessions;
      }
      // This has to wait until the folder's workflows are all read, because a later one may still
      // run the mapping.
      for (const auto& mapping : folder.mappings)
        if (!run_by_workflow.contains(mapping.name)) count(result.orchestration_distribution, "none");
    }
  }
  return result;
}

}  // namespace vz::reports
