/*
 * Starts the review workbench's HTTP server on an output directory and blocks until a signal ends
 * it. The handler checks the address, port and token first, then recovers the directory, creates
 * the application and hands it to the server. Arguments that cannot work therefore fail before the
 * directory is touched.
 */
#include "cli/commands/serve.hpp"

#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>

#include <fmt/format.h>

#include "convert/output_directory.hpp"
#include "workbench/app.hpp"
#include "workbench/web/http_server.hpp"

namespace vz::cli {
namespace {

/// The environment variable with the token every request must present.
constexpr const char* kTokenVariable = "VASTREL_ZELTO_WORKBENCH_TOKEN";

struct Options {
  std::string output_dir;
  std::string host = "127.0.0.1";
  // Wider than a port number, so that values such as -1 or 70000 arrive intact and are refused by
  // the range check.
  std::int64_t port = 8000;
};

// A variable that is set but empty counts as unset, so an empty token cannot satisfy the check for
// non-loopback hosts.
std::optional<std::string> access_token() {
  const char* token = std::getenv(kTokenVariable);
  if (token == nullptr || *token == '\0') return std::nullopt;
  return std::string(token);
}

}  // namespace

void add_serve_command(CommandSet& commands) {
  auto options = std::make_shared<Options>();
  Command& cmd = commands.add("serve", "Serve the review workbench over a conversion's output directory.");
  cmd.option("output_dir", "output_dir", options->output_dir, "Conversion output directory to review")
      ->type_name("OUTPUT_DIR");
  cmd.require("output_dir");
  cmd.option("--host", "host", options->host,
             fmt::format("Address to serve on (default 127.0.0.1); any other than a loopback address needs "
                         "the access token in {}",
                         kTokenVariable))
      ->type_name("HOST");
  cmd.option("--port", "port", options->port, "Port to serve on (default 8000; 0 takes a free port)")
      ->type_name("PORT");
  cmd.on_run([options](const CommandRun& run) {
    const Options& o = *options;
    if (o.output_dir.empty()) throw UsageError("serve: the output directory is empty");
    // Zero passes, as it asks for a free port. The range also makes the later cast to int
    // lossless.
    if (o.port < 0 || o.port > 65535)
      throw UsageError(fmt::format("serve: --port {} is not a port number", o.port));
    const auto token = access_token();
    // A loopback host may run without a token, but one that is set is still handed to the server.
    if (!token && !workbench::web::is_loopback_host(o.host))
      throw UsageError(fmt::format(
          "serve: other machines can reach {}, so the workbench needs an access token: set {} (the "
          "workbench then asks every visitor for it), or serve on 127.0.0.1",
          o.host, kTokenVariable));
    convert::recover_output_directory(o.output_dir);
    std::unique_ptr<workbench::App> app;
    try {
      // The server below works on this object by reference; being declared earlier, the
      // application is destroyed after the server.
      app = workbench::create_app(o.output_dir);
    } catch (const std::invalid_argument& e) {
      throw UsageError(fmt::format("serve: {}", e.what()));
    }
    workbench::web::HttpServer server(*app,
                                      {.host = o.host, .port = static_cast<int>(o.port), .token = token});
    const auto* quiet = run.ctx.obj().get_as<bool>("quiet");
    if (!quiet || !quiet->get()) {
      // The address comes from the server, not from the options, and is flushed because the next
      // call blocks.
      std::cout << fmt::format("Serving the review workbench of {} at {}{}\nPress Ctrl+C to stop.\n",
                               o.output_dir, server.url(), token ? " (open it with ?token=<the token>)" : "")
                << std::flush;
    }
    // A normal return after a signal gives exit status 0; this exception gives 1.
    if (!server.run_until_signal()) throw std::runtime_error("the workbench stopped serving unexpectedly");
  });
}

}  // namespace vz::cli
