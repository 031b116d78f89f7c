// The messages of HTTP as the workbench's web frame sees them: requests, responses and error answers.
#pragma once

#include <map>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vz::workbench::web {

/// Compares header names without regard to letter case.
struct HeaderNameLess {
  bool operator()(std::string_view a, std::string_view b) const;
  using is_transparent = void;
};
using Headers = std::multimap<std::string, std::string, HeaderNameLess>;

/// One request as the server received it.
struct Request {
  std::string method = "GET";
  /// The path, percent-decoded ("/mapping/m_orders").
  std::string path = "/";
  /// The query text after "?", as sent (still encoded); empty when there is none.
  std::string query{};
  Headers headers{};
  std::string body{};
  /// The body was longer than an application takes (HttpApp::kMaxBodyBytes); `body` holds none of it.
  bool body_too_large = false;

  /// The first value of the header `name`, or the empty text.
  std::string header(std::string_view name) const;
};

/// One response.
struct Response {
  int status = 200;
  Headers headers{};
  std::string body{};

  /// An HTML page.
  static Response html(std::string page, int status = 200);
  /// A redirect to `location` (302 Found unless told otherwise).
  static Response redirect(std::string location, int status = 302);
  /// The standard page of an error status, with `detail` (escaped) below its title and, when `back` is
  /// given, a link to that address.
  static Response error(int status, std::string_view detail = {}, std::string_view back = {});
};

/// A request the application answers with an error status (its page tells `what()`).
class HttpError : public std::runtime_error {
 public:
  HttpError(int status, const std::string& detail) : std::runtime_error(detail), status_(status) {}
  int status() const { return status_; }

 private:
  int status_;
};

}  // namespace vz::workbench::web
