#include "cli/commands/convert.hpp"

#include <unistd.h>

#include <algorithm>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <unordered_map>

#include <fmt/format.h>

#include "cli/commands/convert_project.hpp"
#include "core/audit_grading.hpp"
#include "core/rules/rule_loader.hpp"
#include "dbt/mapping_translator.hpp"
#include "dbt/project_validation.hpp"
#include "dbt/rules/rule_registry.hpp"
#include "dbt/session_hooks.hpp"
#include "inf/reader/reader_api.hpp"
#include "support/logging.hpp"
#include "support/regex.hpp"

namespace vz::cli {

namespace fs = std::filesystem;
using namespace inf::model;

namespace {

// The session that runs each mapping of a folder: the folder's own sessions first, then those of its
// workflows and worklets; the first session found for a mapping is the one used.
std::unordered_map<std::string, const Session*> sessions_by_mapping(const Folder& folder) {
  std::unordered_map<std::string, const Session*> index;
  for (const auto& session : folder.sessions) index.try_emplace(session.mapping_name, &session);
  for (const auto* workflows : {&folder.workflows, &folder.worklets})
    for (const auto& workflow : *workflows)
      for (const auto& session : workflow.sessions) index.try_emplace(session.mapping_name, &session);
  return index;
}

std::size_t count_mappings(const PowermartAST& ast) {
  std::size_t n = 0;
  for (const auto& repository : ast.repositories)
    for (const auto& folder : repository.folders) n += folder.mappings.size();
  return n;
}

// Adds the models of the converted mappings to the report's counts. A reject model repeats the
// warnings and audit records of its main model, so only the main and snapshot models count them.
void count_models(const std::vector<detail::ConvertedMapping>& converted, ConvertReport& report) {
  std::map<std::string, std::size_t, std::less<>> by_level;
  for (const auto& item : converted) {
    for (const auto& model : item.models) {
      if (detail::is_reject_model(model)) {
        ++report.reject_models;
        continue;
      }
      ++(detail::is_snapshot(model) ? report.snapshots : report.models);
      if (const auto it = model.meta.find("warnings"); it != model.meta.end() && it->is_array())
        report.warnings += it->size();
      if (const auto it = model.meta.find("audit_records"); it != model.meta.end() && it->is_array())
        for (const auto& record : *it)
          if (const auto level = record.find("confidence"); level != record.end() && level->is_string())
            ++by_level[level->get<std::string>()];
    }
  }
  for (const auto& [level, rank] : core::CONFIDENCE_RANK) {
    if (const auto it = by_level.find(level); it != by_level.end()) {
      report.audit_by_confidence.emplace_back(it->first, it->second);
      by_level.erase(it);
    }
  }
  for (auto& [level, count] : by_level) report.audit_by_confidence.emplace_back(level, count);
}

// The translated models of one mapping, with the hooks of the session that runs it on the main models.
std::vector<dbt::DbtModel> translate(const Mapping& mapping, const Folder& folder,
                                     const core::RuleList& rules, const Session* session) {
  auto models = dbt::translate_mapping(mapping, folder, rules, session);
  if (!session) return models;
  const auto hooks = dbt::extract_hooks(*session, &mapping);
  if (hooks.empty()) return models;
  // The parameters the hooks read are variables of the model too, so that the project declares them.
  static const support::Regex kVar(R"re(\bvar\("(\w+)"\))re");
  std::set<std::string> hook_variables;
  for (const auto* statements : {&hooks.pre_hooks, &hooks.post_hooks})
    for (const auto& statement : *statements)
      for (auto& name : kVar.findall(statement)) hook_variables.insert(std::move(name));
  for (auto& model : models) {
    if (detail::is_snapshot(model) || detail::is_reject_model(model)) continue;
    dbt::inject_hooks_into_config(model, hooks);
    if (hook_variables.empty()) continue;
    auto& variables = model.meta["variables"];
    std::set<std::string> names = hook_variables;
    if (variables.is_array())
      for (const auto& name : variables)
        if (name.is_string()) names.insert(name.get<std::string>());
    variables = std::vector<std::string>(names.begin(), names.end());
  }
  return models;
}

const char* target_name(ConvertTarget target) { return target == ConvertTarget::kDbt ? "dbt" : "dataform"; }

}  // namespace

ConvertTarget parse_convert_target(const std::string& name) {
  if (name == "dbt") return ConvertTarget::kDbt;
  if (name == "dataform") return ConvertTarget::kDataform;
  throw UsageError(fmt::format("convert: target '{}' is not available; choose dbt or dataform", name));
}

ConvertReport convert_export(const ConvertOptions& options, std::ostream& out, std::ostream& err) {
  const PowermartAST ast = inf::reader::parse_powermart(options.export_path);
  const core::RuleList rules = core::build_rule_registry(dbt::rules::default_dbt_rules());

  ConvertReport report;
  report.mappings = count_mappings(ast);
  std::vector<detail::ConvertedMapping> converted;
  // dbt needs model names unique in the project: a later mapping may not replace an earlier model.
  std::unordered_map<std::string, std::string> model_owner;
  std::size_t position = 0;
  for (const auto& repository : ast.repositories) {
    for (const auto& folder : repository.folders) {
      const auto sessions = sessions_by_mapping(folder);
      for (const auto& mapping : folder.mappings) {
        ++position;
        try {
          const auto session = sessions.find(mapping.name);
          auto models =
              translate(mapping, folder, rules, session == sessions.end() ? nullptr : session->second);
          for (const auto& model : models) {
            const auto owner = model_owner.find(model.name);
            if (owner != model_owner.end())
              throw std::runtime_error(
                  fmt::format("its model '{}' has the name of a model of {}", model.name, owner->second));
          }
          for (const auto& model : models)
            model_owner.emplace(model.name,
                                fmt::format("mapping '{}' (folder {})", mapping.name, folder.name));
          if (options.progress && !options.quiet)
            err << fmt::format("[{}/{}] {}: {} model{}\n", position, report.mappings, mapping.name,
                               models.size(), models.size() == 1 ? "" : "s");
          converted.push_back({&folder, &mapping, std::move(models)});
        } catch (const std::exception& e) {
          const auto text = support::one_line(e.what());
          report.failures.push_back({folder.name, mapping.name, text});
          err << fmt::format("error: mapping '{}' (folder {}) not converted: {}\n", mapping.name, folder.name,
                             text);
          if (options.bail_on_error)
            throw ConversionStopped(fmt::format(
                "conversion stopped at mapping '{}' (bail_on_error is set); nothing was written to {}",
                mapping.name, options.output_dir.string()));
        }
      }
    }
  }
  report.converted = converted.size();
  count_models(converted, report);

  if (options.target == ConvertTarget::kDbt) {
    detail::write_dbt_target(converted, ast, options.output_dir, options.project_name, report.warnings);
    report.validation = dbt::validate_dbt_project(options.output_dir);
  } else {
    detail::write_dataform_target(converted, ast, options.output_dir, options.project_name);
  }
  if (!options.quiet) {
    for (const auto& message : report.validation) err << "warning: " << support::one_line(message) << "\n";
    out << format_convert_summary(report, options);
  }
  return report;
}

std::string format_convert_summary(const ConvertReport& report, const ConvertOptions& options) {
  fmt::memory_buffer text;
  auto line = [&text](std::string_view label, std::size_t value) {
    fmt::format_to(std::back_inserter(text), "  {:<17}{}\n", label, value);
  };
  fmt::format_to(std::back_inserter(text), "Converted {} of {} mapping{} from {} into the {} project at {}\n",
                 report.converted, report.mappings, report.mappings == 1 ? "" : "s",
                 options.export_path.string(), target_name(options.target), options.output_dir.string());
  line("models", report.models);
  line("snapshots", report.snapshots);
  line("reject models", report.reject_models);
  line("warnings", report.warnings);
  std::size_t records = 0;
  for (const auto& [level, count] : report.audit_by_confidence) records += count;
  line("audit records", records);
  for (const auto& [level, count] : report.audit_by_confidence)
    fmt::format_to(std::back_inserter(text), "    {:<24}{}\n", level, count);
  if (!report.failures.empty()) line("failed mappings", report.failures.size());
  return fmt::to_string(text);
}

void add_convert_command(CommandSet& commands) {
  struct Options {
    std::string path;
    std::string output;
    std::string target;
    std::string rules_dir;
    std::string project_name = "vastrel_zelto_project";
    bool quiet = false;
  };
  auto options = std::make_shared<Options>();
  Command& cmd = commands.add("convert", "Convert an export's mappings into a dbt or Dataform project.");
  cmd.option("path", "path", options->path, "The export file (POWERMART XML)")->type_name("PATH");
  cmd.require("path");
  cmd.option("--output", "output", options->output,
             "Project directory (default: the configuration's output directory)")
      ->type_name("DIR");
  cmd.option("--target", "target", options->target,
             "Project kind: dbt or dataform (default: the configured format)")
      ->type_name("TARGET");
  cmd.option("--rules-dir", "rules_dir", options->rules_dir, "Directory of custom translation rules")
      ->type_name("DIR");
  cmd.option("--project-name", "project_name", options->project_name, "Name of the generated project")
      ->type_name("NAME");
  cmd.flag("--quiet", "quiet", options->quiet, "Print nothing but errors");
  cmd.on_run([options](const CommandRun& run) {
    if (options->path.empty()) throw UsageError("convert: the export path is empty");
    ConvertOptions convert;
    convert.export_path = options->path;
    convert.target =
        parse_convert_target(options->target.empty() ? run.config.output.format : options->target);
    if (!options->rules_dir.empty())
      throw UsageError(fmt::format(
          "convert: --rules-dir {}: custom rule directories are not supported; the built-in rules are used "
          "when it is left out",
          options->rules_dir));
    convert.output_dir = options->output.empty() ? run.config.output.directory : fs::path(options->output);
    convert.project_name = options->project_name;
    convert.bail_on_error = run.config.migration.bail_on_error;
    const auto* global_quiet = run.ctx.obj().get_as<bool>("quiet");
    convert.quiet = options->quiet || (global_quiet && global_quiet->get());
    if (convert.quiet) {
      const auto level = support::level_from_name(run.config.logging.level);
      support::set_console_level(std::max(level, support::LogLevel::err));
    }
    convert.progress = ::isatty(STDERR_FILENO) == 1;
    const ConvertReport report = convert_export(convert, std::cout, std::cerr);
    if (!report.complete())
      throw std::runtime_error(fmt::format(
          "{} of {} mappings could not be converted; the project at {} holds the "
          "other {}",
          report.failures.size(), report.mappings, convert.output_dir.string(), report.converted));
  });
}

}  // namespace vz::cli
