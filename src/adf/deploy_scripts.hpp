// The deployment set of a Data Factory conversion: template, parameters file and the scripts that
// deploy or validate them with the Azure command line or Azure PowerShell (written, never run).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "adf/resource_names.hpp"

namespace vz::adf {

inline constexpr std::string_view kTemplateFileName = "gondrel.json";
inline constexpr std::string_view kParametersFileName = "arm_parameters.json";

/// The bash script that deploys the template to the resource group given as its first argument.
/// The file names are quoted for the shell, so any name stays one word.
std::string generate_deploy_bash(std::string_view template_file = kTemplateFileName,
                                 std::string_view parameters_file = kParametersFileName);
/// The Azure PowerShell script that deploys the template (file names quoted for PowerShell).
std::string generate_deploy_powershell(std::string_view template_file = kTemplateFileName,
                                       std::string_view parameters_file = kParametersFileName);
/// The bash script that validates the template against a resource group without deploying.
std::string generate_validate_bash(std::string_view template_file = kTemplateFileName,
                                   std::string_view parameters_file = kParametersFileName);

/// The five deployment files as they are written (see write_deploy_artifacts): file name and text.
/// Throws std::invalid_argument as write_deploy_artifacts does.
std::vector<std::pair<std::string, std::string>> deploy_artifact_texts(const Json& arm_template,
                                                                       const Json& arm_parameters);

/// Writes "gondrel.json", "arm_parameters.json", "deploy_arm.sh", "deploy_arm.ps1" and
/// "validate_arm.sh" into `output_dir`/deploy (created as needed) and returns their paths in that
/// order. JSON is indented by two, pure ASCII, with no final line feed. Each file is replaced whole and
/// keeps the permissions it had. Throws std::invalid_argument when `arm_template` or `arm_parameters`
/// is not an object or holds what JSON cannot write; files written before a failure stay.
std::vector<std::filesystem::path> write_deploy_artifacts(const std::filesystem::path& output_dir,
                                                          const Json& arm_template,
                                                          const Json& arm_parameters);

}  // namespace vz::adf
