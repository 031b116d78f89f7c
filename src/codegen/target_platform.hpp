// The platforms the system generates code for.
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace vz::codegen {

enum class TargetPlatform { DBT, PYSPARK, SNOWPARK, GLUE, ADF, DATAFORM };

/// Every platform, in declaration order.
inline constexpr std::array<TargetPlatform, 6> kTargetPlatforms{
    TargetPlatform::DBT,  TargetPlatform::PYSPARK, TargetPlatform::SNOWPARK,
    TargetPlatform::GLUE, TargetPlatform::ADF,     TargetPlatform::DATAFORM};

/// The platform's text: "dbt", "pyspark", "snowpark", "glue", "adf", "dataform".
constexpr std::string_view value(TargetPlatform platform) {
  constexpr std::array<std::string_view, 6> kValues{"dbt", "pyspark", "snowpark", "glue", "adf", "dataform"};
  return kValues[static_cast<std::size_t>(platform)];
}

/// The platform whose text is `text` (exactly), or nothing.
constexpr std::optional<TargetPlatform> target_platform(std::string_view text) {
  for (TargetPlatform platform : kTargetPlatforms)
    if (value(platform) == text) return platform;
  return std::nullopt;
}

}  // namespace vz::codegen
