// Recording a reviewer's decision on a model: one line appended to the approvals file.
#pragma once

#include <cstddef>

#include "workbench/web/http_app.hpp"

namespace vz::workbench {
class App;
}

namespace vz::workbench::routes {

/// The longest reviewer name and notes taken, in characters.
inline constexpr std::size_t kMaxReviewerChars = 200;
inline constexpr std::size_t kMaxNotesChars = 10000;

/// The route group "approval": POST "/approve" answered by `approve`.
web::RouteGroup approval_routes(const App& app);

/// Appends the approval of the posted form ("mapping", "action", "reviewer", "notes"; an absent field
/// takes "", "approved", "anonymous", "") with the clock's time, makes the store read again and
/// redirects to the dashboard. Answers 415 for a body that is not a URL-encoded form, and 400 for a
/// field that is not UTF-8 text or a reviewer name or notes longer than allowed.
web::Response approve(const App& app, const web::Request& request);

}  // namespace vz::workbench::routes
