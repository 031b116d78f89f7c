// The PySpark target: one notebook per mapping, the notebooks of its mapplet instances and the stubs of
// its stored procedures, and a README that lists them.
#include <algorithm>
#include <filesystem>

#include <fmt/format.h>

#include "convert/targets.hpp"
#include "core/audit_grading.hpp"
#include "pyspark/pyspark_generator.hpp"
#include "support/text.hpp"

namespace vz::convert {

namespace {

constexpr std::string_view kGenerator = "PySparkGenerator";

// The warnings that `entry` adds: an entry holds every warning of the generator so far, so each record
// takes those that came since the entry before it and every warning is counted once.
std::vector<std::string> new_warnings(std::vector<std::string> warnings,
                                      const std::vector<std::string>& before) {
  if (warnings.size() < before.size() || !std::equal(before.begin(), before.end(), warnings.begin()))
    return warnings;
  warnings.erase(warnings.begin(), warnings.begin() + static_cast<std::ptrdiff_t>(before.size()));
  return warnings;
}

}  // namespace

void translate_pyspark(TranslatedMapping& mapping) {
  pyspark::NotebookSet set = pyspark::generate_notebooks(*mapping.mapping, *mapping.folder, mapping.session);
  for (auto& file : set.files) mapping.files.emplace_back(std::move(file.path), std::move(file.content));
  std::vector<std::string> before;
  for (auto& entry : set.audit_entries) {
    std::vector<std::string> added = new_warnings(entry.warnings, before);
    before = std::move(entry.warnings);
    core::AuditRecord record{.node_name = entry.node_name,
                             .node_type = entry.node_type,
                             .mapping_name = entry.mapping_name,
                             .rule_name = std::string(kGenerator),
                             .confidence = entry.confidence,
                             .informatica_detail = {},
                             .dbt_detail = {{"generated_code", entry.generated_code}},
                             .warnings = std::move(added),
                             .reviewer_action = core::determine_reviewer_action(entry.confidence, {}),
                             .rule_source = "builtin"};
    if (const auto* graph = mapping.mapping->dataflow_graph.get())
      if (const auto* node = graph->nodes.find(record.node_name))
        record.informatica_detail = core::snapshot_node(*node);
    mapping.audit_records.push_back(std::move(record));
  }
  // What came after the last node is about the notebook as a whole: a record of its own carries it.
  std::vector<std::string> rest = new_warnings(std::move(set.warnings), before);
  if (!rest.empty()) {
    const std::string notebook = mapping.files.empty()
                                     ? mapping.mapping->name
                                     : std::filesystem::path(mapping.files.front().first).stem().string();
    mapping.audit_records.push_back(core::whole_record(core::kModelRecord, notebook, mapping.mapping->name,
                                                       std::string(kGenerator), std::move(rest)));
  }
}

void write_pyspark(const Conversion& conversion, TargetOutput& output) {
  std::size_t notebooks = 0, mapplets = 0, stubs = 0;
  std::vector<std::string> lines{
      "# PySpark notebooks",
      "",
      "Databricks notebooks written against the runtime library `zelto_lib_pyspark`, "
      "one per mapping, with the notebooks of the mapplets they use and a stub per "
      "stored procedure to write by hand.",
      "",
      "The converter does not ship `zelto_lib_pyspark`: to run the notebooks on a cluster, install "
      "there a `zelto_lib_pyspark` built for Spark with the classes and functions they call. The "
      "converter's own repository holds a local stand-in over pandas (`tools/zelto_lib_pyspark`, run by "
      "`tools/run_notebook.py`) for checking them on small data.",
      ""};
  for (auto& item : conversion.mappings) {
    if (item.files.empty()) continue;
    lines.push_back("## " + support::markdown_form(item.mapping->name) + " (folder " +
                    support::markdown_form(item.folder->name) + ")");
    lines.emplace_back();
    for (std::size_t i = 0; i < item.files.size(); ++i) {
      auto& [generated_path, content] = item.files[i];
      // The first file is the mapping's own notebook; a mapplet's notebook or a procedure's stub is one
      // file for every mapping that uses it.
      const bool stub = generated_path.rfind("notebooks/stubs/", 0) == 0;
      const std::string path = i == 0 ? output.files.add(generated_path, std::move(content))
                                      : output.files.add_shared(generated_path, std::move(content));
      (i == 0 ? notebooks : stub ? stubs : mapplets) += 1;
      lines.push_back("- `" + path + "`" + (i == 0 ? "" : stub ? " (stored-procedure stub)" : " (mapplet)"));
    }
    lines.emplace_back();
  }
  output.files.add("README.md", support::py::rstrip(fmt::format("{}", fmt::join(lines, "\n"))) + "\n");
  output.written = {{"notebooks", notebooks}, {"mapplet notebooks", mapplets}, {"procedure stubs", stubs}};
}

}  // namespace vz::convert
