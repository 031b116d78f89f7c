// Connection URLs in reports and messages: the URL with its passwords masked, and the passwords it
// carries, so that no client message repeats one.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vz::reconcile {

/// `conn` with every password it carries replaced by "***": the password of the user information
/// (the network location is rebuilt from user, host and port, the scheme and host in lower case), the
/// values of query parameters named password, pwd or passwd (any case), and the PWD/Password entries of
/// an ODBC connection string in an odbc_connect parameter. A URL whose network location cannot be read
/// (a port that is not a number from 0 to 65535, unbalanced brackets) is masked by pattern within its
/// user information only. A connection string that is no URL is masked as well: the values of the
/// password keys of libpq's keyword form ("host=db password=s3cret"), and the password of
/// "user:password@host/database" written without a scheme. A text without a password comes back
/// unchanged.
std::string sanitize_connection_string(std::string_view conn);

/// Every password `conn` carries, as written and percent-decoded, longest first; no empty text.
std::vector<std::string> url_secrets(std::string_view conn);

/// `text` with every occurrence of each of `secrets` replaced by "***".
std::string mask_secrets(std::string_view text, const std::vector<std::string>& secrets);

/// `text` with its %XX escapes decoded (and "+" read as a blank when `plus_is_space`); a "%" that
/// does not start an escape stays.
std::string percent_decode(std::string_view text, bool plus_is_space = false);

}  // namespace vz::reconcile
