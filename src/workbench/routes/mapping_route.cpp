/*
 * Builds one model's page from several lookups in the conversion data, all made under one pin, and
 * hands them to a template. The route passes the name from the path to the handler function, which
 * reads the model first: without it the answer is 404 and nothing more is looked up.
 */
#include "workbench/routes/mapping_route.hpp"

#include <string>

#include "workbench/app.hpp"

namespace vz::workbench::routes {

using Json = nlohmann::ordered_json;

web::RouteGroup mapping_routes(const App& app) {
  web::RouteGroup group("mapping");
  // The lambda keeps `app` by reference, so the application must outlive the routes.
  group.route("/mapping/<name>", "GET", "detail", [&app](const web::Request&, const web::PathParams& params) {
    return detail(app, params.at("name"));
  });
  return group;
}

web::Response detail(const App& app, std::string_view name) {
  const ConversionData& data = *app.config().data;
  // The page shows one state of the directory, however a conversion changes it meanwhile.
  const ConversionData::Pin pin(data);
  auto model = data.get_model_detail(name);
  if (!model) return web::Response::error(404, "No model of this output directory has that name.");
  // A string in the model's own record overrides the general platform; it is copied before the
  // record is moved into the context.
  std::string target_platform = data.target_platform();
  if (const auto own = model->find("target_platform"); own != model->end() && own->is_string())
    target_platform = own->get<std::string>();
  Json audit = data.get_audit_for_model(name);
  Json risk = data.get_risk_for_model(name);
  Json approvals = data.get_approvals_for(name);
  Json recon = data.get_recon_for_model(name);
  return app.render("mapping.html", {{"model", std::move(*model)},
                                     {"audit", std::move(audit)},
                                     {"risk", std::move(risk)},
                                     {"approvals", std::move(approvals)},
                                     {"recon", std::move(recon)},
                                     {"target_platform", std::move(target_platform)}});
}

}  // namespace vz::workbench::routes
