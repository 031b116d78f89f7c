/*
 * Drives the web application in process: a request is a plain struct passed to `handle`, and the
 * tests check the status, headers and HTML that come back. The fixture fills an output directory
 * with two models and one audit record, then creates the application over it. Tests that rewrite
 * the reports call `invalidate` on the application's data before they ask for the page again.
 * Approvals go the other way, from a posted form into a file of that directory, which is read back
 * with `read_approvals`. Where timestamps are compared the clock is frozen, and the fixture resets
 * it.
 */
#include "workbench/app.hpp"

#include <algorithm>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/clock.hpp"
#include "support/fs.hpp"
#include "support/json.hpp"
#include "test_support/temp_dir.hpp"
#include "workbench/approvals_file.hpp"
#include "workbench/web/form_data.hpp"
#include "workbench_fixture.hpp"

namespace vz::workbench {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using ::testing::HasSubstr;
using ::testing::Not;

// The origin is this host with its scheme in front. The two must agree, port included: a post from
// port 9999 is answered with 403 below.
constexpr const char* kHost = "127.0.0.1:8000";
constexpr const char* kOrigin = "http://127.0.0.1:8000";

web::Response get(const App& app, std::string path, std::string method = "GET") {
  return app.handle({.method = std::move(method), .path = std::move(path), .headers = {{"Host", kHost}}});
}

// The defaults make a post that is accepted, so a test of a refusal passes just the part it wants
// to be wrong.
web::Response post(const App& app, std::string body, std::string origin = kOrigin,
                   std::string content_type = "application/x-www-form-urlencoded") {
  web::Headers headers{{"Host", kHost}, {"Content-Type", content_type}};
  // An empty `origin` leaves the header out altogether, which is how the test of a missing Origin
  // is written.
  if (!origin.empty()) headers.emplace("Origin", origin);
  return app.handle(
      {.method = "POST", .path = "/approve", .headers = std::move(headers), .body = std::move(body)});
}

// Takes pairs rather than a map so that a field can occur twice and the order is kept. Only values
// are quoted, so names must be plain. For mapping "m_orders" and an empty reviewer the body is
// `mapping=m_orders&reviewer=`.
std::string form(const std::vector<std::pair<std::string, std::string>>& fields) {
  std::string body;
  for (const auto& [name, value] : fields)
    body += (body.empty() ? "" : "&") + name + "=" + web::url_quote(value);
  return body;
}

// The table row of `model` on the dashboard.
std::string row_of(const std::string& page, const std::string& model) {
  // The closing quote is part of the search, so "m_orders" does not find the row of
  // "m_orders__rejects".
  const std::size_t start = page.find("<tr data-model=\"" + model + "\">");
  // A missing row gives an empty text. A check that something is contained then fails, but one
  // that something is absent would pass.
  if (start == std::string::npos) return {};
  return page.substr(start, page.find("</tr>", start) - start);
}

// The part of a page from the heading `title` to the next heading of its level.
std::string section_of(const std::string& page, const std::string& title) {
  const std::size_t start = page.find("<h2>" + title + "</h2>");
  if (start == std::string::npos) return {};
  // The search starts behind the four characters of the section's own `<h2>`, or it would find
  // itself and give an empty text. For the last section nothing is found, and the huge length that
  // results makes `substr` run to the end of the page.
  return page.substr(start, page.find("<h2>", start + 4) - start);
}

std::string header(const web::Response& response, const std::string& name) {
  // An absent header and an empty one both give "", which is what the tests of refused posts
  // compare `Location` with.
  const auto found = response.headers.find(name);
  return found == response.headers.end() ? std::string{} : found->second;
}

std::vector<Json> approvals_of(const fs::path& dir) { return read_approvals(approvals_path(dir)).records; }

class WorkbenchApp : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.write("dbt_project.yml", "name: p\n");
    dir_.write("models/m_orders.sql",
               test::model_sql("m_orders", "SELECT a FROM {{ source('s', 'orders') }} -- note"));
    dir_.write("models/m_customers.sql", test::model_sql("m_customers", "SELECT 1"));
    // Only m_orders gets an audit record; m_customers stays without one, so a page with audited
    // logic and a page without it can be compared.
    const std::vector<core::AuditRecord> records = {
        test::audit_record("m_orders", "EXP_TOTAL", "approximation")};
    test::write_run_reports(dir_, records);
    app_ = create_app(dir_);
  }
  // The frozen time is shared by the whole process. Resetting it here also covers a test that
  // stopped at a failed assertion.
  void TearDown() override { core::clock::reset(); }

  // Declared before the application, so it is destroyed after it and the directory outlives its
  // user.
  vz::test::TempDir dir_;
  std::unique_ptr<App> app_;
};

