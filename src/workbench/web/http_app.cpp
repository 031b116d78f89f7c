/*
 * Takes a request through the access guard, the static files and the routes to a finished
 * response. Handling asks the guard first and dispatches only what it lets through, turns
 * exceptions into error pages and adds the security headers last, whatever the outcome. Route
 * patterns and request paths are split by the same function, so they compare segment by segment,
 * and the first route in registration order that fits path and method answers. Building a URL runs
 * the other way and fills parameters into a route's segments.
 */
#include "workbench/web/http_app.hpp"

#include <algorithm>
#include <cctype>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "support/html_entities.hpp"
#include "support/logging.hpp"
#include "support/text.hpp"
#include "workbench/web/form_data.hpp"

namespace vz::workbench::web {
namespace {

const support::Logger& log() { return support::module_logger<"vastrel_zelto.workbench.app">(); }

constexpr std::string_view kStaticPrefix = "/static/";

// Pages may load styles and images from this server and post forms to it; nothing else, and no frame
// may hold them.
constexpr std::string_view kContentSecurityPolicy =
    "default-src 'none'; style-src 'self'; img-src 'self'; form-action 'self'; frame-ancestors 'none'; "
    "base-uri 'none'";

std::string_view reason_phrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 413:
      return "Payload Too Large";
    case 414:
      return "URI Too Long";
    case 415:
      return "Unsupported Media Type";
    // Any status not listed takes this phrase in its error title, so a newly used one needs its
    // own case.
    default:
      return "Internal Server Error";
  }
}

// "/" is one empty segment; "/mapping/x" is "mapping", "x".
std::vector<std::string> segments_of(std::string_view path) {
  if (path.starts_with('/')) path.remove_prefix(1);
  return support::py::split(path, "/");
}

// A pattern without parameters that fits gives an empty map, which is not the same as nullopt for
// no match.
std::optional<PathParams> match(const std::vector<std::string>& pattern,
                                const std::vector<std::string>& path) {
  if (pattern.size() != path.size()) return std::nullopt;
  PathParams params;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const std::string& part = pattern[i];
    if (part.size() > 2 && part.front() == '<' && part.back() == '>') {
      // An empty segment never fills a parameter, so "/mapping/" does not reach "/mapping/<name>".
      if (path[i].empty()) return std::nullopt;
      params.emplace(part.substr(1, part.size() - 2), path[i]);
    } else if (part != path[i]) {
      return std::nullopt;
    }
  }
  return params;
}

// Pages are sent with "nosniff", so browsers rely on the type given here; a new kind of static
// file needs its own line.
std::string_view content_type_of(std::string_view path) {
  if (path.ends_with(".css")) return "text/css; charset=utf-8";
  if (path.ends_with(".svg")) return "image/svg+xml";
  if (path.ends_with(".png")) return "image/png";
  return "application/octet-stream";
}

bool is_get(std::string_view method) { return method == "GET" || method == "HEAD"; }

// The path of the page the request was sent from when that page is on this server (its Referer names
// the host the request names), else the dashboard.
std::string referring_page(const Request& request) {
  const std::string referer = request.header("Referer");
  const std::string prefix = "http://" + request.header("Host");
  if (referer.size() <= prefix.size() ||
      support::py::lower(referer.substr(0, prefix.size())) != support::py::lower(prefix))
    return "/";
  std::string path = referer.substr(prefix.size());
  // "//host" and "/\\host" would lead to another site.
  if (!path.starts_with('/') || path.starts_with("//") || path.find('\\') != std::string::npos) return "/";
  // Cuts the fragment but keeps the query; without "#", find gives npos and the whole path stays.
  return path.substr(0, path.find('#'));
}

}  // namespace

void add_security_headers(Headers& headers) {
  headers.emplace("X-Frame-Options", "DENY");
  headers.emplace("Content-Security-Policy", kContentSecurityPolicy);
  headers.emplace("X-Content-Type-Options", "nosniff");
  headers.emplace("Referrer-Policy", "same-origin");
  headers.emplace("Cache-Control", "no-store");
}

// Names that differ only in letter case are equivalent here, so a lookup of "host" finds "Host".
// The casts keep std::tolower defined for bytes that are negative as char.
bool HeaderNameLess::operator()(std::string_view a, std::string_view b) const {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) < std::tolower(static_cast<unsigned char>(y));
  });
}

// An absent header and an empty one look the same to the caller.
std::string Request::header(std::string_view name) const {
  const auto found = headers.find(name);
  return found == headers.end() ? std::string{} : found->second;
}

Response Response::html(std::string page, int status) {
  Response response{.status = status, .body = std::move(page)};
  response.headers.emplace("Content-Type", "text/html; charset=utf-8");
  return response;
}

Response Response::redirect(std::string location, int status) {
  Response response = html(
      fmt::format("<!doctype html>\n<title>Redirecting</title>\n<p>Go on to <a href=\"{0}\">{0}</a>.</p>\n",
                  support::html_escape(location)),
      status);
  // Moved only now, since the page above still needed the text; the header takes it without HTML
  // escaping.
  response.headers.emplace("Location", std::move(location));
  return response;
}

