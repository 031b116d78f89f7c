// The page of one model: its record and SQL, the audit decisions of its mapping, its risk, approvals
// and reconciliation result.
#pragma once

#include <string_view>

#include "workbench/web/http_app.hpp"

namespace vz::workbench {
class App;
}

namespace vz::workbench::routes {

/// The route group "mapping": GET "/mapping/<name>" answered by `detail`.
web::RouteGroup mapping_routes(const App& app);

/// The page of the model `name` ("mapping.html"), or 404 when the store has no such model.
web::Response detail(const App& app, std::string_view name);

}  // namespace vz::workbench::routes
