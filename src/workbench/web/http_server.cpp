#include "workbench/web/http_server.hpp"

#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>

#include <atomic>
#include <thread>

#include <fmt/format.h>
#include <httplib.h>

namespace vz::workbench::web {
namespace {

// The host as the socket layer takes it: an IPv6 address without its brackets.
std::string bind_host(const std::string& host) {
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') return host.substr(1, host.size() - 2);
  return host;
}

Request request_of(const httplib::Request& in) {
  Request request{.method = in.method, .path = in.path, .body = in.body};
  if (const std::size_t mark = in.target.find('?'); mark != std::string::npos)
    request.query = in.target.substr(mark + 1);
  for (const auto& [name, value] : in.headers) request.headers.emplace(name, value);
  return request;
}

void fill(const Response& response, httplib::Response& out) {
  out.status = response.status;
  std::string content_type = "text/plain";
  for (const auto& [name, value] : response.headers) {
    const bool is_content_type =
        !HeaderNameLess{}(name, "Content-Type") && !HeaderNameLess{}("Content-Type", name);
    if (is_content_type)
      content_type = value;
    else
      out.set_header(name, value);
  }
  out.set_content(response.body, content_type);
}

}  // namespace

struct HttpServer::Impl {
  httplib::Server server;
  std::string host;
  int port = 0;
};

HttpServer::HttpServer(HttpApp& app, const ServeOptions& options) : impl_(std::make_unique<Impl>()) {
  const std::string host = bind_host(options.host);
  if (!is_loopback_host(host) && !options.token)
    throw ServeError(fmt::format(
        "refusing to serve on {}: other machines can reach that address, so the workbench needs an access "
        "token; set VASTREL_ZELTO_WORKBENCH_TOKEN, or serve on 127.0.0.1",
        options.host));
  if (options.port < 0 || options.port > 65535)
    throw ServeError(fmt::format("port {} is not a port number (0 to 65535)", options.port));

  httplib::Server& server = impl_->server;
  // The library's default also sets SO_REUSEPORT, which would let a second server share the port
  // unnoticed; a port in use must be an error.
  server.set_socket_options([](socket_t socket) {
    const int yes = 1;
    ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  server.set_payload_max_length(HttpApp::kMaxBodyBytes);
  const auto answer = [&app](const httplib::Request& in, httplib::Response& out) {
    fill(app.handle(request_of(in)), out);
  };
  server.Get(".*", answer);
  server.Post(".*", answer);
  server.Put(".*", answer);
  server.Patch(".*", answer);
  server.Delete(".*", answer);
  server.Options(".*", answer);
  // Answers the server gives by itself (a body too large, a request it cannot read) get the usual page.
  server.set_error_handler([](const httplib::Request&, httplib::Response& out) {
    if (out.body.empty()) fill(Response::error(out.status), out);
  });

  impl_->host = host;
  if (options.port == 0) {
    impl_->port = server.bind_to_any_port(host);
  } else if (server.bind_to_port(host, options.port)) {
    impl_->port = options.port;
  } else {
    impl_->port = -1;
  }
  if (impl_->port <= 0)
    throw ServeError(
        fmt::format("cannot serve on {} port {}: the address is in use or not an address of "
                    "this machine",
                    options.host, options.port));
  app.set_access(AccessPolicy{.host = host, .port = impl_->port, .token = options.token});
}

HttpServer::~HttpServer() { stop(); }

int HttpServer::port() const { return impl_->port; }

std::string HttpServer::url() const {
  const std::string& host = impl_->host;
  return fmt::format("http://{}:{}/", host.find(':') != std::string::npos ? "[" + host + "]" : host,
                     impl_->port);
}

bool HttpServer::run() { return impl_->server.listen_after_bind(); }

void HttpServer::stop() { impl_->server.stop(); }

bool HttpServer::run_until_signal() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigset_t previous;
  pthread_sigmask(SIG_BLOCK, &signals, &previous);  // the serving threads inherit the mask
  const pthread_t main_thread = pthread_self();
  std::atomic<bool> stopping{false};
  std::atomic<bool> failed{false};
  std::thread serving([&] {
    run();
    if (stopping) return;
    failed = true;  // serving ended by itself: wake the wait below
    pthread_kill(main_thread, SIGTERM);
  });
  int signal_number = 0;
  sigwait(&signals, &signal_number);
  stopping = true;
  stop();
  serving.join();
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return !failed;
}

}  // namespace vz::workbench::web
