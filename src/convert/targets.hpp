// The table of conversion targets: each target's name, what it needs of the road and its writer.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "convert/conversion.hpp"
#include "convert/output_files.hpp"

namespace vz::convert {

/// What a target writer reads: the export, every mapping that translated (in export order) and the
/// run's options. A writer may change the translated mappings as it turns them into files (the dbt
/// writer links its models in place and lets go of their text once written): after it, the road reads
/// only their audit records. Of a mapping that a target translated, only the name
/// and the records beside its body are left (its transformations, instances, connectors and graph were
/// let go once its translation was taken): what a writer needs of them, the translation gathers.
struct Conversion {
  const inf::model::PowermartAST& ast;
  std::vector<TranslatedMapping>& mappings;
  const ConvertOptions& options;
  /// The mappings whose translation failed (they yield no model), in export order.
  const std::vector<MappingFailure>& failures;
  /// The warnings of the audit records the run reports list, as they count them.
  std::size_t warnings = 0;
};

/// What a target writer gives back: its files, the counts of its summary and the warnings about the run
/// as a whole (they reach the summary and the run reports).
struct TargetOutput {
  OutputFiles files{};
  std::vector<SummaryCount> written{};
  RunWarnings run_warnings{};
};

/// One row of the target table.
struct Target {
  std::string_view name;
  std::string_view description;
  /// Translates one mapping into `mapping` (models, files, audit records); runs for every mapping in
  /// parallel and must touch nothing else. Null for a target that translates no mapping.
  void (*translate)(TranslatedMapping& mapping) = nullptr;
  /// Lays out the target's files from the translated mappings.
  void (*write)(const Conversion& conversion, TargetOutput& output) = nullptr;
  /// Checks the written output on up to `threads` threads (findings are notices); null when the target
  /// has no check.
  std::vector<std::string> (*check)(const std::filesystem::path& output_dir, unsigned threads) = nullptr;
  /// Whether orchestration files for the export's workflows may be written beside the target.
  bool takes_orchestrator = false;
  /// Whether the files already in the output directory are the target's input (so that a directory
  /// without a manifest is not refused for them).
  bool reads_output_directory = false;
};

/// Every target, in the order the help text lists them.
const std::vector<Target>& targets();

/// The target named `name`, or null.
const Target* find_target(std::string_view name);

/// The names of the targets, joined with ", ".
std::string target_names();

// The rows' functions, one file each.
void translate_dbt(TranslatedMapping& mapping);
void write_dbt(const Conversion& conversion, TargetOutput& output);
std::vector<std::string> check_dbt(const std::filesystem::path& output_dir, unsigned threads);
void write_dataform(const Conversion& conversion, TargetOutput& output);
void write_adf(const Conversion& conversion, TargetOutput& output);
void translate_pyspark(TranslatedMapping& mapping);
void write_pyspark(const Conversion& conversion, TargetOutput& output);

/// The orchestration of every workflow of the export in the chosen form, with each workflow's
/// run-time parameter templates, under orchestration/.
void write_orchestration(const Conversion& conversion, orchestration::OrchestratorTarget target,
                         TargetOutput& output);

}  // namespace vz::convert
