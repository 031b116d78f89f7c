// The review workbench application: one output directory, its data store, the SQL filter of its pages
// and its three route groups (dashboard, mapping pages, approvals).
#pragma once

#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "support/embedded_file.hpp"
#include "workbench/conversion_data.hpp"
#include "workbench/web/http_app.hpp"

namespace vz::workbench {

/// The environment variable that holds the key signing the workbench's cookies; without it every
/// process makes a random key of its own (cookies then last as long as the process).
inline constexpr std::string_view kSecretKeyVariable = "VASTREL_ZELTO_WORKBENCH_SECRET_KEY";

/// What the routes read: the output directory (OUTPUT_DIR), the cookie signing key (SECRET_KEY) and the
/// data store that serves every request (DATA).
struct AppConfig {
  std::filesystem::path output_dir;
  std::string secret_key;
  std::shared_ptr<ConversionData> data;
};

/// A workbench application over one output directory.
class App : public web::HttpApp {
 public:
  explicit App(AppConfig config);
  const AppConfig& config() const { return config_; }

 private:
  AppConfig config_;
};

/// The templates and static files of the workbench, compiled into the program.
std::span<const support::EmbeddedFile> workbench_assets();

/// A new application over `output_dir`: its configuration, data store, filters and route groups
/// ("dashboard", "mapping", "approval"). Throws std::invalid_argument when `output_dir` is not an
/// existing directory.
std::unique_ptr<App> create_app(const std::filesystem::path& output_dir);

/// Registers the template filters: "highlight_sql" (SQL as highlighted, escaped markup) and
/// "mapping_url" (the address of a model's page).
void register_filters(App& app);

}  // namespace vz::workbench
