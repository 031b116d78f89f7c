// The managed integration runtime the generated data flows run on, and the ARM parameters of its size.
#pragma once

#include <string_view>

#include "adf/resource_names.hpp"

namespace vz::adf {

/// A managed runtime in the auto-resolved region with the given data-flow compute type, cores and
/// time to live (minutes).
Json build_managed_ir(std::string_view name = kIntegrationRuntimeName,
                      std::string_view compute_type = "General", long long core_count = 8,
                      long long time_to_live = 10);

/// The template parameters "irCoreCount" and "irTimeToLive", with the defaults of build_managed_ir.
Json ir_arm_parameters();

}  // namespace vz::adf