TEST_F(WorkbenchApp, RoutesAnswerWithTheirPagesAndTheStandardErrors) {
  struct Row {
    std::string method;
    std::string path;
    int status;
  };
  // Besides the plain pages, the rows hold the edges of the routing: an extra path segment, an
  // empty name, a known path with the wrong method (405, not 404), and a path that tries to climb
  // out of the static folder.
  const std::vector<Row> rows = {
      {"GET", "/", 200},
      {"HEAD", "/", 200},
      {"GET", "/mapping/m_orders", 200},
      {"GET", "/mapping/m_unknown", 404},
      {"GET", "/mapping/m_orders/more", 404},
      {"GET", "/mapping/", 404},
      {"GET", "/approve", 405},
      {"GET", "/nothing", 404},
      {"GET", "/static/workbench.css", 200},
      {"GET", "/static/../templates/dashboard.html", 404},
      {"GET", "/templates/dashboard.html", 404},
  };
  for (const auto& row : rows) {
    const auto response = get(*app_, row.path, row.method);
    EXPECT_EQ(response.status, row.status) << row.method << " " << row.path;
    // Every answer keeps the page out of frames and scripts out of the page.
    EXPECT_EQ(header(response, "X-Frame-Options"), "DENY") << row.path;
    EXPECT_THAT(header(response, "Content-Security-Policy"), HasSubstr("default-src 'none'")) << row.path;
    EXPECT_THAT(header(response, "Content-Security-Policy"), HasSubstr("frame-ancestors 'none'")) << row.path;
  }
  EXPECT_EQ(header(get(*app_, "/approve"), "Allow"), "POST");
  EXPECT_EQ(header(get(*app_, "/static/workbench.css"), "Content-Type"), "text/css; charset=utf-8");
  // The slash inside the name becomes `%2F`, so the name stays a single path segment and does not
  // turn into the unknown route `/mapping/a b/c`.
  EXPECT_EQ(app_->url_for("mapping.detail", {{"name", "a b/c"}}), "/mapping/a%20b%2Fc");
  EXPECT_EQ(app_->url_for("dashboard.index"), "/");
}

TEST_F(WorkbenchApp, MappingPageShowsTheHighlightedSqlBesideTheAuditedLogic) {
  const auto page = get(*app_, "/mapping/m_orders").body;
  EXPECT_THAT(page, HasSubstr("<span class=\"sql-keyword\">SELECT</span> a"));
  // Quotes from the SQL appear as character references, because the text is escaped even inside
  // the highlighting spans.
  EXPECT_THAT(page,
              HasSubstr("<span class=\"sql-jinja\">{{ source(&#x27;s&#x27;, &#x27;orders&#x27;) }}</span>"));
  EXPECT_THAT(page, HasSubstr("<span class=\"sql-comment\">-- note</span>"));
  EXPECT_THAT(page, HasSubstr("EXP_TOTAL"));
  EXPECT_THAT(page, HasSubstr("IIF(A &gt; 0, A, 0)"));
  EXPECT_THAT(page, HasSubstr("Target <strong>dbt</strong>"));
  EXPECT_THAT(page, HasSubstr("<input type=\"hidden\" name=\"mapping\" value=\"m_orders\">"));
  // Without audit records or reconciliation the page says so.
  const auto other = get(*app_, "/mapping/m_customers").body;
  EXPECT_THAT(section_of(other, "Original logic"), HasSubstr("not available"));
  EXPECT_THAT(section_of(other, "Reconciliation"), HasSubstr("not available"));
  // Limited to one section, since the fixture writes no reconciliation report and the page as a
  // whole may still say "not available" elsewhere.
  EXPECT_THAT(section_of(page, "Original logic"), Not(HasSubstr("not available")));
}