// `detail` and `back` are escaped here, so callers pass plain text, not markup; an empty one
// leaves out its paragraph.
Response Response::error(int status, std::string_view detail, std::string_view back) {
  const std::string title = fmt::format("{} {}", status, reason_phrase(status));
  std::string page = fmt::format(
      "<!doctype html>\n<html lang=\"en\">\n<head><meta "
      "charset=\"utf-8\"><title>{0}</title></head>\n<body>\n<h1>{0}</h1>\n",
      title);
  if (!detail.empty()) page += fmt::format("<p>{}</p>\n", support::html_escape(detail));
  if (!back.empty()) page += fmt::format("<p><a href=\"{}\">Go back</a></p>\n", support::html_escape(back));
  page += "</body>\n</html>\n";
  return html(std::move(page), status);
}

RouteGroup& RouteGroup::route(std::string pattern, std::string method, std::string handler_name,
                              Handler handler) {
  // Group "mapping" and handler "detail" give the endpoint "mapping.detail", the name url_for
  // searches for.
  routes_.push_back(
      {segments_of(pattern), std::move(method), name_ + "." + handler_name, std::move(handler)});
  return *this;
}

// `files_` is only a view and static files are read from it on each request, so the embedded files
// must outlive the application.
HttpApp::HttpApp(std::span<const support::EmbeddedFile> files, std::string secret_key)
    : templates_(files, "templates/"), files_(files), secret_key_(std::move(secret_key)) {
  // Rebuilds the guard with the secret key, which is already initialised when the constructor body
  // runs.
  set_access(AccessPolicy{});
}

// Order matters: where patterns of two groups fit the same path and method, the group registered
// first answers.
void HttpApp::register_group(RouteGroup group) {
  for (auto& route : group.routes_) routes_.push_back(std::move(route));
}

// Each segment is written after a "/", so "mapping.detail" with the name "a b" gives
// "/mapping/a%20b", and the single empty segment of "/" gives "/" again. Parameters the pattern
// does not use are ignored.
std::string HttpApp::url_for(std::string_view endpoint, const PathParams& params) const {
  for (const auto& route : routes_) {
    if (route.endpoint != endpoint) continue;
    std::string url;
    for (const auto& part : route.segments) {
      url += '/';
      if (part.size() > 2 && part.front() == '<' && part.back() == '>') {
        const auto value = params.find(std::string_view(part).substr(1, part.size() - 2));
        if (value == params.end())
          throw std::invalid_argument(
              fmt::format("url_for({}): the parameter {} is missing", endpoint, part));
        url += url_quote(value->second);
      } else {
        url += url_quote(part);
      }
    }
    return url;
  }
  throw std::invalid_argument(fmt::format("url_for: no handler named {}", endpoint));
}

Response HttpApp::render(std::string_view name, const nlohmann::ordered_json& context) const {
  return Response::html(templates_.render(name, context));
}

Response HttpApp::dispatch(const Request& request) const {
  // Checked before any route runs; a body of exactly 128 * 1024 = 131072 bytes still passes.
  if (request.body_too_large || request.body.size() > kMaxBodyBytes)
    return Response::error(
        413,
        fmt::format("The workbench takes at most {} KiB ({} bytes) in one request, and this "
                    "one sent more. Go back, shorten the text and send it again.",
                    kMaxBodyBytes / 1024, kMaxBodyBytes),
        referring_page(request));

  // "/static/app.css" is looked up as "static/app.css". A GET or HEAD below this prefix ends here,
  // found or not, so a GET route registered there would never be reached; other methods go on to
  // the routes.
  if (request.path.starts_with(kStaticPrefix) && is_get(request.method)) {
    const std::string path = "static/" + request.path.substr(kStaticPrefix.size());
    if (const auto content = support::find_embedded(files_, path)) {
      Response response{.body = std::string(*content)};
      response.headers.emplace("Content-Type", content_type_of(path));
      return response;
    }
    return Response::error(404);
  }

  const auto path = segments_of(request.path);
  std::vector<std::string> allowed;
  for (const auto& route : routes_) {
    const auto params = match(route.segments, path);
    if (!params) continue;
    if (route.method == request.method || (request.method == "HEAD" && route.method == "GET"))
      return route.handler(request, *params);
    // The path fits but the method does not. A later route may still take it, so the method is
    // only noted: with GET and POST routes on one path, a DELETE gets 405 and "GET, HEAD, POST".
    allowed.push_back(route.method);
    if (route.method == "GET") allowed.push_back("HEAD");
  }
  if (allowed.empty()) return Response::error(404, "No page has this address.");
  Response response = Response::error(405);
  response.headers.emplace("Allow", fmt::format("{}", fmt::join(allowed, ", ")));
  return response;
}

Response HttpApp::handle(const Request& request) const {
  Response response;
  try {
    if (auto refused = guard_.check(request)) {
      response = std::move(*refused);
    } else {
      response = dispatch(request);
    }
  } catch (const HttpError& e) {
    // The text of an HttpError is shown on the page, so whoever throws one writes for the visitor.
    response = Response::error(e.status(), e.what());
  } catch (const std::exception& e) {
    // Here the reason goes to the log alone, and the page shows just the status.
    log()->error("{} {} failed: {}", request.method, support::one_line(request.path),
                 support::one_line(e.what()));
    response = Response::error(500);
  }
  add_security_headers(response.headers);
  return response;
}

}  // namespace vz::workbench::web
