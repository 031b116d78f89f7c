// The dashboard: counts, report summaries and every model with its reconciliation status.
#pragma once

#include "workbench/web/http_app.hpp"

namespace vz::workbench {
class App;
}

namespace vz::workbench::routes {

/// The route group "dashboard": GET "/" answered by `index`.
web::RouteGroup dashboard_routes(const App& app);

/// The dashboard page: "dashboard.html" with `summary` (counts and the store's summaries, plus the
/// Data Factory artefacts and readiness for an "adf" target) and `models` (each with "recon_status":
/// its reconciliation entry's status, "grey" without one, and "reconciled": whether it has an entry).
web::Response index(const App& app);

}  // namespace vz::workbench::routes
