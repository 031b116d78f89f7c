// Data Factory triggers: schedule, tumbling-window and blob-event triggers, and a pipeline's default trigger.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "adf/resource_names.hpp"

namespace vz::adf {

/// Collects triggers by name; a trigger added under a name already held replaces it in place.
class TriggerBuilder {
 public:
  /// A schedule trigger of `pipeline_ref`; no `recurrence` gives a daily one in UTC from the start-time
  /// placeholder. `parameters` are the pipeline's parameter values.
  Json add_schedule_trigger(std::string_view name, std::string_view pipeline_ref,
                            const std::optional<Json>& recurrence = std::nullopt,
                            const std::optional<Json>& parameters = std::nullopt);
  /// A tumbling-window trigger of `pipeline_ref`, with a five-minute delay and three retries.
  Json add_tumbling_window_trigger(std::string_view name, std::string_view pipeline_ref,
                                   std::string_view frequency = "Hour", long long interval = 1,
                                   std::string_view start_time = "TODO-start-time",
                                   long long max_concurrency = 1);
  /// A trigger of `pipeline_ref` on every blob created under `blob_path_prefix` in `storage_account`.
  Json add_blob_event_trigger(std::string_view name, std::string_view pipeline_ref,
                              std::string_view blob_path_prefix = "TODO-container/path/",
                              std::string_view storage_account = "TODO-storage-account");
  /// Name to trigger, in insertion order.
  const Json& get_all() const { return triggers_; }

 private:
  Json store(std::string_view name, Json trigger);
  Json triggers_ = Json::object();
};

/// The daily schedule trigger "trigger_" + `pipeline_name` of that pipeline.
Json build_default_trigger(std::string_view pipeline_name);

}  // namespace vz::adf
