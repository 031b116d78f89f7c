/*
 * Builds the texts of a deployment set and either writes them to disk or hands them back in
 * memory. The two entry points share the script generators and the JSON conversion, so both yield
 * the same five names and texts in the same order. Each generator fills a fixed script with two
 * file names, escaped first by the rules of the shell that will read them. JSON arguments are
 * checked before the first directory or file is made, and the functions share no state between
 * calls.
 */
#include "adf/deploy_scripts.hpp"

#include <optional>
#include <stdexcept>
#include <system_error>

#include <fmt/format.h>
#include <sys/stat.h>

#include "support/fs.hpp"
#include "support/json.hpp"

namespace vz::adf {

namespace {

// `text` inside a bash double-quoted word: \ " $ and ` lose their meaning.
std::string bash_double_quoted_text(std::string_view text) {
  // Works byte by byte, which suits UTF-8 because none of the four characters can occur inside a
  // longer sequence. For example a$b becomes a\$b.
  std::string out;
  for (const char c : text) {
    if (c == '\\' || c == '"' || c == '$' || c == '`') out += '\\';
    out += c;
  }
  return out;
}

// `text` as a bash word glued to a preceding "@": as it is when it holds only characters the shell
// leaves alone, else double-quoted.
std::string bash_word(std::string_view text) {
  // Empty text does not count as plain and gives a pair of quotes. So arm_parameters.json stays
  // bare, while my file.json is wrapped in double quotes because of its blank.
  const bool plain = !text.empty() && text.find_first_not_of(
                                          "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                          "0123456789._/+-@%=:,") == std::string_view::npos;
  return plain ? std::string(text) : "\"" + bash_double_quoted_text(text) + "\"";
}

// `text` inside a PowerShell double-quoted string: ` " $ and the typographic double quotes escaped.
std::string powershell_double_quoted_text(std::string_view text) {
  // The typographic quotes need care because PowerShell lets them end a double-quoted string just
  // as the plain quote does.
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '`' || c == '"' || c == '$') {
      // Each typographic quote is three bytes in UTF-8. The backtick goes before the first byte,
      // and the other two are copied by the next rounds, where they match nothing. Near the end
      // substr returns fewer than three bytes, so it neither throws nor matches.
      out += '`';
    } else if (text.substr(i, 3) == "\u201C" || text.substr(i, 3) == "\u201D" ||
               text.substr(i, 3) == "\u201E") {
      out += '`';
    }
    out += c;
  }
  return out;
}

// Replaces the file's content and then puts back the mode it had. The mode must be read before the
// write, since afterwards the old file may be gone; a file that is new keeps the mode it was
// written with.
void write_file(const std::filesystem::path& path, std::string_view content) {
  // A file replaced keeps its permissions (a script the user made executable stays so).
  struct stat before {};
  const bool existed = ::stat(path.c_str(), &before) == 0;
  support::write_text_file(path, content);
  // The mask keeps the permission, set-id and sticky bits and drops the file type, which chmod
  // does not take.
  if (existed) ::chmod(path.c_str(), before.st_mode & 07777);
}

// Turns one argument into file text. A failure in the serializer is thrown again with the
// argument's name in front, so the caller can tell the template from the parameters.
std::string json_text(const Json& value, std::string_view argument) {
  if (!value.is_object())
    throw std::invalid_argument(fmt::format("write_deploy_artifacts: {} must be a JSON object", argument));
  try {
    return support::dumps(value, {.indent = 2, .ensure_ascii = true});
  } catch (const std::invalid_argument& e) {
    throw std::invalid_argument(
        fmt::format("write_deploy_artifacts: {} cannot be written as JSON: {}", argument, e.what()));
  }
}

}  // namespace

std::string generate_deploy_bash(std::string_view template_file, std::string_view parameters_file) {
  // The literal is a format string: doubled braces come out single, as ${1:?...}, and the lone
  // pairs take the file names. A missing or empty first argument ends the script with the usage
  // line, and set -e keeps the closing message from appearing after a failed deployment. The
  // factoryName argument follows the parameters file so that it wins over a value given there.
  return fmt::format(R"(#!/usr/bin/env bash
# Deploy Zelto-generated ADF artifacts via ARM template.
# Usage: ./deploy_arm.sh <resource-group> [factory-name]
set -euo pipefail

RESOURCE_GROUP="${{1:?Usage: deploy_arm.sh <resource-group> [factory-name]}}"
FACTORY_NAME="${{2:-zelto-adf}}"

echo "Deploying ADF factory '$FACTORY_NAME' to resource group '$RESOURCE_GROUP'..."
az deployment group create \
  --resource-group "$RESOURCE_GROUP" \
  --template-file "{}" \
  --parameters @{} \
  --parameters factoryName="$FACTORY_NAME"

echo "Deployment complete."
)",
                     bash_double_quoted_text(template_file), bash_word(parameters_file));
}

