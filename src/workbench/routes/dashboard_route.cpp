#include "workbench/routes/dashboard_route.hpp"

#include <string>
#include <unordered_map>

#include "workbench/app.hpp"

namespace vz::workbench::routes {

using Json = nlohmann::ordered_json;

web::RouteGroup dashboard_routes(const App& app) {
  web::RouteGroup group("dashboard");
  group.route("/", "GET", "index",
              [&app](const web::Request&, const web::PathParams&) { return index(app); });
  return group;
}

web::Response index(const App& app) {
  const ConversionData& data = *app.config().data;
  // The page shows one state of the directory, however a conversion changes it meanwhile.
  const ConversionData::Pin pin(data);

  // Each mapping's status once, so that every model costs one lookup; a later entry replaces an earlier.
  std::unordered_map<std::string, std::string> recon_by_model;
  const Json recon = data.get_reconciliation();
  if (recon.is_object() && !recon.empty()) {
    const auto mappings = recon.find("mappings");
    if (mappings != recon.end() && mappings->is_array())
      for (const auto& entry : *mappings) {
        if (!entry.is_object()) continue;
        const auto name = entry.find("mapping");
        const auto status = entry.find("status");
        recon_by_model[name != entry.end() && name->is_string() ? name->get<std::string>() : std::string{}] =
            status != entry.end() && status->is_string() ? status->get<std::string>() : "grey";
      }
  }

  // A model is reconciled under its own name or its mapping's; one the reconciliation did not reach is
  // grey and shows as not available.
  Json models = data.get_models();
  for (auto& model : models) {
    auto status = recon_by_model.end();
    for (const auto& name : reconciliation_names(model))
      if ((status = recon_by_model.find(name)) != recon_by_model.end()) break;
    const bool reconciled = status != recon_by_model.end();
    model["recon_status"] = reconciled ? status->second : "grey";
    model["reconciled"] = reconciled;
  }

  Json summary = {{"total_mappings", models.size()},
                  {"total_macros", data.get_macros().size()},
                  {"total_snapshots", data.get_snapshots().size()},
                  {"total_stubs", data.get_stubs().size()},
                  {"total_orchestration", data.get_orchestration_scripts().size()},
                  {"risk_summary", data.get_risk_summary()},
                  {"approval_summary", data.get_approval_summary()},
                  {"confidence_breakdown", data.get_confidence_breakdown()},
                  {"recon_summary", data.get_recon_summary()},
                  {"target_platform", data.target_platform()}};
  if (summary["target_platform"] == "adf") {
    summary["adf_artifacts"] = data.get_adf_artifacts();
    summary["deploy_readiness"] = data.get_deploy_readiness();
  }
  return app.render("dashboard.html", {{"summary", std::move(summary)}, {"models", std::move(models)}});
}

}  // namespace vz::workbench::routes
