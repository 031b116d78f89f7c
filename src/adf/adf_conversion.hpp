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
  /// The files written under the output directory's "deploy" directory, in writing order.
  std::vector<std::filesystem::path> files;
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

/// The conversion of convert_to_adf without writing anything: the template gathers the resource files
/// found under `output_dir` (none when it does not exist); `files` stays empty. Warns once about the data
/// flows and pipelines the pipelines run that the template lacks (in `warnings`).
AdfConversion build_adf_conversion(const inf::model::PowermartAST& ast,
                                   const std::filesystem::path& output_dir,
                                   const MappingToDataflow& mapping_to_dataflow = {});

/// Converts every workflow and worklet of `ast` into a pipeline (the first of several of one name
/// wins), gives each scheduled workflow its default trigger (none for on-demand ones), turns the
/// sessions' connections into linked services and the tables of the sessions the pipelines run into
/// datasets, adds the managed runtime and the resource files of `output_dir`, and writes the
/// template, its parameters file, the deploy scripts and the README into `output_dir`/deploy.
AdfConversion convert_to_adf(const inf::model::PowermartAST& ast, const std::filesystem::path& output_dir,
                             const MappingToDataflow& mapping_to_dataflow = {});

}  // namespace vz::adf
