// Placeholder ingestion configurations for sources that were files rather than database tables.
#pragma once

#include <filesystem>
#include <string>

#include "inf/model/export_records.hpp"

namespace vz::core {

/// True when the source's database type names a file kind (flat, XML or COBOL file, Excel,
/// delimited, fixed-width), in any letter case.
bool is_file_based_source(const inf::model::Source& source);

/// The placeholder's path under the output directory: stubs/ingestion/<name>.yml ("/" and "\\" in the
/// name become "_").
std::string ingestion_placeholder_path(const inf::model::Source& source);

/// The placeholder's text: the source, its columns and starting configurations for Fivetran and
/// Airbyte.
std::string ingestion_placeholder_text(const inf::model::Source& source);

/// Writes stubs/ingestion/<name>.yml under `output_dir`: the source, its columns and starting
/// configurations for Fivetran and Airbyte. Returns the path written.
std::filesystem::path generate_ingestion_placeholder(const inf::model::Source& source,
                                                     const std::filesystem::path& output_dir);

}  // namespace vz::core
