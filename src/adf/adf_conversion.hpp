// The whole Data Factory conversion of an export: pipelines, triggers, linked services and the
// runtime gathered into one ARM template, written with its deploy scripts.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "adf/pipeline_builder.hpp"
#include "adf/resource_names.hpp"
#include "inf/model/export_records.hpp"

namespace vz::adf {

/// What a conversion produced.
struct AdfConversion {
  Json arm_template;
  Json arm_parameters;
  /// The pipelines built, in building order.
  std::vector<Json> pipelines;
  /// deploy/README.md: the data flows and pipelines to supply and the conditions to translate.
  std::string readme;
  /// For the user: the pipelines whose names an earlier pipeline held, and the data flows and pipelines
  /// that the pipelines run and the template lacks.
  std::vector<std::string> warnings;
};

/// The README's file name in the deploy directory.
inline constexpr std::string_view kReadmeFileName = "README.md";

/// Converts every workflow and worklet of `ast` into a pipeline (a later one whose name an earlier one
/// holds under a suffix), gives each scheduled workflow its default trigger (none for on-demand ones),
/// turns the sessions' connections into linked services and the tables of the sessions the pipelines run
/// into datasets, and adds the managed runtime and the resource files found under `output_dir` (none when
/// it does not exist). Writes nothing: the conversion road lays out the deploy directory from the result.
AdfConversion build_adf_conversion(const inf::model::PowermartAST& ast,
                                   const std::filesystem::path& output_dir,
                                   const MappingToDataflow& mapping_to_dataflow = {});

}  // namespace vz::adf
