/*
 * Turns a posted form into one line of the approvals file. The body's type is checked first, then
 * each field is taken with its default and limits, and only then is the record built and appended.
 * A refused form throws on the way, so it leaves the file untouched. After the append the data
 * store is told to forget what it read, and the browser is sent to the dashboard.
 */
#include "workbench/routes/approval_route.hpp"

#include <string>

#include <fmt/format.h>

#include "core/clock.hpp"
#include "reconcile/reconcile_records.hpp"
#include "support/text.hpp"
#include "support/utf8.hpp"
#include "workbench/app.hpp"
#include "workbench/approvals_file.hpp"
#include "workbench/web/form_data.hpp"

namespace vz::workbench::routes {
namespace {

// The form of a URL-encoded body; any other kind of body is refused.
web::FormData form_of(const web::Request& request) {
  // Lower-cased because media types ignore case; the prefix test also lets parameters such as ";
  // charset=utf-8" through.
  const std::string type = support::py::lower(request.header("Content-Type"));
  if (!type.starts_with("application/x-www-form-urlencoded"))
    throw web::HttpError(415, "Send the decision as a form (application/x-www-form-urlencoded).");
  return web::FormData::parse(request.body);
}

// The field's first value, or `fallback` when it is absent; refused when it is not UTF-8 text or longer
// than `max_chars` characters (0: any length).
std::string field(const web::FormData& form, std::string_view name, std::string_view fallback,
                  std::size_t max_chars = 0) {
  auto value = form.first(name);
  // The fallback stands only for an absent field: a form with an empty "reviewer=" records "", not
  // "anonymous".
  if (!value) return std::string(fallback);
  // Comes before the length check, which counts characters and so needs well-formed text.
  if (support::find_invalid_utf8(*value) != std::string_view::npos)
    throw web::HttpError(400, fmt::format("The field {} is not UTF-8 text.", name));
  if (max_chars && support::py::len(*value) > max_chars)
    throw web::HttpError(400, fmt::format("The field {} may hold at most {} characters.", name, max_chars));
  return std::move(*value);
}

}  // namespace

web::RouteGroup approval_routes(const App& app) {
  web::RouteGroup group("approval");
  // The handler keeps a reference to app, which must outlive the group.
  group.route("/approve", "POST", "approve",
              [&app](const web::Request& request, const web::PathParams&) { return approve(app, request); });
  return group;
}

web::Response approve(const App& app, const web::Request& request) {
  const AppConfig& config = app.config();
  const web::FormData form = form_of(request);
  std::string mapping = field(form, "mapping", "");
  std::string action = field(form, "action", "approved");
  std::string reviewer = field(form, "reviewer", "anonymous", kMaxReviewerChars);
  std::string notes = field(form, "notes", "", kMaxNotesChars);
  const nlohmann::ordered_json record = {{"mapping", std::move(mapping)},
                                         {"action", std::move(action)},
                                         {"reviewer", std::move(reviewer)},
                                         {"timestamp", reconcile::report_timestamp(core::clock::now())},
                                         {"notes", std::move(notes)}};
  append_approval(config.output_dir, record);
  // Has to follow the append: if it came first, a request in between could read the old file and
  // the store would keep that state.
  config.data->invalidate();
  return web::Response::redirect(app.url_for("dashboard.index"));
}

}  // namespace vz::workbench::routes
