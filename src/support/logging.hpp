// Loggers named after module paths, one shared output, and a capture for tests.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <spdlog/spdlog.h>

namespace vz::support {

using Logger = std::shared_ptr<spdlog::logger>;
using LogLevel = spdlog::level::level_enum;

/// The logger of one module, named by its dotted path (e.g. "vastrel_zelto.core.clock").
/// Created on first use; every logger writes to the same sinks.
Logger get_logger(std::string_view module_path);

/// A module path usable as a template argument: `module_logger<"vastrel_zelto.core.clock">`.
template <std::size_t N>
struct ModulePath {
  char text[N]{};
  constexpr ModulePath(const char (&path)[N]) {  // NOLINT(google-explicit-constructor)
    for (std::size_t i = 0; i < N; ++i) text[i] = path[i];
  }
  constexpr std::string_view view() const { return {text, N - 1}; }
};

/// The logger of the module `Path`, looked up once:
/// `support::module_logger<"vastrel_zelto.dbt.corvint">()->warn(...)`.
template <ModulePath Path>
const Logger& module_logger() {
  static const Logger instance = get_logger(Path.view());
  return instance;
}

/// `text` on one line: each line break written as the two characters \r or \n. Console messages
/// are written this way, so that one message is one line.
std::string one_line(std::string_view text);

/// Sets the level of console output (stderr); off by default.
void set_console_level(LogLevel level);

/// Maps a configured level name ("NONE", "DEBUG", "INFO", "WARNING", "ERROR", any case) to a level.
LogLevel level_from_name(std::string_view name);

/// One record seen by a LogCapture.
struct CapturedLog {
  LogLevel level;
  std::string logger;
  std::string text;
};

/// Records every message of every logger while it lives (for tests).
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  const std::vector<CapturedLog>& records() const;
  /// Texts of the records at `level` (from any logger).
  std::vector<std::string> texts(LogLevel level) const;
  void clear();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vz::support