TEST_F(WorkbenchApp, NamesFromTheOutputCannotInjectMarkup) {
  // Markup is placed in each of several sources of page text: the file name, the mapping name, the
  // SQL, the audited node, and the port with its expression. This one holds no slash, as it must
  // serve as a file name and as one path segment.
  const std::string evil_model = "m_<img src=x onerror=alert(1)>";
  dir_.write("models/" + evil_model + ".sql",
             test::model_sql("<script>alert(1)</script>", "SELECT '</code></pre><script>x</script>'"));
  core::AuditRecord record = test::audit_record("<script>alert(1)</script>", "EXP_<b>node</b>", "stub");
  record.informatica_detail["expressions"] = {{"<i>port</i>", "'<svg onload=alert(1)>'"}};
  const std::vector<core::AuditRecord> records = {record};
  test::write_run_reports(dir_, records);
  // The application was created before these files were written, so its data is invalidated before
  // the pages are requested.
  app_->config().data->invalidate();

  const auto dashboard = get(*app_, "/").body;
  const auto page = get(*app_, "/mapping/" + evil_model).body;
  // Missing tags alone would also be seen if the names were dropped. The escaped form shows that
  // they are still printed, as text.
  for (const auto& html : {dashboard, page}) {
    EXPECT_THAT(html, Not(HasSubstr("<img")));
    EXPECT_THAT(html, Not(HasSubstr("<script")));
    EXPECT_THAT(html, HasSubstr("&lt;script&gt;alert(1)&lt;/script&gt;"));
  }
  // Inside a link the name is percent-encoded instead of escaped as HTML, so the address leads
  // back to the same model.
  EXPECT_THAT(dashboard, HasSubstr("href=\"/mapping/m_%3Cimg%20src%3Dx%20onerror%3Dalert%281%29%3E\""));
  EXPECT_THAT(page, Not(HasSubstr("<svg")));
  EXPECT_THAT(page, Not(HasSubstr("<b>node")));
  EXPECT_THAT(page, HasSubstr("&lt;i&gt;port&lt;/i&gt;"));
  EXPECT_THAT(page, HasSubstr("&lt;/code&gt;&lt;/pre&gt;&lt;script&gt;"));
}

