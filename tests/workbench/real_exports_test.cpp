// The workbench over the conversions of real exports: every page a reviewer can reach is served.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "convert/conversion.hpp"
#include "support/html_entities.hpp"
#include "test_support/temp_dir.hpp"
#include "test_support/test_paths.hpp"
#include "workbench/app.hpp"

namespace vz::workbench {
namespace {

using ::testing::HasSubstr;

web::Response get(const App& app, const std::string& path) {
  return app.handle({.method = "GET", .path = path, .headers = {{"Host", "127.0.0.1:8000"}}});
}

TEST(WorkbenchRealExports, ServesTheDashboardAndEveryModelPage) {
  const auto exports = vz::test::shared_export_files();
  if (exports.empty()) GTEST_SKIP() << "no real exports (../shared/exports is absent)";
  std::size_t pages = 0;
  for (const auto& file : exports) {
    SCOPED_TRACE(file.string());
    const vz::test::TempDir dir;
    convert::run_conversion(
        {.export_path = file, .output_dir = dir.path(), .bail_on_error = false, .threads = 1});
    const auto app = create_app(dir.path());
    const auto dashboard = get(*app, "/");
    ASSERT_EQ(dashboard.status, 200);
    EXPECT_FALSE(app->config().data->get_risk_summary().empty()) << "the conversion's risk scores";
    const auto models = app->config().data->get_models();
    if (!models.empty())
      EXPECT_FALSE(app->config().data->get_confidence_breakdown().empty()) << "the conversion's audit trail";
    for (const auto& model : models) {
      const std::string name = model["name"];
      EXPECT_THAT(dashboard.body, HasSubstr("data-model=\"" + support::html_escape(name) + "\""));
      // The conversion's own reports give every model of a mapping its confidence and risk, snapshots
      // (named after their table) included.
      EXPECT_TRUE(model.contains("confidence")) << name;
      EXPECT_TRUE(model.contains("risk")) << name;
      const auto page = get(*app, "/mapping/" + name);
      EXPECT_EQ(page.status, 200) << name;
      ++pages;
      EXPECT_THAT(page.body, HasSubstr("<h1 id=\"model-name\">" + support::html_escape(name) + "</h1>"));
    }
  }
  EXPECT_GT(pages, 10u) << "the real exports gave hardly any model";
}

}  // namespace
}  // namespace vz::workbench
