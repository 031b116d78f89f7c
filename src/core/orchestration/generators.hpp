// The generators of the four orchestration forms and the pieces of the plain script, each writing
// from one analysed workflow.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/orchestration/generator_support.hpp"

namespace vz::core::orchestration::detail {

/// The plain script's "Workflow Variables" section; empty without variables.
std::string generate_variables(const Generation& gen);

/// The plain script's function for one task of `unit`; none for a Start task and a resolved worklet.
std::optional<std::string> generate_task_function(const FlowUnit& unit, std::string_view task,
                                                  Generation& gen);

/// The plain script's function running a resolved worklet's members under the worklet's links.
std::string generate_worklet_wrapper(std::string_view instance, const FlowUnit& unit, Generation& gen);

/// The plain script's main().
std::string generate_main(Generation& gen);

std::string generate_script_content(Generation& gen);

}  // namespace vz::core::orchestration::detail

