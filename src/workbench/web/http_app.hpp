// A small web application frame: requests and responses, route groups with named handlers, pages from
// templates, static files, error pages, and the access checks every request passes first.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/embedded_file.hpp"
#include "workbench/web/html_template.hpp"
#include "workbench/web/http_message.hpp"
#include "workbench/web/request_guard.hpp"

namespace vz::workbench::web {

/// Adds the headers every answer carries: they keep pages out of frames, scripts and other sites'
/// content out of pages, and answers out of caches.
void add_security_headers(Headers& headers);

/// The values a route pattern took from the path: "<name>" segments by name.
using PathParams = std::map<std::string, std::string, std::less<>>;
using Handler = std::function<Response(const Request& request, const PathParams& params)>;

/// The routes of one group; each handler is addressed as "<group>.<handler name>".
class RouteGroup {
 public:
  explicit RouteGroup(std::string name) : name_(std::move(name)) {}

  /// Adds `handler`, named `handler_name`, for `method` ("GET", "POST", ...) on `pattern`: a path
  /// whose segments are literal or "<param>", one segment each ("/mapping/<name>").
  RouteGroup& route(std::string pattern, std::string method, std::string handler_name, Handler handler);

  const std::string& name() const { return name_; }

 private:
  friend class HttpApp;
  struct Route {
    std::vector<std::string> segments;
    std::string method;
    std::string endpoint;
    Handler handler;
  };
  std::string name_;
  std::vector<Route> routes_;
};

/// An application: routes, templates, static files and the access policy.
class HttpApp {
 public:
  /// The largest request body accepted (larger ones get 413): room for the longest notes a reviewer may
  /// write (10,000 characters of up to four bytes each, percent-encoded) and the other fields.
  static constexpr std::size_t kMaxBodyBytes = 128 * 1024;

  /// Templates from the files under "templates/" and static files from those under "static/" (served at
  /// "/static/<name>"); `secret_key` signs what the application keeps in browser cookies.
  HttpApp(std::span<const support::EmbeddedFile> files, std::string secret_key);
  HttpApp(const HttpApp&) = delete;
  HttpApp& operator=(const HttpApp&) = delete;
  virtual ~HttpApp() = default;

  TemplateSet& templates() { return templates_; }

  /// Adds the routes of `group` after those already registered.
  void register_group(RouteGroup group);

  /// The path of the handler `endpoint` ("mapping.detail") with `params` filled in, each percent-encoded.
  /// Throws std::invalid_argument for an unknown endpoint or a missing parameter.
  std::string url_for(std::string_view endpoint, const PathParams& params = {}) const;

  /// The page of the template `name` rendered with `context`.
  Response render(std::string_view name, const nlohmann::ordered_json& context) const;

  /// Who may reach the application; until it is set, requests must name 127.0.0.1:8000.
  void set_access(AccessPolicy policy) { guard_ = RequestGuard(std::move(policy), secret_key_); }
  const AccessPolicy& access() const { return guard_.policy(); }

  /// Answers `request`: the access checks, then the static files and the routes (404 for a path no route
  /// takes, 405 for a method the path's routes do not take). Never throws: a failing handler gives 500.
  /// Every answer carries the headers that keep pages out of frames and scripts out of pages.
  Response handle(const Request& request) const;

 private:
  Response dispatch(const Request& request) const;

  TemplateSet templates_;
  std::span<const support::EmbeddedFile> files_;
  std::string secret_key_;
  RequestGuard guard_;
  std::vector<RouteGroup::Route> routes_;
};

}  // namespace vz::workbench::web
