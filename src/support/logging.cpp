/*
 * Routes the messages of every logger through one shared distributing sink, to a console sink on
 * standard error and to the captures alive at the time. The console filters by its own level,
 * while the loggers carry a level derived from the console level and the number of captures. That
 * derived level has to be applied again whenever either input changes, which set_console_level and
 * the constructor and destructor of LogCapture do.
 */
#include "support/logging.hpp"

#include <algorithm>
#include <cstdio>
#include <mutex>

#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/dist_sink.h>

#include "support/ascii.hpp"

namespace vz::support {
namespace {

// Standard error, one line per message ("level logger: text"), line breaks in the text escaped so
// that a message never spans lines. Mappings are translated on several threads: every sink locks.
class ConsoleSink final : public spdlog::sinks::base_sink<std::mutex> {
 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    const auto level = spdlog::level::to_string_view(msg.level);
    std::string line(level.data(), level.size());
    line += ' ';
    line.append(msg.logger_name.begin(), msg.logger_name.end());
    line += ": ";
    line += one_line(std::string_view(msg.payload.data(), msg.payload.size()));
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
  }
  void flush_() override { std::fflush(stderr); }
};

// All loggers share one distributing sink: the console plus any active captures.
struct Sinks {
  std::shared_ptr<spdlog::sinks::dist_sink_mt> dist = std::make_shared<spdlog::sinks::dist_sink_mt>();
  std::shared_ptr<ConsoleSink> console = std::make_shared<ConsoleSink>();
  LogLevel console_level = LogLevel::off;
  int captures = 0;

  Sinks() {
    // A spdlog sink starts at trace, so the stored level has to be pushed into it before the
    // console is attached.
    console->set_level(console_level);
    dist->add_sink(console);
  }
};

// Built on first use, so a logger created during the static initialisation of another file still
// finds the sinks constructed.
Sinks& sinks() {
  static Sinks instance;
  return instance;
}

// Loggers format a message only when some sink wants it.
LogLevel effective_level() {
  auto& s = sinks();
  // With the console at warn and one capture alive, a debug message passes the logger and reaches
  // the capture, and the console sink drops it.
  return s.captures > 0 ? LogLevel::trace : s.console_level;
}

void apply_level_to_all() { spdlog::set_level(effective_level()); }

class CaptureSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  std::vector<CapturedLog> records;

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    records.push_back({msg.level, std::string(msg.logger_name.begin(), msg.logger_name.end()),
                       std::string(msg.payload.begin(), msg.payload.end())});
  }
  void flush_() override {}
};

}  // namespace

std::string one_line(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else {
      out += c;
    }
  }
  return out;
}

Logger get_logger(std::string_view module_path) {
  std::string name(module_path);
  if (auto existing = spdlog::get(name)) return existing;
  auto logger = std::make_shared<spdlog::logger>(name, sinks().dist);
  // Registers the logger, so that spdlog::get and apply_level_to_all find it later. It also gives
  // the logger spdlog's global level, which starts at info, hence the explicit level afterwards.
  spdlog::initialize_logger(logger);
  logger->set_level(effective_level());
  return logger;
}

void set_console_level(LogLevel level) {
  auto& s = sinks();
  s.console_level = level;
  s.console->set_level(level);
  apply_level_to_all();
}

LogLevel level_from_name(std::string_view name) {
  const std::string upper = ascii::upper(name);
  if (upper == "DEBUG") return LogLevel::debug;
  if (upper == "INFO") return LogLevel::info;
  if (upper == "WARNING") return LogLevel::warn;
  if (upper == "ERROR") return LogLevel::err;
  // "NONE" has no branch of its own: it ends here like any unknown name.
  return LogLevel::off;
}

struct LogCapture::Impl {
  std::shared_ptr<CaptureSink> sink = std::make_shared<CaptureSink>();
};

LogCapture::LogCapture() : impl_(std::make_unique<Impl>()) {
  auto& s = sinks();
  s.dist->add_sink(impl_->sink);
  ++s.captures;
  apply_level_to_all();
}

LogCapture::~LogCapture() {
  auto& s = sinks();
  s.dist->remove_sink(impl_->sink);
  // Captures may overlap: the loggers stay at trace until the last one is gone.
  --s.captures;
  apply_level_to_all();
}

// Refers to the live vector: later messages and clear() change what the caller sees.
const std::vector<CapturedLog>& LogCapture::records() const { return impl_->sink->records; }

std::vector<std::string> LogCapture::texts(LogLevel level) const {
  std::vector<std::string> out;
  for (const auto& r : impl_->sink->records)
    if (r.level == level) out.push_back(r.text);
  return out;
}

void LogCapture::clear() { impl_->sink->records.clear(); }

}  // namespace vz::support
