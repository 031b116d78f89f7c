// The Data Factory target: a pipeline per workflow and worklet, default triggers, linked services and the
// managed runtime, with the resource files already in the output directory, as one ARM template with its
// parameters, the deploy and validate scripts and a README of what to supply before deployment under
// deploy/.
#include "adf/adf_conversion.hpp"
#include "adf/deploy_scripts.hpp"
#include "convert/targets.hpp"

namespace vz::convert {

namespace {

// The resources of `kind` ("Microsoft.DataFactory/factories/<kind>") in the template.
std::size_t resources_of(const adf::Json& arm_template, std::string_view kind) {
  std::size_t n = 0;
  for (const auto& resource : arm_template.value("resources", adf::Json::array()))
    if (resource.value("type", "") == "Microsoft.DataFactory/factories/" + std::string(kind)) ++n;
  return n;
}

}  // namespace

void write_adf(const Conversion& conversion, TargetOutput& output) {
  const adf::AdfConversion result = adf::build_adf_conversion(conversion.ast, conversion.options.output_dir);
  for (auto& [name, text] : adf::deploy_artifact_texts(result.arm_template, result.arm_parameters))
    output.files.add("deploy/" + name, std::move(text));
  output.files.add("deploy/" + std::string(adf::kReadmeFileName), result.readme);
  // Pipelines separated or left out, tasks without an activity: the run's warnings say so.
  output.run_warnings.add("adf", result.warnings);
  output.written = {{"pipelines", resources_of(result.arm_template, "pipelines")},
                    {"triggers", resources_of(result.arm_template, "triggers")},
                    {"linked services", resources_of(result.arm_template, "linkedServices")},
                    {"datasets", resources_of(result.arm_template, "datasets")}};
}

}  // namespace vz::convert
