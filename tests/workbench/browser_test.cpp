// The workbench driven in headless Chromium: the pages a reviewer sees and the approval they post.
#include <signal.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <set>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "convert/conversion.hpp"
#include "serve_process.hpp"
#include "support/json.hpp"
#include "support/process.hpp"
#include "test_support/ci.hpp"
#include "test_support/temp_dir.hpp"
#include "test_support/test_paths.hpp"
#include "workbench/approvals_file.hpp"
#include "workbench/conversion_data.hpp"
#include "workbench/web/form_data.hpp"
#include "workbench/web/http_app.hpp"
#include "workbench_fixture.hpp"

namespace vz::workbench {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using ::testing::HasSubstr;

// Where scripts/setup installs playwright-core.
fs::path playwright_dir() {
  // A variable that is set but empty counts as unset, here and below. VZ_PLAYWRIGHT_DIR names the
  // directory that holds node_modules, not the package itself.
  if (const char* dir = std::getenv("VZ_PLAYWRIGHT_DIR"); dir && *dir)
    return fs::path(dir) / "node_modules" / "playwright-core";
  // XDG_CACHE_HOME comes before HOME/.cache; with neither set, the result is a path relative to
  // the working directory.
  fs::path cache;
  if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && *xdg)
    cache = xdg;
  else if (const char* home = std::getenv("HOME"); home && *home)
    cache = fs::path(home) / ".cache";
  return cache / "vastrel_zelto" / "playwright" / "node_modules" / "playwright-core";
}

// Compares the first four bytes of the PNG signature, which tells that a picture was written but
// not that it is complete. The hex escape ends after 89, as P is no hex digit.
bool is_png(const fs::path& path) { return vz::test::read_file(path).starts_with("\x89PNG"); }

// The programs that drive a browser, or why they are missing.
struct BrowserTools {
  // The lookups run when a BrowserTools is made, so missing() and the test that uses the paths
  // work from the same results.
  std::optional<fs::path> node = support::find_program("node");
  std::optional<fs::path> chromium = support::find_program("chromium");
  fs::path playwright = playwright_dir();

  std::optional<std::string> missing() const {
    // The package's own package.json is looked for, so an empty directory of that name does not
    // pass as an installation.
    if (node && chromium && fs::exists(playwright / "package.json")) return std::nullopt;
    return "needs node, chromium and playwright-core in " + playwright.string() +
           " (scripts/setup installs them)";
  }
};

// Where screenshots go: VZ_SCREENSHOT_DIR when it is set, so that a person can look at them.
fs::path screenshot_dir(const vz::test::TempDir& dir) {
  const char* shots_env = std::getenv("VZ_SCREENSHOT_DIR");
  // create_directories accepts a directory that exists, so both tests can write to the same
  // VZ_SCREENSHOT_DIR.
  const fs::path shots = shots_env && *shots_env ? fs::path(shots_env) : dir / "shots";
  fs::create_directories(shots);
  return shots;
}