std::string generate_deploy_powershell(std::string_view template_file, std::string_view parameters_file) {
  // A backtick continues the command only as the last character of its line, so nothing may follow
  // it, not even a blank. -factoryName exists on the cmdlet only because the template declares a
  // parameter of that name.
  return fmt::format(R"(# Deploy Zelto-generated ADF artifacts via ARM template.
# Usage: .\deploy_arm.ps1 -ResourceGroup <name> [-FactoryName <name>]
param(
    [Parameter(Mandatory=$true)][string]$ResourceGroup,
    [string]$FactoryName = "zelto-adf"
)

Write-Host "Deploying ADF factory '$FactoryName' to resource group '$ResourceGroup'..."
New-AzResourceGroupDeployment `
    -ResourceGroupName $ResourceGroup `
    -TemplateFile "{}" `
    -TemplateParameterFile "{}" `
    -factoryName $FactoryName

Write-Host "Deployment complete."
)",
                     powershell_double_quoted_text(template_file),
                     powershell_double_quoted_text(parameters_file));
}

std::string generate_validate_bash(std::string_view template_file, std::string_view parameters_file) {
  // No factoryName is passed here, so its value comes from the parameters file or the template's
  // own default.
  return fmt::format(R"(#!/usr/bin/env bash
# Validate Zelto-generated ARM template (dry-run, no deployment).
# Usage: ./validate_arm.sh <resource-group>
set -euo pipefail

RESOURCE_GROUP="${{1:?Usage: validate_arm.sh <resource-group>}}"

echo "Validating ARM template against resource group '$RESOURCE_GROUP'..."
az deployment group validate \
  --resource-group "$RESOURCE_GROUP" \
  --template-file "{}" \
  --parameters @{}

echo "Validation complete."
)",
                     bash_double_quoted_text(template_file), bash_word(parameters_file));
}

std::vector<std::filesystem::path> write_deploy_artifacts(const std::filesystem::path& output_dir,
                                                          const Json& arm_template,
                                                          const Json& arm_parameters) {
  // Both arguments are checked before the directory is created, so one of the wrong kind leaves
  // the disk as it was.
  if (!arm_template.is_object())
    throw std::invalid_argument("write_deploy_artifacts: arm_template must be a JSON object");
  if (!arm_parameters.is_object())
    throw std::invalid_argument("write_deploy_artifacts: arm_parameters must be a JSON object");

  const std::filesystem::path deploy = output_dir / "deploy";
  std::error_code error;
  // A directory that already exists is no error here, so the set can be written again over an
  // earlier one.
  std::filesystem::create_directories(deploy, error);
  if (error) throw std::filesystem::filesystem_error("cannot create directory", deploy, error);

  std::vector<std::filesystem::path> written;
  const auto write = [&](std::string_view name, std::string_view content) {
    written.push_back(deploy / name);
    write_file(written.back(), content);
  };
  // The JSON text is built before write runs, so a template that cannot be serialized leaves an
  // existing template file as it was.
  write(kTemplateFileName, json_text(arm_template, "arm_template"));
  write(kParametersFileName, json_text(arm_parameters, "arm_parameters"));
  write("deploy_arm.sh", generate_deploy_bash());
  write("deploy_arm.ps1", generate_deploy_powershell());
  write("validate_arm.sh", generate_validate_bash());
  return written;
}

std::vector<std::pair<std::string, std::string>> deploy_artifact_texts(const Json& arm_template,
                                                                       const Json& arm_parameters) {
  if (!arm_template.is_object())
    throw std::invalid_argument("write_deploy_artifacts: arm_template must be a JSON object");
  if (!arm_parameters.is_object())
    throw std::invalid_argument("write_deploy_artifacts: arm_parameters must be a JSON object");
  // Names and order must stay in step with the calls in write_deploy_artifacts.
  return {{std::string(kTemplateFileName), json_text(arm_template, "arm_template")},
          {std::string(kParametersFileName), json_text(arm_parameters, "arm_parameters")},
          {"deploy_arm.sh", generate_deploy_bash()},
          {"deploy_arm.ps1", generate_deploy_powershell()},
          {"validate_arm.sh", generate_validate_bash()}};
}

}  // namespace vz::adf
