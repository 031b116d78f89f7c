/*
 * Builds two JSON pieces that belong together: a managed runtime with a fixed shape, and the
 * template parameters for its core count and time to live. Both are made afresh at each call.
 */
#include "adf/integration_runtime.hpp"

namespace vz::adf {

Json build_managed_ir(std::string_view name, std::string_view compute_type, long long core_count,
                      long long time_to_live) {
  Json runtime = Json::object();
  runtime["name"] = name;
  runtime["properties"]["type"] = "Managed";
  // A reference into runtime, so what is set through it ends up in the returned object.
  Json& compute = runtime["properties"]["typeProperties"]["computeProperties"];
  compute["location"] = "AutoResolve";
  compute["dataFlowProperties"]["computeType"] = compute_type;
  compute["dataFlowProperties"]["coreCount"] = core_count;
  compute["dataFlowProperties"]["timeToLive"] = time_to_live;
  return runtime;
}

namespace {

Json int_parameter(long long default_value, std::string_view description) {
  Json parameter = Json::object();
  parameter["type"] = "int";
  parameter["defaultValue"] = default_value;
  parameter["metadata"]["description"] = description;
  return parameter;
}

}  // namespace

Json ir_arm_parameters() {
  Json parameters = Json::object();
  // The numbers 8 and 10 repeat the default arguments of build_managed_ir; change them together.
  parameters["irCoreCount"] = int_parameter(8, "Core count for data flow Integration Runtime");
  parameters["irTimeToLive"] = int_parameter(10, "TTL (minutes) for data flow cluster");
  return parameters;
}

}  // namespace vz::adf
