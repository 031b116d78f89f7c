/*
 * Builds the workbench application in steps: the configuration with its signing key and data
 * store, then the application on the heap, then its template filters, then its route groups. The
 * mapping_url filter and the dashboard and approval handlers hold a reference to the application,
 * so it has to stay at one address while they are in use.
 */
#include "workbench/app.hpp"

#include <cstdlib>

#include <openssl/rand.h>

#include "workbench/routes/approval_route.hpp"
#include "workbench/routes/dashboard_route.hpp"
#include "workbench/routes/mapping_route.hpp"
#include "workbench/sql_highlight.hpp"

namespace vz::workbench {
namespace {

// The deployment's key, else 32 random bytes.
std::string secret_key() {
  // A variable that is set but empty counts as unset.
  if (const char* key = std::getenv(std::string(kSecretKeyVariable).c_str()); key && *key) return key;
  std::string key(32, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(key.data()), static_cast<int>(key.size())) != 1)
    throw std::runtime_error("cannot make a secret key: the system gives no random bytes");
  return key;
}

}  // namespace

// The base class is initialised before config_, so it reads the key before the move takes config
// apart.
App::App(AppConfig config)
    : web::HttpApp(workbench_assets(), config.secret_key), config_(std::move(config)) {}

void register_filters(App& app) {
  app.templates().register_filter("highlight_sql", [](std::string_view sql) { return highlight_sql(sql); });
  app.templates().register_filter("mapping_url", [&app](std::string_view name) {
    return app.url_for("mapping.detail", {{"name", std::string(name)}});
  });
}

std::unique_ptr<App> create_app(const std::filesystem::path& output_dir) {
  AppConfig config{.output_dir = output_dir,
                   .secret_key = secret_key(),
                   .data = std::make_shared<ConversionData>(output_dir)};
  auto app = std::make_unique<App>(std::move(config));
  register_filters(*app);
  app->register_group(routes::dashboard_routes(*app));
  app->register_group(routes::mapping_routes(*app));
  app->register_group(routes::approval_routes(*app));
  return app;
}

}  // namespace vz::workbench
