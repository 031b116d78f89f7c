/*
 * Builds the JSON of Data Factory triggers and keeps a copy of each by name. Every add method
 * fills the type-specific properties, wraps them with the shared trigger helper, attaches the
 * pipeline reference and ends in store. Schedule and blob-event triggers carry a "pipelines"
 * array, whereas a tumbling-window trigger carries a single "pipeline" object.
 */
#include "adf/triggers.hpp"

#include <stdexcept>
#include <utility>

namespace vz::adf {

namespace {

// A pipeline reference with its parameter values.
Json pipeline_entry(std::string_view pipeline_ref, Json parameters) {
  // Indexing a missing key creates it, so the nested "pipelineReference" object comes into being
  // with its first assignment.
  Json entry = Json::object();
  entry["pipelineReference"]["referenceName"] = pipeline_ref;
  entry["pipelineReference"]["type"] = "PipelineReference";
  entry["parameters"] = std::move(parameters);
  return entry;
}

Json trigger(std::string_view name, std::string_view type, Json type_properties) {
  Json result = Json::object();
  result["name"] = name;
  result["properties"]["type"] = type;
  result["properties"]["typeProperties"] = std::move(type_properties);
  return result;
}

// An absent value passes, but a present JSON null is not an object and throws
// std::invalid_argument.
void require_object(const std::optional<Json>& value, const char* what) {
  if (value && !value->is_object())
    throw std::invalid_argument(std::string("add_schedule_trigger: ") + what + " must be an object");
}

}  // namespace

// The map keeps one copy and the caller gets another, so editing the returned trigger does not
// change what get_all shows.
Json TriggerBuilder::store(std::string_view name, Json trigger) {
  triggers_[std::string(name)] = trigger;
  return trigger;
}

Json TriggerBuilder::add_schedule_trigger(std::string_view name, std::string_view pipeline_ref,
                                          const std::optional<Json>& recurrence,
                                          const std::optional<Json>& parameters) {
  // Both checks come before anything is built or stored, so a throw leaves the collected triggers
  // as they were.
  require_object(recurrence, "recurrence");
  require_object(parameters, "parameters");
  Json type_properties = Json::object();
  if (recurrence) {
    // A given recurrence is taken whole; none of the daily defaults below are merged into it.
    type_properties["recurrence"] = *recurrence;
  } else {
    Json& daily = type_properties["recurrence"];
    daily["frequency"] = "Day";
    daily["interval"] = 1;
    daily["startTime"] = "TODO-start-time";
    daily["timeZone"] = "UTC";
  }
  Json result = trigger(name, "ScheduleTrigger", std::move(type_properties));
  result["properties"]["pipelines"] =
      Json::array({pipeline_entry(pipeline_ref, parameters ? *parameters : Json::object())});
  return store(name, std::move(result));
}

Json TriggerBuilder::add_tumbling_window_trigger(std::string_view name, std::string_view pipeline_ref,
                                                 std::string_view frequency, long long interval,
                                                 std::string_view start_time, long long max_concurrency) {
  Json type_properties = Json::object();
  type_properties["frequency"] = frequency;
  type_properties["interval"] = interval;
  type_properties["startTime"] = start_time;
  type_properties["delay"] = "00:05:00";
  type_properties["maxConcurrency"] = max_concurrency;
  type_properties["retryPolicy"]["count"] = 3;
  type_properties["retryPolicy"]["intervalInSeconds"] = 30;
  Json result = trigger(name, "TumblingWindowTrigger", std::move(type_properties));
  // Data Factory ties a tumbling-window trigger to one pipeline, hence the singular key and no
  // array.
  result["properties"]["pipeline"] = pipeline_entry(pipeline_ref, Json::object());
  return store(name, std::move(result));
}

Json TriggerBuilder::add_blob_event_trigger(std::string_view name, std::string_view pipeline_ref,
                                            std::string_view blob_path_prefix,
                                            std::string_view storage_account) {
  Json type_properties = Json::object();
  type_properties["blobPathBeginsWith"] = blob_path_prefix;
  type_properties["events"] = Json::array({"Microsoft.Storage.BlobCreated"});
  // The square brackets make Resource Manager evaluate the string as an expression. The account
  // name sits inside its quotes, so a name such as a'b has to go in as a''b.
  type_properties["scope"] =
      "[resourceId('Microsoft.Storage/storageAccounts', '" + arm_string_text(storage_account) + "')]";
  Json result = trigger(name, "BlobEventsTrigger", std::move(type_properties));
  result["properties"]["pipelines"] = Json::array({pipeline_entry(pipeline_ref, Json::object())});
  return store(name, std::move(result));
}

Json build_default_trigger(std::string_view pipeline_name) {
  // The builder is a temporary, which is fine because the trigger is returned by value. A pipeline
  // "pl_load" gets "trigger_pl_load".
  return TriggerBuilder().add_schedule_trigger("trigger_" + std::string(pipeline_name), pipeline_name);
}

}  // namespace vz::adf
