/*
 * Pins the JSON returned for triggers and for the managed integration runtime, mostly by comparing
 * dump() text, so key order is fixed along with content. A TriggerBuilder returns each trigger it
 * builds and also holds it under its name, and get_all() exposes the held set. The tests call it
 * with defaults, explicit arguments, a refused argument and a repeated name, then check the
 * returned value or the held set. The runtime functions are called on their own, without a
 * builder.
 */
#include "adf/triggers.hpp"

#include <gtest/gtest.h>

#include "adf/integration_runtime.hpp"

namespace vz::adf {
namespace {

TEST(TriggersTest, DefaultTriggerRunsDailyFromThePlaceholder) {
  EXPECT_EQ(
      build_default_trigger("pl_wf_daily_load").dump(),
      R"({"name":"trigger_pl_wf_daily_load","properties":{"type":"ScheduleTrigger","typeProperties":)"
      R"({"recurrence":{"frequency":"Day","interval":1,"startTime":"TODO-start-time","timeZone":"UTC"}},)"
      R"("pipelines":[{"pipelineReference":{"referenceName":"pl_wf_daily_load","type":"PipelineReference"},)"
      R"("parameters":{}}]}})");
}

TEST(TriggersTest, ScheduleTriggerTakesTheCallersRecurrenceAndParameters) {
  TriggerBuilder builder;
  const Json trigger =
      builder.add_schedule_trigger("t", "pl", Json::object(), Json::parse(R"({"RunDate":"x"})"));
  // An explicitly passed empty object is kept as it is; it does not count as a missing recurrence
  // to be filled with a default.
  EXPECT_EQ(trigger["properties"]["typeProperties"]["recurrence"], Json::object());
  EXPECT_EQ(trigger["properties"]["pipelines"][0]["parameters"].dump(), R"({"RunDate":"x"})");
  // A recurrence that is an array is refused. The size of 1 afterwards shows the throw came before
  // anything was stored: "t" is held, "u" is not.
  EXPECT_THROW(builder.add_schedule_trigger("u", "pl", Json::array()), std::invalid_argument);
  EXPECT_EQ(builder.get_all().size(), 1u);
}

TEST(TriggersTest, TumblingWindowAndBlobEventTriggers) {
  TriggerBuilder builder;
  // Unlike the schedule trigger, this type puts frequency and interval directly in typeProperties
  // and names one "pipeline" object instead of a "pipelines" array.
  EXPECT_EQ(
      builder.add_tumbling_window_trigger("t2", "pl").dump(),
      R"({"name":"t2","properties":{"type":"TumblingWindowTrigger","typeProperties":{"frequency":"Hour",)"
      R"("interval":1,"startTime":"TODO-start-time","delay":"00:05:00","maxConcurrency":1,)"
      R"("retryPolicy":{"count":3,"intervalInSeconds":30}},"pipeline":{"pipelineReference":)"
      R"({"referenceName":"pl","type":"PipelineReference"},"parameters":{}}}})");
  const Json blob = builder.add_blob_event_trigger("t3", "pl");
  EXPECT_EQ(blob["properties"]["typeProperties"]["blobPathBeginsWith"], "TODO-container/path/");
  EXPECT_EQ(blob["properties"]["typeProperties"]["scope"],
            "[resourceId('Microsoft.Storage/storageAccounts', 'TODO-storage-account')]");
  // A quote in the account name cannot end the template expression's string.
  EXPECT_EQ(builder.add_blob_event_trigger("t4", "pl", "c/", "a'b")["properties"]["typeProperties"]["scope"],
            "[resourceId('Microsoft.Storage/storageAccounts', 'a''b')]");
}

TEST(TriggersTest, ATriggerAddedUnderAHeldNameReplacesItInPlace) {
  TriggerBuilder builder;
  builder.add_schedule_trigger("t1", "pl");
  builder.add_tumbling_window_trigger("t2", "pl");
  builder.add_blob_event_trigger("t1", "pl");
  const Json& all = builder.get_all();
  // Three adds leave two entries. "t1" is still first, so the replacement took the old slot
  // instead of moving behind "t2".
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all.begin().key(), "t1");
  EXPECT_EQ(all["t1"]["properties"]["type"], "BlobEventsTrigger");
}

TEST(IntegrationRuntimeTest, ManagedRuntimeAndItsParameters) {
  EXPECT_EQ(
      build_managed_ir().dump(),
      R"({"name":"ir-zelto-managed","properties":{"type":"Managed","typeProperties":{"computeProperties":)"
      R"({"location":"AutoResolve","dataFlowProperties":{"computeType":"General","coreCount":8,"timeToLive":10}}}}})");
  // A time to live of -1 passes through unchanged, neither clamped nor refused.
  EXPECT_EQ(build_managed_ir("ir", "MemoryOptimized", 16,
                             -1)["properties"]["typeProperties"]["computeProperties"]["dataFlowProperties"]
                .dump(),
            R"({"computeType":"MemoryOptimized","coreCount":16,"timeToLive":-1})");
  // The defaults 8 and 10 equal the coreCount and timeToLive that build_managed_ir() writes when
  // called without arguments, so a change to either belongs in both expectations.
  EXPECT_EQ(
      ir_arm_parameters().dump(),
      R"({"irCoreCount":{"type":"int","defaultValue":8,"metadata":{"description":"Core count for data flow )"
      R"(Integration Runtime"}},"irTimeToLive":{"type":"int","defaultValue":10,"metadata":{"description":)"
      R"("TTL (minutes) for data flow cluster"}}})");
}

}  // namespace
}  // namespace vz::adf