TEST_F(WorkbenchApp, DashboardShowsEachModelsReconciliationStatus) {
  // Without a report no model has a reconciliation result.
  EXPECT_THAT(row_of(get(*app_, "/").body, "m_orders"),
              HasSubstr("<td class=\"recon\"><span class=\"na\">not available</span></td>"));

  // Two entries name m_orders, and the later one, yellow, must be shown. The entry for m_unknown
  // matches no model and must add no row: the total checked below stays at 2.
  test::write_reconciliation(dir_, {{.mapping = "m_orders", .status = "red"},
                                    {.mapping = "m_unknown", .status = "green"},
                                    {.mapping = "m_orders", .status = "yellow"}});
  // An entry without a status makes its model grey.
  Json recon = Json::parse(support::read_text_file(dir_ / "reports" / "reconciliation_report.json"));
  recon["mappings"].push_back({{"mapping", "m_customers"}, {"checks", Json::array()}});
  support::write_text_file(dir_ / "reports" / "reconciliation_report.json",
                           support::dumps(recon, {.indent = 2}));
  app_->config().data->invalidate();
  const auto page = get(*app_, "/").body;
  EXPECT_THAT(row_of(page, "m_orders"), HasSubstr("<span class=\"badge yellow\">yellow</span>"));
  EXPECT_THAT(row_of(page, "m_customers"), HasSubstr("<span class=\"badge grey\">grey</span>"));
  // A report that does not name a model leaves it without a result.
  const vz::test::TempDir other;
  other.write("models/m_other.sql", test::model_sql("m_other", "SELECT 1"));
  // Grey is for a model that the report names without a status; a model it does not name at all
  // has no result.
  test::write_reconciliation(other, {{.mapping = "m_orders", .status = "green"}});
  EXPECT_THAT(row_of(get(*create_app(other.path()), "/").body, "m_other"),
              HasSubstr("<td class=\"recon\"><span class=\"na\">not available</span></td>"));
  EXPECT_THAT(row_of(page, "m_orders"),
              HasSubstr("<span class=\"badge approximation\">approximation</span>"));
  EXPECT_THAT(page, HasSubstr("id=\"total-mappings\">2<"));
  EXPECT_THAT(page, Not(HasSubstr("Data Factory")));
  // Twice the same page on an unchanged directory.
  EXPECT_EQ(get(*app_, "/").body, page);
}

TEST(WorkbenchAppDirectories, EachApplicationShowsItsOwnDirectory) {
  const vz::test::TempDir first, second, empty;
  first.write("models/m_first.sql", "SELECT 1\n");
  second.write("models/m_second.sql", "SELECT 2\n");
  // Both applications are alive at once, so anything they shared by mistake would show up as a
  // model of the other directory.
  const auto a = create_app(first.path());
  const auto b = create_app(second.path());
  const auto page_a = get(*a, "/").body;
  EXPECT_THAT(page_a, HasSubstr("m_first"));
  // Without run reports a model's confidence and risk are not available.
  for (const char* cell : {"confidence", "risk", "recon"})
    EXPECT_THAT(row_of(page_a, "m_first"), HasSubstr(std::string("<td class=\"") + cell +
                                                     "\"><span class=\"na\">not available</span></td>"));
  EXPECT_THAT(page_a, Not(HasSubstr("m_second")));
  EXPECT_THAT(get(*b, "/").body, HasSubstr("m_second"));
  EXPECT_EQ(get(*b, "/mapping/m_first").status, 404);
  // The temporary application lives until the end of this statement, and `none` is a text of its
  // own, so it can be used afterwards.
  const auto none = get(*create_app(empty.path()), "/").body;
  EXPECT_THAT(none, HasSubstr("This directory holds no converted models."));
  EXPECT_THAT(none, HasSubstr("id=\"total-mappings\">0<"));
  EXPECT_THAT(none, HasSubstr("<p class=\"na\">not available</p>"));
  // An empty directory gives a page, while a missing one is refused as soon as the application is
  // created.
  EXPECT_THROW(create_app(empty / "missing"), std::invalid_argument);
}

// A comparison file is named after the mapping, in the mapping's case ("compare_M_Orders.sql"): its result
// shows on the row and the page of the mapping's model, not on its reject model.
TEST(WorkbenchAppDirectories, AComparisonNamedAfterTheMappingReachesItsModel) {
  const vz::test::TempDir dir;
  dir.write("models/m_orders.sql", test::model_sql("M_Orders", "SELECT 1"));
  // Carries the same mapping name as the model above, so matching on that name alone would put the
  // red result on both rows.
  dir.write("models/m_orders__rejects.sql", test::model_sql("M_Orders", "SELECT 2"));
  test::write_reconciliation(dir, {{.mapping = "M_Orders", .status = "red"}});
  const auto app = create_app(dir.path());
  const auto page = get(*app, "/").body;
  EXPECT_THAT(row_of(page, "m_orders"),
              HasSubstr("<td class=\"recon\"><span class=\"badge red\">red</span>"));
  EXPECT_THAT(row_of(page, "m_orders__rejects"),
              HasSubstr("<td class=\"recon\"><span class=\"na\">not available</span></td>"));
  EXPECT_THAT(get(*app, "/mapping/m_orders").body,
              HasSubstr("<span class=\"recon\"><span class=\"badge red\">red</span></span>"));
}

