// Serving an application over HTTP on one address until it is stopped or the process is interrupted.
#pragma once

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "workbench/web/http_app.hpp"

namespace vz::workbench::web {

/// An address the server will not take: taken already, not a local address, or one that other machines
/// can reach while no access token is set.
class ServeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// Where and how to serve.
struct ServeOptions {
  std::string host = "127.0.0.1";
  /// 0: a free port chosen by the system.
  int port = 8000;
  /// The token every request must present; required to serve on an address that is not loopback.
  std::optional<std::string> token{};
};

/// An HTTP server bound to one address that answers every request with its application.
class HttpServer {
 public:
  /// Binds `options.host`:`options.port` and sets the application's access policy to match. Throws
  /// ServeError when the address is not loopback and no token is set, or when it cannot be bound.
  HttpServer(HttpApp& app, const ServeOptions& options);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  /// The port bound (the chosen one when 0 was asked for).
  int port() const;
  /// The address to open: "http://127.0.0.1:8000/" ("[::1]" for an IPv6 host).
  std::string url() const;

  /// Serves requests on several threads until `stop` is called; returns false when serving failed.
  bool run();
  /// Ends `run` (from any thread); requests under way are finished.
  void stop();

  /// Serves until the process gets SIGINT or SIGTERM, then stops and returns true; false when serving
  /// ended by itself. Call it from the main thread before any other thread is started, so that the
  /// signals reach it alone.
  bool run_until_signal();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vz::workbench::web