// Converts the example, serves it with the real program and lets a Node script drive the browser.
// The script prints what it saw as JSON, which is then held against the reports and the approvals
// file on disk.
TEST(WorkbenchInBrowser, AReviewerSeesEveryMappingAndRecordsADecision) {
  const BrowserTools tools;
  if (const auto why = tools.missing()) {
    // With CI set, missing tools fail the test; elsewhere they skip it. FAIL returns from the
    // test, so the skip below is not reached in CI.
    if (vz::test::in_ci()) FAIL() << *why << " (CI=true)";
    GTEST_SKIP() << *why;
  }
  const auto& node = tools.node;
  const auto& chromium = tools.chromium;
  const fs::path& playwright = tools.playwright;

  const vz::test::TempDir dir;
  const fs::path out = dir / "out";
  test::convert_example(out);
  // The expected names come from the .sql files themselves: models/m_a.sql gives m_a.
  std::set<std::string> models;
  for (const auto& entry : fs::directory_iterator(out / "models"))
    if (entry.path().extension() == ".sql") models.insert(entry.path().stem().string());

  test::ServeProcess serve(VZ_PROGRAM, out);
  ASSERT_FALSE(serve.url().empty()) << serve.output();

  const fs::path shots = screenshot_dir(dir);
  const std::string model = "m_customer_sales_summary";
  // The script takes its arguments by position, so this order has to match the one it reads.
  const auto run = support::run_process(
      {node->string(), (vz::test::source_dir() / "tests/workbench/browser/workbench_pages.js").string(),
       playwright.string(), chromium->string(), serve.url(), model, shots.string()},
      dir.path(), std::chrono::minutes(3));
  // Checked before the parse, which would throw on incomplete output and hide the script's own
  // error text.
  ASSERT_EQ(run.exit_status, 0) << run.stderr_text << run.stdout_text;
  const Json seen = Json::parse(run.stdout_text);

  // The dashboard lists every model with the confidence and risk of its mapping from the conversion's
  // reports, and its reconciliation status.
  const auto report = [&](const std::string& file) {
    return Json::parse(vz::test::read_file(out / "reports" / file));
  };
  const auto by_mapping = [&](const std::string& file) {
    std::map<std::string, Json> entries;
    // Kept in a variable because report() returns by value: a loop over an element of that
    // temporary could outlive it.
    const Json read = report(file);
    for (const auto& entry : read["mappings"]) entries[entry["mapping_name"]] = entry;
    return entries;
  };
  const auto equivalence = by_mapping("equivalence_report.json");
  const auto risk = by_mapping("risk_scores.json");
  std::set<std::string> listed;
  for (const auto& row : seen["dashboard"]) {
    const std::string name = row["model"];
    listed.insert(name);
    // A reject model is looked up under the mapping it belongs to: "__rejects" has 9 characters,
    // so m_x__rejects becomes m_x.
    const std::string mapping = name.ends_with("__rejects") ? name.substr(0, name.size() - 9) : name;
    // An assertion that stops the test, since at() below throws for a name that is not in the map.
    ASSERT_TRUE(equivalence.contains(mapping) && risk.contains(mapping)) << name;
    EXPECT_EQ(row["confidence"], equivalence.at(mapping)["overall_confidence"]) << name;
    EXPECT_EQ(row["risk"], risk.at(mapping)["score"]) << name;
    const std::string recon = row["recon"];
    EXPECT_EQ(recon, name == "m_load_customer_orders" ? "green"
                     : name == model                  ? "red"
                                                      : "not available")
        << name;
    EXPECT_EQ(row["review"], "awaiting review") << name;
  }
  // Comparing the sets finds a model file without a row as well as a row without a model file.
  EXPECT_EQ(listed, models);
  // The summary panels count what the risk scores and the reconciliation report hold.
  const Json risk_summary = report("risk_scores.json")["summary"];
  EXPECT_EQ(seen["risk_counts"], Json({{"green", risk_summary["green"]},
                                       {"yellow", risk_summary["yellow"]},
                                       {"red", risk_summary["red"]},
                                       {"mappings scored", risk_summary["total"]}}));
  EXPECT_EQ(seen["recon_counts"], Json({{"green", 1}, {"yellow", 0}, {"red", 1}, {"error", 0}}));

  // The model's page shows its SQL highlighted beside its audited logic.
  EXPECT_EQ(seen["mapping"]["title"], model);
  // Lower bounds leave room for changes in the generated SQL and still show that keywords, Jinja
  // and comments were each marked.
  EXPECT_GT(seen["mapping"]["keywords"].get<int>(), 5);
  EXPECT_GE(seen["mapping"]["jinja"].get<int>(), 1);
  EXPECT_GE(seen["mapping"]["comments"].get<int>(), 1);
  std::size_t decisions = 0;
  const Json trail = report("audit_trail.json");
  // The comparison adds 1 for a decision on this model's mapping and 0 for another.
  for (const auto& decision : trail["decisions"]) decisions += decision["mapping_name"] == model;
  // Without this, a page without decisions would match a trail without decisions.
  EXPECT_GT(decisions, 0u);
  EXPECT_EQ(seen["mapping"]["decisions"], decisions);
  EXPECT_EQ(seen["mapping"]["recon"], "red");

  // The decision posted from the page is one line of the approvals file, and the dashboard shows it.
  EXPECT_THAT(seen["after"]["review"].get<std::string>(), HasSubstr("changes_requested"));
  EXPECT_THAT(seen["after"]["review"].get<std::string>(), HasSubstr("Rita Reviewer"));
  // The oversized post and the cross-origin post below are both refused; the single record
  // expected further down shows that neither was stored.
  EXPECT_EQ(seen["oversized"], 413);
  // The byte count follows the constant, but "128 KiB" is plain text here and has to change with
  // the limit.
  EXPECT_THAT(seen["oversized_text"].get<std::string>(),
              HasSubstr("at most 128 KiB (" + std::to_string(web::HttpApp::kMaxBodyBytes) + " bytes)"));
  EXPECT_EQ(seen["oversized_back"], seen["mapping"]["url"]) << "the refusal leads back to the model's page";
  EXPECT_EQ(seen["cross_origin"], 403);
  const auto approvals = read_approvals(approvals_path(out));
  ASSERT_EQ(approvals.records.size(), 1u) << "only the reviewer's own decision is recorded";
  EXPECT_EQ(approvals.records[0]["mapping"], model);
  EXPECT_EQ(approvals.records[0]["action"], "changes_requested");
  EXPECT_EQ(approvals.records[0]["reviewer"], "Rita Reviewer");
  // A browser sends the line break of a text area as CR LF.
  EXPECT_EQ(approvals.records[0]["notes"], "Check the tolerance \u2014 d\u00e9j\u00e0 vu\r\nsecond line");

  EXPECT_TRUE(is_png(shots / "dashboard.png"));
  EXPECT_TRUE(is_png(shots / "mapping.png"));
  // The server has to answer SIGTERM with an exit status of 0, not die from the signal.
  EXPECT_EQ(serve.stop(SIGTERM), 0) << serve.output();
}

