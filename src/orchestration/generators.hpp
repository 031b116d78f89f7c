// The generators of the four orchestration forms and the pieces of the plain script, each writing
// from one analysed workflow.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "orchestration/generator_support.hpp"

namespace vz::orchestration::detail {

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
std::string generate_airflow_content(Generation& gen);
std::string generate_dagster_content(Generation& gen);
std::string generate_prefect_content(Generation& gen);

}  // namespace vz::orchestration::detail

namespace vz::orchestration::detail {

/// The body (after the def line) of a Prefect task or Dagster op carrying out one task of `unit`.
void emit_framework_task_body(Lines& lines, const FlowUnit& unit, std::string_view task, Generation& gen,
                              BodyStyle style);

/// The head of a Dagster or Prefect module: the docstring (kind and name line, generator line, workflow,
/// sessions), the framework import, "import subprocess" and "import os", the workflow variables read
/// from the environment and, when conditions use them, the value helpers.
Lines framework_module_head(std::string_view heading, std::string_view framework_import,
                            const Generation& gen);

}  // namespace vz::orchestration::detail