TEST(WorkbenchAppDirectories, DataFactoryOutputShowsItsDeployment) {
  const vz::test::TempDir dir;
  // This directory has no models, only a deployment. The resource is counted under the last part
  // of its type, so the page lists "pipelines" with 1.
  dir.write("deploy/gondrel.json",
            R"({"resources": [{"type": "Microsoft.DataFactory/factories/pipelines"}]})");
  const auto page = get(*create_app(dir.path()), "/").body;
  EXPECT_THAT(page, HasSubstr("Data Factory resources"));
  EXPECT_THAT(page, HasSubstr("<li><span>pipelines</span><span>1</span></li>"));
  EXPECT_THAT(page, HasSubstr("Deployment readiness"));
}

TEST_F(WorkbenchApp, RecordsTheApprovalsItIsSent) {
  core::clock::freeze(std::string("2024-05-06T07:08:09+00:00"));
  struct Row {
    std::string body;
    Json record;
  };
  // An empty body shows the defaults for absent fields, while a reviewer sent as empty stays
  // empty. Of two `mapping` fields the first counts. The last row shows that neither the model nor
  // the action has to be known, and that a reviewer of 200 characters is still accepted; 201 are
  // refused in the next test.
  const std::vector<Row> rows = {
      {"",
       {{"mapping", ""},
        {"action", "approved"},
        {"reviewer", "anonymous"},
        {"timestamp", "2024-05-06T07:08:09Z"},
        {"notes", ""}}},
      {form({{"mapping", "m_orders"}, {"reviewer", ""}, {"action", "rejected"}}),
       {{"mapping", "m_orders"},
        {"action", "rejected"},
        {"reviewer", ""},
        {"timestamp", "2024-05-06T07:08:09Z"},
        {"notes", ""}}},
      {form({{"mapping", "m_orders"}, {"notes", "caf\u00e9 \u2014 ok\nsecond line"}, {"mapping", "ignored"}}),
       {{"mapping", "m_orders"},
        {"action", "approved"},
        {"reviewer", "anonymous"},
        {"timestamp", "2024-05-06T07:08:09Z"},
        {"notes", "caf\u00e9 \u2014 ok\nsecond line"}}},
      {form({{"mapping", "not_a_model"}, {"action", "anything at all"}, {"reviewer", std::string(200, 'r')}}),
       {{"mapping", "not_a_model"},
        {"action", "anything at all"},
        {"reviewer", std::string(200, 'r')},
        {"timestamp", "2024-05-06T07:08:09Z"},
        {"notes", ""}}},
  };
  std::vector<Json> expected;
  for (const auto& row : rows) {
    const auto response = post(*app_, row.body);
    EXPECT_EQ(response.status, 302) << row.body;
    EXPECT_EQ(header(response, "Location"), "/");
    expected.push_back(row.record);
  }
  // Compares the whole file after all posts, so a record that was lost, doubled or written out of
  // order fails here.
  EXPECT_EQ(approvals_of(dir_), expected);
  // One line per record, ASCII only.
  const std::string text = vz::test::read_file(approvals_path(dir_));
  // Four posts give four line feeds, although one note contains a line feed itself: in the file
  // that one is written as the escape `\n`.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 4);
  EXPECT_TRUE(
      std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }));
  EXPECT_THAT(text, HasSubstr("\"notes\": \"caf\\u00e9 \\u2014 ok\\nsecond line\"}\n"));

  // Fractions of a second appear only when there are some: the whole second above is recorded
  // without them, and 250 microseconds as `.000250`. The offset `+00:00` becomes `Z` in both
  // cases.
  core::clock::freeze(std::string("2024-05-06T07:08:09.000250+00:00"));
  post(*app_, "mapping=m_orders");
  EXPECT_EQ(approvals_of(dir_).back()["timestamp"], "2024-05-06T07:08:09.000250Z");
  // The dashboard shows the new approval without a restart.
  EXPECT_THAT(row_of(get(*app_, "/").body, "m_orders"),
              HasSubstr("<span class=\"badge approved\">approved</span> anonymous"));
  // An earlier record of m_orders has the same action and reviewer, so it is the timestamp that
  // proves the newest one is shown.
  EXPECT_THAT(get(*app_, "/mapping/m_orders").body, HasSubstr("2024-05-06T07:08:09.000250Z"));
}