// The largest mapping page of the real exports and a Data Factory dashboard, laid out in a window
// 1,400 px wide: nothing is wider than the window, the attribute names of "Original logic" keep their
// words whole, and every badge stays inside its panel.
TEST(WorkbenchInBrowser, LargePagesFitTheWindow) {
  // Missing exports skip the test in CI too, unlike the missing browser tools below.
  const auto exports = vz::test::shared_exports_dir();
  if (!exports) GTEST_SKIP() << "no real exports (../shared/exports is absent)";
  const BrowserTools tools;
  if (const auto why = tools.missing()) {
    if (vz::test::in_ci()) FAIL() << *why << " (CI=true)";
    GTEST_SKIP() << *why;
  }
  const vz::test::TempDir dir;
  // The export with the most transformations in one mapping, and one with a workflow of many sessions.
  const fs::path mapping_out = dir / "autos";
  convert::run_conversion(
      {.export_path = *exports / "m0ohamedfahmy__Informatica-PowerCenter-Projects/m_AUTOS.XML",
       .output_dir = mapping_out,
       .bail_on_error = false,
       .threads = 1});
  const fs::path adf_out = dir / "adf";
  convert::run_conversion({.export_path = *exports / "Habiba83__informatica-dwh-project/CONTROL_WF.XML",
                           .output_dir = adf_out,
                           .target = "adf",
                           .bail_on_error = false,
                           .threads = 1});
  // The model with the most audited decisions.
  const ConversionData data(mapping_out);
  std::string model;
  std::size_t decisions = 0;
  // The comparison is strict, so the first of several equal models is kept. If no model has
  // decisions, the name stays empty and the assertion below ends the test.
  for (const auto& record : data.get_models())
    if (const std::size_t n = data.get_audit_for_model(record["name"].get<std::string>()).size();
        n > decisions) {
      model = record["name"];
      decisions = n;
    }
  // A small page would fit the window without proving anything about large ones.
  ASSERT_GT(decisions, 10u) << "m_AUTOS gave no large mapping";

  test::ServeProcess mapping_serve(VZ_PROGRAM, mapping_out);
  ASSERT_FALSE(mapping_serve.url().empty()) << mapping_serve.output();
  test::ServeProcess adf_serve(VZ_PROGRAM, adf_out);
  ASSERT_FALSE(adf_serve.url().empty()) << adf_serve.output();
  const fs::path shots = screenshot_dir(dir);
  // Pages are passed as name=url pairs, and each name comes back as a key of the JSON and as the
  // name of a screenshot. "mapping/" is joined directly to the server's url, which therefore has
  // to end in a slash.
  const auto run =
      support::run_process({tools.node->string(),
                            (vz::test::source_dir() / "tests/workbench/browser/workbench_layout.js").string(),
                            tools.playwright.string(), tools.chromium->string(), shots.string(),
                            "large_mapping=" + mapping_serve.url() + "mapping/" + web::url_quote(model),
                            "adf_dashboard=" + adf_serve.url()},
                           dir.path(), std::chrono::minutes(3));
  ASSERT_EQ(run.exit_status, 0) << run.stderr_text << run.stdout_text;
  const Json seen = Json::parse(run.stdout_text);

  for (const char* page : {"large_mapping", "adf_dashboard"}) {
    SCOPED_TRACE(page);
    // On a const Json, operator[] requires the key to exist, so the script has to report each
    // field read here, even when its list is empty.
    const Json& layout = seen[page];
    EXPECT_EQ(layout["status"], 200);
    EXPECT_LE(layout["page_width"].get<int>(), layout["window_width"].get<int>()) << layout["wider"].dump();
    EXPECT_TRUE(layout["narrow"].empty()) << layout["narrow"].dump();
    EXPECT_TRUE(layout["outside"].empty()) << layout["outside"].dump();
    EXPECT_TRUE(is_png(shots / (std::string(page) + ".png")));
  }
  // An almost empty page would also fit the window, so these counts show that there was content to
  // lay out.
  EXPECT_GT(seen["large_mapping"]["name_cells"].get<int>(), 20) << "the page shows the mapping's logic";
  EXPECT_GT(seen["adf_dashboard"]["panel_badges"].get<int>(), 3)
      << "the dashboard shows the deployment checks";
  EXPECT_EQ(mapping_serve.stop(SIGTERM), 0) << mapping_serve.output();
  EXPECT_EQ(adf_serve.stop(SIGTERM), 0) << adf_serve.output();
}

}  // namespace
}  // namespace vz::workbench
