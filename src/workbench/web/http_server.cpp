#include "workbench/web/http_server.hpp"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include <atomic>
#include <thread>

#include <fmt/format.h>
#include <httplib.h>

#include "workbench/web/connection_pool.hpp"

namespace vz::workbench::web {
namespace {

// Connections served at once; past that, a new connection waits for one to end. Each holds a thread
// while it is open, also while its client is slow to send its request.
constexpr std::size_t kMaxConnections = 128;

// Bodies up to this length are read whole, though only the first HttpApp::kMaxBodyBytes are kept, so
// that the client reads the answer that refuses a body too long instead of a reset connection; the
// library refuses a longer one unread.
constexpr std::size_t kLongestBodyRead = 16 * 1024 * 1024;

// The library's server, with its listening socket in reach.
class Server : public httplib::Server {
 public:
  socket_t listening_socket() const { return svr_sock_; }
};

// The host as the socket layer takes it: an IPv6 address without its brackets.
std::string bind_host(const std::string& host) {
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') return host.substr(1, host.size() - 2);
  return host;
}

Request request_of(const httplib::Request& in) {
  Request request{.method = in.method, .path = in.path};
  if (const std::size_t mark = in.target.find('?'); mark != std::string::npos)
    request.query = in.target.substr(mark + 1);
  for (const auto& [name, value] : in.headers) request.headers.emplace(name, value);
  return request;
}

// Reads the body of `in` into `request`: none of it when it is longer than the application takes, and
// nothing of a multipart body, which no route takes. False when it could not be read.
bool read_body(const httplib::Request& in, const httplib::ContentReader& reader, Request& request) {
  const auto keep = [&request](const char* data, std::size_t size) {
    if (request.body_too_large || request.body.size() + size > HttpApp::kMaxBodyBytes) {
      request.body_too_large = true;
      std::string().swap(request.body);
    } else {
      request.body.append(data, size);
    }
    return true;
  };
  if (in.is_multipart_form_data())
    return reader([](const httplib::MultipartFormData&) { return true; },
                  [](const char*, std::size_t) { return true; });
  return reader(keep);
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

// A page of its own for an answer the library gives by itself (a request it cannot read, a body too
// long), with the headers of every other page.
void fill_library_error(httplib::Response& out) {
  Response page = Response::error(out.status);
  add_security_headers(page.headers);
  fill(page, out);
}

}  // namespace

struct HttpServer::Impl {
  Server server;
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

  Server& server = impl_->server;
  // The library's default also sets SO_REUSEPORT, which would let a second server share the port
  // unnoticed; a port in use must be an error. Accepted connections take TCP_NODELAY from the listening
  // socket: an answer goes out at once instead of waiting for the client's acknowledgement of the last.
  server.set_socket_options([](socket_t socket) {
    const int yes = 1;
    ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
  });
  server.set_tcp_nodelay(true);
  server.new_task_queue = [] { return new ConnectionPool(kMaxConnections); };
  server.set_payload_max_length(kLongestBodyRead);
  const auto answer = [&app](const httplib::Request& in, httplib::Response& out) {
    Request request = request_of(in);
    request.body = in.body;
    fill(app.handle(request), out);
  };
  // Bodies are read here rather than by the library, which refuses a form longer than 8 KiB whatever
  // the payload limit says.
  const auto answer_with_body = [&app](const httplib::Request& in, httplib::Response& out,
                                       const httplib::ContentReader& reader) {
    Request request = request_of(in);
    if (read_body(in, reader, request)) {
      fill(app.handle(request), out);
    } else if (out.status == 413) {
      request.body_too_large = true;
      fill(app.handle(request), out);
    } else {
      out.status = 400;
      fill_library_error(out);
    }
  };
  server.Get(".*", answer);
  server.Post(".*", answer_with_body);
  server.Put(".*", answer_with_body);
  server.Patch(".*", answer_with_body);
  server.Delete(".*", answer_with_body);
  server.Options(".*", answer);
  server.set_error_handler([](const httplib::Request&, httplib::Response& out) {
    if (out.body.empty()) fill_library_error(out);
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
  // The library listens with a backlog of 5: connections that arrive together past that wait a second
  // for the client to try again. Listening again sets the backlog.
  if (::listen(server.listening_socket(), SOMAXCONN) != 0)
    throw ServeError(
        fmt::format("cannot listen on {} port {}: {}", options.host, impl_->port, std::strerror(errno)));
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
