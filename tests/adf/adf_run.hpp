// The Data Factory target as the conversion road runs it: its files, its notices, and the template, its
// parameters and the README read back from those files.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "adf/resource_names.hpp"
#include "convert/targets.hpp"
#include "support/json.hpp"

namespace vz::adf::test {

struct AdfRun {
  convert::TargetOutput output;
  Json arm_template;
  Json arm_parameters;
  std::string readme;
};

/// Runs the target over `ast`, with the resource files found under `output_dir`; writes nothing.
inline AdfRun run_adf(const inf::model::PowermartAST& ast, const std::filesystem::path& output_dir) {
  std::vector<convert::TranslatedMapping> mappings;
  const std::vector<convert::MappingFailure> failures;
  const convert::ConvertOptions options{.output_dir = output_dir, .target = "adf"};
  AdfRun run;
  convert::write_adf({.ast = ast, .mappings = mappings, .options = options, .failures = failures},
                     run.output);
  const auto text = [&](const char* path) {
    const std::string* found = run.output.files.find(path);
    return found ? *found : std::string();
  };
  run.arm_template = support::parse_json(text("deploy/gondrel.json"), "gondrel.json");
  run.arm_parameters = support::parse_json(text("deploy/arm_parameters.json"), "arm_parameters.json");
  run.readme = text("deploy/README.md");
  return run;
}

}  // namespace vz::adf::test
