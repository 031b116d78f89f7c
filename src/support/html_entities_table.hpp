// The HTML5 table of named character references (generated data, see tools/gen_html_entities.py).
#pragma once

#include <span>
#include <string_view>

namespace vz::support::detail {

/// One named reference: its name as written after "&" (with or without the final ";") and its text.
struct NamedReference {
  std::string_view name;
  std::string_view value;  // UTF-8
};

/// Every named reference, sorted by name (byte order).
std::span<const NamedReference> named_references();

}  // namespace vz::support::detail
