// The run specification: a TOML file that presets command options, the global options and the clock's
// determinism epoch, and holds the mail-server settings.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <toml++/toml.h>

#include "cli/cli_context.hpp"

namespace vz::cli {

/// Mail-server settings of the `notification` table.
struct NotificationConfig {
  std::string smtp_host;
  std::int64_t smtp_port = 587;
  std::string smtp_user;
  std::string smtp_password;
  std::string from_address;
  bool use_tls = true;

  /// True when a mail host is set.
  bool configured() const;
  /// The sender: `from_address`, else `smtp_user` (both trimmed; may be empty).
  std::string effective_from() const;

  bool operator==(const NotificationConfig&) const = default;
};

/// A readable form for logs and messages; the password is masked, never shown.
std::string format_as(const NotificationConfig& config);

/// Keys of each command table whose values are file or directory paths.
const std::map<std::string, std::set<std::string>, std::less<>>& path_keys();

/// The mail-server settings of the file; defaults when the file cannot be read or parsed. Throws
/// std::invalid_argument when `smtp_port` is not a whole number.
NotificationConfig load_notification(const std::filesystem::path& spec_path);

/// The table of `command` ("-" read as "_"), with relative path values resolved against the file's
/// directory; empty when there is none. Throws std::system_error when the file cannot be read.
toml::table load_section(const std::filesystem::path& spec_path, std::string_view command);

/// A copy of the `global` table; empty when there is none. Throws std::system_error when the file cannot
/// be read.
toml::table load_global(const std::filesystem::path& spec_path);

/// The specification values that may preset parameters: for each (specification key, parameter name)
/// pair of `key_map`, in order, the value of the key when the parameter is still at its default.
toml::table apply(const CliContext& ctx, const toml::table& spec,
                  const std::vector<std::pair<std::string, std::string>>& key_map);

/// Freezes the clock at the file's determinism epoch, if any, then copies "quiet" and "printable" of the
/// `global` table into `ctx.obj()` where the parent context holds them at their defaults.
void apply_global(const CliContext& ctx, const std::filesystem::path& spec_path);

namespace detail {

/// The whole file as a table; empty when it is not UTF-8 or not valid TOML. Throws std::system_error
/// when the file cannot be read.
toml::table parse(const std::filesystem::path& spec_path);

/// A copy of `section` whose relative, non-empty text values under `path_keys` are joined to `base_dir`.
toml::table resolve_paths(const toml::table& section, const std::set<std::string>& path_keys,
                          const std::filesystem::path& base_dir);

}  // namespace detail
}  // namespace vz::cli

/// Formats a NotificationConfig through its masked form.
template <>
struct fmt::formatter<vz::cli::NotificationConfig> : fmt::formatter<std::string_view> {
  template <typename FormatContext>
  auto format(const vz::cli::NotificationConfig& config, FormatContext& ctx) const {
    return fmt::formatter<std::string_view>::format(format_as(config), ctx);
  }
};