TEST_F(WorkbenchApp, RefusesApprovalsItMustNotRecord) {
  struct Row {
    std::string body;
    std::string origin;
    std::string content_type;
    int status;
  };
  const std::string urlencoded = "application/x-www-form-urlencoded";
  // The status tells the reason apart: 403 for a foreign or absent origin, 415 for the content
  // type, 400 for text that is not UTF-8 or a field that is too long, 413 for the body size. In
  // `%C3%28` the first byte needs a continuation byte, and 28 is not one.
  const std::vector<Row> rows = {
      {"mapping=m_orders", "http://evil.example", urlencoded, 403},
      {"mapping=m_orders", "", urlencoded, 403},
      {"mapping=m_orders", "http://127.0.0.1:9999", urlencoded, 403},
      {"{\"mapping\": \"m_orders\"}", kOrigin, "application/json", 415},
      {"mapping=m_orders", kOrigin, "multipart/form-data; boundary=x", 415},
      {"mapping=m_orders&notes=%FF%FE", kOrigin, urlencoded, 400},
      {"mapping=%C3%28", kOrigin, urlencoded, 400},
      {"reviewer=" + std::string(201, 'r'), kOrigin, urlencoded, 400},
      {"notes=" + std::string(10001, 'n'), kOrigin, urlencoded, 400},
      {"notes=" + std::string(web::HttpApp::kMaxBodyBytes, 'n'), kOrigin, urlencoded, 413},
  };
  for (const auto& row : rows) {
    const auto response = post(*app_, row.body, row.origin, row.content_type);
    EXPECT_EQ(response.status, row.status) << row.body.substr(0, 60) << " from " << row.origin;
    EXPECT_EQ(header(response, "Location"), "");
  }
  // No post has been accepted so far in this test, so the file must not exist at all.
  EXPECT_FALSE(fs::exists(approvals_path(dir_))) << "a refused post appended a line";
  // Notes of exactly the longest length are taken; characters are counted, not bytes.
  std::string longest;
  // This character takes two bytes in UTF-8, so the notes have 10000 characters but 20000 bytes,
  // and a limit on bytes would refuse them.
  for (int i = 0; i < 10000; ++i) longest += "\u00e9";
  EXPECT_EQ(post(*app_, form({{"notes", longest}})).status, 302);
}

TEST_F(WorkbenchApp, AnApprovalThatCannotBeWrittenIsAServerError) {
  // The directory goes away after the application was created, so the failure happens while the
  // approval is being written. Creating the folder again would hide the loss, hence the last
  // check.
  fs::remove_all(dir_.path());
  const auto response = post(*app_, "mapping=m_orders");
  EXPECT_EQ(response.status, 500);
  EXPECT_EQ(header(response, "Location"), "");
  EXPECT_FALSE(fs::exists(dir_.path())) << "the output directory must not be created";
}

}  // namespace
}  // namespace vz::workbench
