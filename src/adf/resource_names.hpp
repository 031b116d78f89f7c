// The default resource names of a generated Data Factory and the JSON value type its builders return.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vz::adf {

/// A resource definition or template: keys keep their insertion order.
using Json = nlohmann::ordered_json;

/// The managed integration runtime the data-flow activities run on (Data Factory names allow only
/// letters, digits and hyphens here).
inline constexpr std::string_view kIntegrationRuntimeName = "ir-zelto-managed";
/// The linked service used when no connection gives one.
inline constexpr std::string_view kDefaultLinkedService = "ls_default";
/// The factory a template deploys unless the deploy scripts are given another name.
inline constexpr std::string_view kDefaultFactoryName = "zelto-adf";
/// Placeholder written in place of every connection string.
inline constexpr std::string_view kConnectionStringPlaceholder = "TODO: Configure connection string";

/// `text` inside a single-quoted string of an ARM template expression: every "'" doubled, so no
/// name can end the string and change the expression.
inline std::string arm_string_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out;
}

}  // namespace vz::adf
