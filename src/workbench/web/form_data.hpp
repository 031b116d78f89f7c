// Form fields and query parameters in the application/x-www-form-urlencoded encoding.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vz::workbench::web {

/// The fields of one form or query, in the order they were sent; values are bytes, not checked text.
class FormData {
 public:
  /// Reads `text` ("a=1&b=x+y%21"): pairs split at "&" (empty pieces skipped), name and value at the
  /// first "=" (none: an empty value), "+" as a blank and %XX as the byte it names; a "%" not
  /// followed by two hexadecimal digits stays as it is.
  static FormData parse(std::string_view text);

  /// The first value sent for `name`, or nothing when the field is absent.
  std::optional<std::string> first(std::string_view name) const;

  const std::vector<std::pair<std::string, std::string>>& fields() const { return fields_; }

 private:
  std::vector<std::pair<std::string, std::string>> fields_;
};

/// `text` percent-encoded for one path segment or query value: every byte but letters, digits and
/// "-._~" as %XX (upper-case hexadecimal).
std::string url_quote(std::string_view text);

}  // namespace vz::workbench::web
